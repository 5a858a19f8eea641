#include "launcher/folder_instance.h"
#include "launcher/path_identity.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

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

// Within one logon the first claim wins until it is released.
TEST(FolderInstance, TheFirstHolderWinsUntilItGoes)
{
    const std::wstring folder = L"C:\\orva instance test " + std::to_wstring(::GetCurrentProcessId()) + L"\\";
    {
        orva::folder_instance first(folder);
        EXPECT_EQ(first.result(), orva::folder_claim::first);
        orva::folder_instance second(L"c:" + folder.substr(2));
        EXPECT_EQ(second.result(), orva::folder_claim::another_runs);
        orva::folder_instance elsewhere(folder + L"x\\");
        EXPECT_EQ(elsewhere.result(), orva::folder_claim::first);
    }
    orva::folder_instance after(folder);
    EXPECT_EQ(after.result(), orva::folder_claim::first);
}

} // namespace
