// One folder through two drive letters, with the system's own calls: the identity that names
// the folder's claim and tells a running ORVA.exe apart must be the same through both.
#include "launcher/folder_instance.h"
#include "launcher/path_identity.h"
#include "launcher/process_scan.h"
#include "tests/support/drive_alias.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace orva::test;

TEST(PathIdentity, ASecondDriveLetterLeadsToTheSameFolderAndFiles)
{
    temp_folder world(L"identity");
    const auto folder = world / L"Add On";
    std::filesystem::create_directories(folder);
    const auto exe = copy_from_bin(L"stand_in_idle.exe", folder, L"ORVA.exe");
    const drive_alias alias(folder);
    const auto aliased_exe = (alias.root() / L"ORVA.exe").wstring();

    const auto& files = orva::system_file_system();
    ASSERT_TRUE(files.identity(folder.wstring()));
    EXPECT_EQ(files.identity(alias.root().wstring()), files.identity(folder.wstring()));
    EXPECT_EQ(files.identity(aliased_exe), files.identity(exe.wstring()));
    EXPECT_NE(files.identity(aliased_exe), files.identity(folder.wstring()));
    EXPECT_EQ(orva::folder_instance_name(alias.root().wstring()), orva::folder_instance_name(folder.wstring() + L"\\"));

    orva::folder_instance first(alias.root().wstring());
    EXPECT_EQ(first.result(), orva::folder_claim::taken);
    auto second = orva::folder_claim::unknown; // from another thread: this one may take it again
    std::thread([&] { second = orva::folder_instance(folder.wstring() + L"\\", 0).result(); }).join();
    EXPECT_EQ(second, orva::folder_claim::busy);

    child_process running(aliased_exe, L"120");
    ASSERT_TRUE(eventually([&] { return !orva::find_running_copies(exe.wstring()).same_path.empty(); }, 30s))
        << "ORVA.exe started through " << alias.root().string() << " is not seen as this folder's";
    EXPECT_EQ(orva::find_running_copies(exe.wstring()).same_path, std::vector<DWORD>{running.id()});
}

// Once an alias is gone, its folder is named by C: again, in this process and every other: Wine's
// processes keep the drive letters for up to a second, and a folder deleted meanwhile could give its
// inode to a new folder of another test, which would then be named by the removed letter.
TEST(PathIdentity, AFolderIsNamedByItsOwnDriveOnceItsAliasIsRemoved)
{
    temp_folder world(L"identity");
    const auto& files = orva::system_file_system();
    const auto own_name = files.final_path(world.path().wstring());
    ASSERT_TRUE(own_name);
    {
        const drive_alias alias(world.path());
        ASSERT_NE(files.final_path(world.path().wstring()), own_name) << "the alias did not name the folder";
    }
    EXPECT_EQ(files.final_path(world.path().wstring()), own_name);
}

// A hard link is one file under two names in two folders. Every spelling of one folder gives
// one final path (under Wine too), so only a link tells an identity from a final path's text:
// the two final paths differ, the identities agree, and ORVA.exe started through the link is
// this folder's.
TEST(PathIdentity, AHardLinkInAnotherFolderIsTheSameFile)
{
    temp_folder world(L"hardlink");
    const auto folder = world / L"Add On";
    const auto other = world / L"Linked";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(other);
    const auto exe = copy_from_bin(L"stand_in_idle.exe", folder, L"ORVA.exe");
    const auto link = other / L"ORVA.exe";
    ASSERT_TRUE(::CreateHardLinkW(link.c_str(), exe.c_str(), nullptr)) << "error " << ::GetLastError();

    const auto& files = orva::system_file_system();
    const auto exe_path = files.final_path(exe.wstring()), link_path = files.final_path(link.wstring());
    ASSERT_TRUE(exe_path && link_path);
    EXPECT_NE(orva::comparable_path(*exe_path), orva::comparable_path(*link_path))
        << "the final paths agree: the link does not tell identity from path";
    ASSERT_TRUE(files.identity(exe.wstring()));
    EXPECT_EQ(files.identity(link.wstring()), files.identity(exe.wstring()));

    child_process running(link, L"120");
    ASSERT_TRUE(eventually([&] { return !orva::find_running_copies(exe.wstring()).same_path.empty(); }, 30s))
        << "ORVA.exe started through a hard link is not seen as this folder's";
    EXPECT_EQ(orva::find_running_copies(exe.wstring()).same_path, std::vector<DWORD>{running.id()});
}

} // namespace
