// A double-clicked tool runs in a console window of its own, which closes when the tool ends: it
// shows its status and waits for Enter. Started from a prompt or an installer, it does not wait.
#include "platform/basics/error.h"
#include "platform/basics/text.h"
#include "platform/basics/unique_handle.h"
#include "tests/setup/process_output.h"
#include "tests/support/process.h"
#include "tests/support/scenario.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <optional>

namespace {

using namespace std::chrono_literals;
using namespace orva::test;

// What the console this process is attached to shows.
std::wstring console_text()
{
    const orva::unique_file_handle screen(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                                        nullptr));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!screen || !::GetConsoleScreenBufferInfo(screen.get(), &info))
        return {};
    std::wstring text(static_cast<size_t>(info.dwSize.X) * (info.dwCursorPosition.Y + 1), L' ');
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(screen.get(), text.data(), static_cast<DWORD>(text.size()), {0, 0}, &read);
    text.resize(read);
    return text;
}

void press_enter()
{
    const orva::unique_file_handle input(::CreateFileW(
        L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    INPUT_RECORD keys[2] = {};
    for (int i = 0; i < 2; ++i) {
        keys[i].EventType = KEY_EVENT;
        keys[i].Event.KeyEvent.bKeyDown = i == 0;
        keys[i].Event.KeyEvent.wRepeatCount = 1;
        keys[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
        keys[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
    }
    DWORD written = 0;
    ASSERT_TRUE(::WriteConsoleInputW(input.get(), keys, 2, &written));
}

bool has_loaded(DWORD pid, const wchar_t* module_name)
{
    const orva::unique_file_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (bool more = snapshot && ::Module32FirstW(snapshot.get(), &entry); more;
         more = ::Module32NextW(snapshot.get(), &entry)) {
        if (::lstrcmpiW(entry.szModule, module_name) == 0)
            return true;
    }
    return false;
}

TEST(DoubleClickedTool, ShowsStatusAndWaitsForEnter)
{
    const registered_stand_in_control control;
    ::FreeConsole();
    // As Explorer starts it: no arguments, a console window of its own.
    child_process tool(bin_folder() / L"ORVALauncherSetup.exe", L"", {}, nullptr, CREATE_NEW_CONSOLE);
    // Attached only once status checks the control (it loads the stand-in): attached earlier, the
    // test would share the tool's console while the tool asks whether it is alone.
    ASSERT_TRUE(eventually([&] { return has_loaded(tool.id(), L"stand_in_connection.dll"); }, 60s))
        << "the tool did not run status";
    ASSERT_TRUE(::AttachConsole(tool.id()));
    std::wstring shown;
    EXPECT_TRUE(eventually([&] { return (shown = console_text()).find(L"Press Enter to close") != std::wstring::npos; }, 60s))
        << orva::narrow(shown);
    EXPECT_NE(shown.find(L"connection control: loads in this"), std::wstring::npos) << orva::narrow(shown);
    EXPECT_TRUE(tool.running()) << "it did not wait";
    press_enter();
    ::FreeConsole();
    EXPECT_EQ(tool.wait(60s), std::optional<DWORD>(0)) << "Enter did not close it";
}

// A console of this process's own, with a window, for as long as the object lives; the standard
// handles it had come back afterwards.
class own_console {
public:
    own_console()
    {
        ::FreeConsole();
        attached_ = ::AllocConsole();
    }
    ~own_console()
    {
        ::FreeConsole();
        for (int i = 0; i < 3; ++i)
            ::SetStdHandle(kinds_[i], saved_[i]);
    }
    own_console(const own_console&) = delete;
    own_console& operator=(const own_console&) = delete;
    bool attached() const noexcept { return attached_; }

private:
    const DWORD kinds_[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    const HANDLE saved_[3] = {::GetStdHandle(kinds_[0]), ::GetStdHandle(kinds_[1]), ::GetStdHandle(kinds_[2])};
    bool attached_ = false;
};

// Without arguments, but not double-clicked: it says how it is used and ends. Each case makes one
// of the two signs of a double-click false and keeps the other, so that each sign is needed.
TEST(DoubleClickedTool, FromAPromptItDoesNotWait)
{
    struct prompt_case {
        const char* name;
        bool own_console; // shares a console (with a window) that this test makes
        DWORD creation_flags;
        const char* console; // what console_helper describes there, started the same way
    };
    const prompt_case cases[] = {
        {"a prompt's console: shared, with a window", true, 0, "processes 2 window 1"},
        {"an installer's hidden console: alone, without a window", false, CREATE_NO_WINDOW, "processes 1 window 0"},
    };
    temp_folder world(L"prompt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<own_console> console;
        if (c.own_console) {
            console.emplace();
            ASSERT_TRUE(console->attached());
        }
        process_with_output helper(world, bin_folder() / L"console_helper.exe", L"describe", c.creation_flags);
        ASSERT_EQ(helper.process().wait(60s), std::optional<DWORD>(0));
        ASSERT_EQ(lines_of(helper.output()), std::vector<std::string>{c.console})
            << "the case does not make the console it means";
        tool_process tool(world, L"", c.creation_flags);
        EXPECT_EQ(tool.process().wait(60s), std::optional<DWORD>(1));
        const auto said = tool.output();
        EXPECT_EQ(said.find("Press Enter"), std::string::npos) << said;
        EXPECT_NE(said.find("usage:"), std::string::npos) << said;
    }
}

} // namespace
