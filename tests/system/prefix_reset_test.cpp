// What a test run that was ended half-way leaves in the prefix, and the reset every run starts
// with (tests/tools/prefix_reset.exe): a drive alias never removed and the connection control's
// class registered, for the machine and for this user, to this build's stand-in and to a server
// that is gone, and a test volume still mounted. The reset removes all of it and no other drive.
#include "connection/sim_connect_description.h"
#include "tests/setup/process_output.h"
#include "tests/setup/unix_side.h"
#include "tests/support/drive_alias.h"
#include "tests/support/process.h"
#include "tests/support/scenario.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>

namespace {

using namespace std::chrono_literals;
using namespace orva::test;

std::wstring class_key()
{
    wchar_t id[40] = {};
    ::StringFromGUID2(orva::sim_connect::class_id, id, 40);
    return std::wstring(L"Software\\Classes\\CLSID\\") + id;
}

bool class_registered(HKEY root)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, class_key().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(key);
    return true;
}

bool drive_exists(const std::filesystem::path& root)
{
    return ::GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Made and never undone, as by a test that was ended before its clean-up ran.
template <typename T, typename... Arguments>
T& left_behind(Arguments&&... arguments)
{
    return *std::make_unique<T>(std::forward<Arguments>(arguments)...).release();
}

TEST(PrefixReset, RemovesWhatAnEndedRunLeftBehind)
{
    temp_folder world(L"reset");
    const auto left_alias = left_behind<drive_alias>(world.path()).root();
    left_behind<registered_stand_in_control>();
    const std::wstring gone_server = L"C:\\gone\\stand_in_connection.dll";
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, (class_key() + L"\\InprocServer32").c_str(), nullptr, REG_SZ,
                                gone_server.c_str(), static_cast<DWORD>((gone_server.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    ASSERT_TRUE(drive_exists(left_alias));
    ASSERT_TRUE(class_registered(HKEY_LOCAL_MACHINE) && class_registered(HKEY_CURRENT_USER));

    // Told this test's folder: the aliases and volumes of tests running meanwhile are not its own.
    child_process reset(bin_folder() / L"prefix_reset.exe", L"\"" + world.path().wstring() + L"\"");
    EXPECT_EQ(reset.wait(60s), std::optional<DWORD>(0));
    // The reset returns once every process reads the drive letters anew.
    EXPECT_FALSE(drive_exists(left_alias)) << left_alias.string() << " is still there";
    EXPECT_FALSE(class_registered(HKEY_LOCAL_MACHINE));
    EXPECT_FALSE(class_registered(HKEY_CURRENT_USER));
    EXPECT_TRUE(drive_exists(L"C:\\")) << "the reset removed a drive of the system";
}

// A test that ended before its volume's owner unmounted it (only root can mount one). The reset is
// told this test's folder: the setup tool's tests mount volumes meanwhile.
// Each look at the volume must be answered: a shell that never ran shows nothing unmounted.
TEST(PrefixReset, UnmountsATestVolumeLeftBehind)
{
    temp_folder world(L"reset mount");
    const auto volume = world.path() / L"Tiny volume";
    std::filesystem::create_directories(volume);
    if (!left_behind<scoped_mount>("size=16k", volume, world.path()).mounted())
        GTEST_SKIP() << "mount refused (not root?): no volume to leave behind";
    // mountpoint's exit code: 0 for a mount point, 32 for a folder that is none, 1 when it failed.
    const auto mount_point_answer = [&] {
        return run_unix_shell("mountpoint -q " + shell_quoted(unix_path(volume)), world.path());
    };
    constexpr int no_mount_point = 32;
    ASSERT_EQ(mount_point_answer(), std::optional<int>(0));

    process_with_output reset(world, bin_folder() / L"prefix_reset.exe", L"\"" + world.path().wstring() + L"\"");
    EXPECT_EQ(reset.process().wait(60s), std::optional<DWORD>(0)) << reset.output();
    EXPECT_EQ(mount_point_answer(), std::optional<int>(no_mount_point)) << "the volume is still mounted";
}

} // namespace
