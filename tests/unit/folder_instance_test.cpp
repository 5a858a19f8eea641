#include "launcher/folder_instance.h"
#include "launcher/path_identity.h"
#include "platform/basics/error.h"
#include "platform/basics/text.h"
#include "platform/basics/unique_handle.h"
#include "tests/support/object_security.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace {

using orva::folder_instance_name;

// The name must be a valid kernel object name for any folder, and the same for every spelling
// of one folder.
TEST(FolderInstanceName, OneValidNamePerFolder)
{
    const std::wstring long_folder = L"C:\\" + std::wstring(40000, L'a') + L"\\";
    struct name_case {
        const wchar_t* name;
        std::wstring a, b;
        bool same;
    };
    const name_case cases[] = {
        {L"letter case", L"C:\\Sim Tools\\Add On\\", L"c:\\sim tools\\ADD ON\\", true},
        {L"non-ASCII letter case", L"C:\\\u00E9t\u00E9\\", L"C:\\\u00C9T\u00C9\\", true},
        {L"long-path prefix", L"\\\\?\\C:\\Add On\\", L"C:\\Add On\\", true},
        {L"long UNC prefix", L"\\\\?\\UNC\\server\\share\\Add On\\", L"\\\\SERVER\\share\\add on\\", true},
        {L"other folder", L"C:\\Add On\\", L"C:\\Add On 2\\", false},
        {L"nested folder", L"C:\\Add On\\", L"C:\\Add On\\ORVA\\", false},
        {L"longer than a name may be", long_folder, long_folder + L"b\\", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = folder_instance_name(c.a), b = folder_instance_name(c.b);
        EXPECT_EQ(a == b, c.same) << std::string(a.begin(), a.end());
        for (const auto& name : {a, b}) {
            EXPECT_EQ(name.rfind(L"Local\\ORVALauncher-", 0), 0u);
            EXPECT_EQ(name.size(), 35u);
            EXPECT_EQ(name.find(L'\\', 6), std::wstring::npos);
        }
    }
}

// The name comes from what the folder is, not from how its path is spelled: the fake file
// system gives one identity to every spelling Windows has for one folder, which texts alone
// cannot tell (another drive letter, a junction, a link, a share), and none to folders that do
// not open, which are then named by their final path or, failing that, their spelling.
bool names(const std::wstring& path, std::wstring_view word)
{
    std::wstring lower = path;
    for (auto& ch : lower)
        ch = static_cast<wchar_t>(::towlower(ch));
    return lower.find(word) != std::wstring::npos;
}

std::optional<orva::file_identity> fake_identity(const std::wstring& path)
{
    if (names(path, L"closed"))
        return std::nullopt;
    return orva::file_identity{0x1234ABCD, {static_cast<std::uint8_t>(names(path, L"other") ? 2 : 1)}};
}

std::optional<std::wstring> fake_final_path(const std::wstring& path)
{
    if (!names(path, L"closed"))
        return L"\\\\?\\C:\\Sims\\Add On\\";
    if (names(path, L"final"))
        return L"\\\\?\\UNC\\server\\share\\Closed\\";
    return std::nullopt;
}

TEST(FolderInstanceName, EverySpellingOfOneFolderGivesOneName)
{
    const orva::file_system_api files{&fake_identity, &fake_final_path};
    const auto ours = folder_instance_name(L"C:\\Sims\\Add On\\", files);
    struct spelling_case {
        const wchar_t* path;
        bool same;
    };
    const spelling_case cases[] = {
        {L"c:\\SIMS\\add on\\", true},
        {L"C:\\SIMS~1\\ADDON~1\\", true},
        {L"\\\\?\\C:\\Sims\\Add On\\", true},
        {L"S:\\Add On\\", true},                              // subst S: C:\Sims
        {L"\\\\?\\UNC\\localhost\\c$\\Sims\\Add On\\", true}, // through a share
        {L"D:\\Junction to Add On\\", true},
        {L"C:\\Users\\Me\\Link to Add On\\", true},
        {L"C:\\Sims\\Add On Other\\", false},
        {L"\\\\server\\share\\Closed Final\\", false}, // does not open: its final path names it
        {L"E:\\Closed\\", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + wcslen(c.path)));
        EXPECT_EQ(folder_instance_name(c.path, files) == ours, c.same);
    }
    // Without an identity: the final path, folded; else the spelling, folded.
    EXPECT_EQ(folder_instance_name(L"\\\\server\\share\\Closed Final\\", files),
              folder_instance_name(L"T:\\Closed Final\\", files));
    EXPECT_EQ(folder_instance_name(L"E:\\Closed\\", files), folder_instance_name(L"e:\\closed\\", files));
    EXPECT_NE(folder_instance_name(L"E:\\Closed\\", files), folder_instance_name(L"F:\\Closed\\", files));
}

// Spellings of a real folder: the system's identity agrees (Wine gives one too).
TEST(FolderInstanceName, SpellingsOfAnExistingFolderAgree)
{
    const auto folder = std::filesystem::temp_directory_path() / L"orva folder identity test \u00E9";
    std::filesystem::create_directories(folder);
    const std::wstring path = folder.wstring();
    const auto identity = orva::system_file_system().identity(path);
    ASSERT_TRUE(identity) << "the folder does not open";
    std::wstring upper = path;
    for (auto& ch : upper)
        ch = static_cast<wchar_t>(::towupper(ch));
    for (const auto& spelling :
         {upper, L"\\\\?\\" + path, path + L"\\", path + L"\\.\\..\\" + folder.filename().wstring()}) {
        SCOPED_TRACE(std::string(spelling.begin(), spelling.end()));
        EXPECT_EQ(orva::system_file_system().identity(spelling), identity);
        EXPECT_EQ(folder_instance_name(spelling), folder_instance_name(path));
    }
    EXPECT_NE(orva::system_file_system().identity(folder.parent_path().wstring()), identity);
    std::filesystem::remove(folder);
}

// A short (8.3) spelling names the same folder as the long one, when the file system has one.
TEST(FolderInstanceName, ShortAndLongSpellingsOfAnExistingFolderAgree)
{
    const auto folder = std::filesystem::temp_directory_path() / L"orva folder instance test \u00E9";
    std::filesystem::create_directories(folder);
    wchar_t short_path[MAX_PATH] = {};
    const DWORD n = ::GetShortPathNameW(folder.c_str(), short_path, MAX_PATH);
    const std::wstring short_form(short_path, n);
    if (n == 0 || n >= MAX_PATH || short_form == folder.wstring())
        GTEST_SKIP() << "no short names on this file system";
    EXPECT_EQ(folder_instance_name(short_form), folder_instance_name(folder.wstring()));
    std::filesystem::remove(folder);
}

// The claim from another thread: a mutex belongs to a thread, which may take it again.
orva::folder_claim claim_elsewhere(const std::wstring& folder, DWORD wait_ms = 0)
{
    auto result = orva::folder_claim::unknown;
    std::thread([&] { result = orva::folder_instance(folder, wait_ms).result(); }).join();
    return result;
}

// One holder at a time, by every spelling of the folder; a holder that lets go within the wait
// hands it over; one that ended holding it (a launcher cut short) leaves it free.
TEST(FolderInstance, OneHolderAtATimeAndNoneAfterItsEnd)
{
    const std::wstring folder = L"C:\\orva instance test " + std::to_wstring(::GetCurrentProcessId()) + L"\\";
    {
        orva::folder_instance first(folder);
        EXPECT_EQ(first.result(), orva::folder_claim::taken);
        EXPECT_EQ(claim_elsewhere(L"c:" + folder.substr(2)), orva::folder_claim::busy);
        EXPECT_EQ(claim_elsewhere(folder + L"x\\"), orva::folder_claim::taken);
    }
    EXPECT_EQ(claim_elsewhere(folder), orva::folder_claim::taken);

    const orva::unique_kernel_handle holding(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread holder([&] {
        const orva::folder_instance claim(folder);
        ::SetEvent(holding.get());
        ::Sleep(200); // the claim's one step, while the other waits
    });
    ASSERT_EQ(::WaitForSingleObject(holding.get(), 30000), WAIT_OBJECT_0);
    EXPECT_EQ(claim_elsewhere(folder, 30000), orva::folder_claim::taken) << "not handed over within the wait";
    holder.join();

    std::thread([&] { new orva::folder_instance(folder); }).join(); // never released: abandoned
    EXPECT_EQ(claim_elsewhere(folder), orva::folder_claim::taken);
}

// Launchers of one user meet one claim whatever their level: the claim grants its user (the
// token's, which an elevated and a normal launcher share) waiting and releasing, and no one else
// anything; its label lets a normal process in, where an elevated maker's default label would
// keep it out. Wine runs every process at one level, so the security is read back as made, beside
// a mutex made with default security: were that read back the same, the comparison could not fail.
TEST(FolderInstance, EveryProcessOfTheUserMayTakeTheClaimAtAnyLevel)
{
    const std::wstring folder = L"C:\\orva claim security " + std::to_wstring(::GetCurrentProcessId()) + L"\\";
    const orva::folder_instance claim(folder);
    ASSERT_EQ(claim.result(), orva::folder_claim::taken) << orva::narrow(claim.failure());
    const orva::unique_kernel_handle mutex(::OpenMutexW(READ_CONTROL, FALSE, orva::folder_instance_name(folder).c_str()));
    ASSERT_TRUE(mutex) << ::GetLastError();
    const auto security = orva::test::security_of(mutex.get());
    ASSERT_TRUE(security.read) << security.failure;
    EXPECT_TRUE(security.has_dacl);
    using orva::test::ace_view;
    EXPECT_EQ(security.dacl,
              (std::vector<ace_view>{{ACCESS_ALLOWED_ACE_TYPE, SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL,
                                      orva::test::token_user_text()}}));
    EXPECT_EQ(security.label, (std::vector<ace_view>{{SYSTEM_MANDATORY_LABEL_ACE_TYPE, SYSTEM_MANDATORY_LABEL_NO_WRITE_UP,
                                                      orva::test::label_text(SECURITY_MANDATORY_MEDIUM_RID)}}));

    const orva::unique_kernel_handle by_default(
        ::CreateMutexW(nullptr, FALSE, (L"orva default security " + std::to_wstring(::GetCurrentProcessId())).c_str()));
    ASSERT_TRUE(by_default) << ::GetLastError();
    const auto control = orva::test::security_of(by_default.get());
    ASSERT_TRUE(control.read) << control.failure;
    EXPECT_NE(control.dacl, security.dacl) << "default security reads back as the claim's DACL";
    EXPECT_NE(control.label, security.label) << "default security reads back as the claim's label";
}

// A claim made by a process that lets this one in nowhere (another user's launcher in this
// session) is told apart from a claim that could not be made for another reason.
TEST(FolderInstance, AClaimThatDeniesThisProcessIsDenied)
{
    const std::wstring folder = L"C:\\orva claim denied " + std::to_wstring(::GetCurrentProcessId()) + L"\\";
    orva::test::nothing_granted security;
    const orva::unique_kernel_handle other(
        ::CreateMutexW(security.attributes(), FALSE, orva::folder_instance_name(folder).c_str()));
    ASSERT_TRUE(other) << ::GetLastError();

    const orva::folder_instance claim(folder);
    EXPECT_EQ(claim.result(), orva::folder_claim::denied);
    EXPECT_EQ(orva::narrow(claim.failure()), orva::narrow(orva::win32_text(ERROR_ACCESS_DENIED)));
}

} // namespace
