// Starting ORVA.exe with the system's two ways of starting a program faked: a program that asks
// for administrator rights is reported, and the shell starts it exactly as a double-click.
#include "launcher/addon_launch.h"
#include "platform/basics/error.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct fake_system {
    DWORD create_error = ERROR_SUCCESS; // CreateProcessW fails with this unless it is 0
    DWORD shell_error = ERROR_SUCCESS;
    int creates = 0;
    int shells = 0;
    std::wstring shell_verb, shell_file, shell_folder;
    int shell_show = -1;
    ULONG shell_mask = 0;
    bool shell_parameters = false;
};
fake_system fake;

BOOL WINAPI fake_create_process(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                                LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION info)
{
    ++fake.creates;
    if (fake.create_error != ERROR_SUCCESS) {
        ::SetLastError(fake.create_error);
        return FALSE;
    }
    *info = PROCESS_INFORMATION{nullptr, nullptr, 4321, 4322};
    return TRUE;
}

BOOL WINAPI fake_shell_execute(SHELLEXECUTEINFOW* info)
{
    ++fake.shells;
    fake.shell_verb = info->lpVerb ? info->lpVerb : L"";
    fake.shell_file = info->lpFile ? info->lpFile : L"";
    fake.shell_folder = info->lpDirectory ? info->lpDirectory : L"";
    fake.shell_show = info->nShow;
    fake.shell_mask = info->fMask;
    fake.shell_parameters = info->lpParameters != nullptr;
    if (fake.shell_error != ERROR_SUCCESS) {
        ::SetLastError(fake.shell_error);
        return FALSE;
    }
    // A real process handle (our own), as the shell gives for a started program.
    ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &info->hProcess, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    return TRUE;
}

const orva::process_start_api fake_api{&fake_create_process, &fake_shell_execute};

// The shell is never asked by the start itself: it may wait minutes for the consent prompt,
// so the caller first lets go of everything it holds (launcher_logic) and then asks it.
TEST(AddOnStart, AProgramThatAsksForAdministratorRightsIsLeftToTheCaller)
{
    struct start_case {
        const char* name;
        DWORD create_error;
        bool started;
        bool needs_elevation;
        unsigned long process_id;
    };
    const start_case cases[] = {
        {"created directly", ERROR_SUCCESS, true, false, 4321},
        {"asks for rights: not started, the shell not asked", orva::elevation_required, false, true, 0},
        {"missing", ERROR_FILE_NOT_FOUND, false, false, 0},
        {"access denied", ERROR_ACCESS_DENIED, false, false, 0},
    };
    const std::wstring program = L"C:\\Sim Tools\\Add On\\ORVA.exe";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake = fake_system{};
        fake.create_error = c.create_error;
        const auto result = orva::start_program(program, fake_api);
        EXPECT_EQ(result.started, c.started);
        EXPECT_EQ(result.needs_elevation, c.needs_elevation);
        EXPECT_FALSE(result.through_shell);
        EXPECT_EQ(result.process_id, c.process_id);
        EXPECT_EQ(result.failure.empty(), c.started) << "a failure carries the system's text";
        EXPECT_EQ(fake.creates, 1);
        EXPECT_EQ(fake.shells, 0);
    }
}

TEST(AddOnStart, TheShellStartsItAsADoubleClickWould)
{
    struct shell_case {
        const char* name;
        DWORD shell_error;
        bool started;
        unsigned long process_id;
    };
    const shell_case cases[] = {
        {"the user agrees", ERROR_SUCCESS, true, ::GetCurrentProcessId()},
        {"the user declines", ERROR_CANCELLED, false, 0},
    };
    const std::wstring program = L"C:\\Sim Tools\\Add On\\ORVA.exe";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake = fake_system{};
        fake.shell_error = c.shell_error;
        const auto result = orva::start_program_through_shell(program, fake_api);
        EXPECT_EQ(result.started, c.started);
        EXPECT_TRUE(result.through_shell);
        EXPECT_EQ(result.process_id, c.process_id);
        EXPECT_EQ(result.failure.empty(), c.started) << "a failure carries the system's text";
        EXPECT_EQ(fake.creates, 0);
        ASSERT_EQ(fake.shells, 1);
        EXPECT_EQ(fake.shell_verb, L"open");
        EXPECT_EQ(fake.shell_file, program) << "the same path, unquoted: the shell takes it whole";
        EXPECT_FALSE(fake.shell_parameters) << "no arguments";
        EXPECT_EQ(fake.shell_folder, L"C:\\Sim Tools\\Add On\\");
        EXPECT_EQ(fake.shell_show, SW_SHOW);
        EXPECT_TRUE(fake.shell_mask & SEE_MASK_NOCLOSEPROCESS) << "the process id is wanted for the trace";
    }
}

// The shell's DLL is loaded when the shell is first asked, not with the launcher: the real call is
// reached, and a program that is not there gives the shell's own answer.
TEST(AddOnStart, TheRealShellIsReachedWhenFirstAsked)
{
    wchar_t temp[MAX_PATH];
    ASSERT_NE(::GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring program =
        std::wstring(temp) + L"orva-no-such-program-" + std::to_wstring(::GetCurrentProcessId()) + L".exe";
    const auto result = orva::start_program_through_shell(program);
    EXPECT_FALSE(result.started);
    EXPECT_TRUE(result.through_shell);
    EXPECT_EQ(result.failure, orva::win32_text(ERROR_FILE_NOT_FOUND));
}

} // namespace
