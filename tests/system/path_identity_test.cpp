// One folder through two drive letters, with the system's own calls: the identity that names
// the folder's claim and tells a running ORVA.exe apart must be the same through both.
#include "launcher/folder_instance.h"
#include "launcher/path_identity.h"
#include "launcher/process_scan.h"
#include "tests/support/drive_alias.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(first.result(), orva::folder_claim::first);
    orva::folder_instance second(folder.wstring() + L"\\");
    EXPECT_EQ(second.result(), orva::folder_claim::another_runs);

    child_process running(aliased_exe, L"120");
    ASSERT_TRUE(eventually([&] { return !orva::find_running_copies(exe.wstring()).same_path.empty(); }, 30s))
        << "ORVA.exe started through " << alias.root().string() << " is not seen as this folder's";
    EXPECT_EQ(orva::find_running_copies(exe.wstring()).same_path, std::vector<DWORD>{running.id()});
}

} // namespace
