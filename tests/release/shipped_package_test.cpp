// The launcher as users get it: unpacked from the release package into a folder whose path has
// spaces and non-ANSI letters (ORVA_SHIPPED_FOLDER), with the stand-in add-on put beside it, it
// starts the add-on when the simulation runs, and the setup tool beside it runs. scripts/release.sh
// --check runs it.
#include "tests/support/box_watcher.h"
#include "tests/support/scenario.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orva::test;

fs::path shipped_folder()
{
    const wchar_t* folder = ::_wgetenv(L"ORVA_SHIPPED_FOLDER");
    return folder ? fs::path(folder) : fs::path();
}

bool has_space_and_non_ansi_letter(const std::wstring& path)
{
    bool space = false, non_ansi = false;
    for (const wchar_t ch : path) {
        space = space || ch == L' ';
        non_ansi = non_ansi || ch > 0xFF;
    }
    return space && non_ansi;
}

TEST(ShippedPackage, StartsTheAddOnBesideItWhenTheSimulationRuns)
{
    const auto folder = shipped_folder();
    ASSERT_FALSE(folder.empty()) << "ORVA_SHIPPED_FOLDER must name the unpacked package";
    ASSERT_TRUE(fs::is_regular_file(folder / L"ORVALauncher.exe")) << "no ORVALauncher.exe in the package";
    EXPECT_TRUE(has_space_and_non_ansi_letter(folder.wstring())) << "the folder's path proves less than it should";

    registered_stand_in_control control;
    temp_folder world(L"shipped");
    stand_in_simulator simulator(world.path(), L"prepar3d.exe", L"--script \"wait-subscribed; wait 1500; sim 1\"");
    ASSERT_TRUE(simulator.wait_until_serving()) << "the stand-in simulator did not start serving";

    const launcher_install install(folder, true, launcher_source::already_there);
    auto launcher = install.start();
    const box_watcher watcher(launcher.id());
    // Generous: under emulation the whole run is several times slower.
    EXPECT_EQ(launcher.wait(90s), std::optional<DWORD>(0));
    launcher.end();
    const auto boxes = watcher.boxes();
    EXPECT_TRUE(boxes.empty()) << describe(boxes.front());

    EXPECT_TRUE(eventually([&] { return !install.addon_starts().empty(); }, 20s)) << "ORVA.exe did not start";
    const auto starts = install.addon_starts();
    ASSERT_EQ(starts.size(), 1u);
    check_addon_start(starts.front(), install);
    EXPECT_EQ(simulator.count_log("subscribe id=333 name=Sim"), 1u);
}

// The setup tool as shipped starts (static, its manifest accepted, no DLL missing) and, told to
// change nothing, changes nothing; what it does to the files is tested in tests/setup/.
TEST(ShippedPackage, SetupToolRunsFromThePackage)
{
    const auto folder = shipped_folder();
    ASSERT_TRUE(fs::is_regular_file(folder / L"ORVALauncherSetup.exe")) << "no ORVALauncherSetup.exe in the package";
    for (const wchar_t* arguments : {L"status", L"register --dry-run", L"unregister --dry-run"}) {
        SCOPED_TRACE(std::string(arguments, arguments + std::wcslen(arguments)));
        child_process tool(folder / L"ORVALauncherSetup.exe", arguments);
        EXPECT_EQ(tool.wait(60s), std::optional<DWORD>(0));
    }
    child_process misused(folder / L"ORVALauncherSetup.exe", L"install");
    EXPECT_EQ(misused.wait(60s), std::optional<DWORD>(1));
}

} // namespace
