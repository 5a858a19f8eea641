// The launcher as users get it: unpacked from the release package into a folder whose path has
// spaces and non-ANSI letters (ORVA_SHIPPED_FOLDER), with the stand-in add-on put beside it, it
// starts the add-on when the simulation runs, and the setup tool beside it runs. scripts/release.sh
// --check runs it.
#include "tests/support/box_watcher.h"
#include "tests/support/scenario.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <cwchar>
#include <fstream>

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
    stand_in_simulator simulator(world.path(), L"prepar3d.exe", L"--script \"wait-subscribed; sim 1\"");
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

// FSX's folder in this user's application data, made for the test and removed after it, so that
// the shipped tool finds a simulator, loads MSXML and edits a file. A folder that was there
// before is a real user's: the test stops rather than touch it.
class simulator_folder {
public:
    simulator_folder()
    {
        PWSTR app_data = nullptr;
        if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &app_data)))
            path_ = fs::path(app_data) / L"Microsoft\\FSX";
        ::CoTaskMemFree(app_data);
        if (path_.empty() || fs::exists(path_))
            return;
        made_microsoft_ = !fs::exists(path_.parent_path());
        made_ = fs::create_directories(path_);
    }
    simulator_folder(const simulator_folder&) = delete;
    simulator_folder& operator=(const simulator_folder&) = delete;
    ~simulator_folder()
    {
        std::error_code ec;
        if (made_)
            fs::remove_all(path_, ec);
        if (made_microsoft_)
            fs::remove(path_.parent_path(), ec);
    }
    bool made() const { return made_; }
    fs::path exe_xml() const { return path_ / L"exe.xml"; }

private:
    fs::path path_;
    bool made_ = false, made_microsoft_ = false;
};

// Another add-on's entry in the simulators' own form, for the tool to leave as it is.
constexpr char others_exe_xml[] = "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n"
                                  "<SimBase.Document Type=\"Launch\" version=\"1,0\">\r\n"
                                  "  <Descr>Launch</Descr>\r\n"
                                  "  <Filename>exe.xml</Filename>\r\n"
                                  "  <Launch.Addon>\r\n"
                                  "    <Name>Weather Tr\xE4ger</Name>\r\n"
                                  "    <Path>C:\\W\xE4tter\\wx.exe</Path>\r\n"
                                  "  </Launch.Addon>\r\n"
                                  "</SimBase.Document>\r\n";

std::optional<DWORD> run_tool(const fs::path& folder, const wchar_t* arguments)
{
    child_process tool(folder / L"ORVALauncherSetup.exe", arguments);
    return tool.wait(60s);
}

// The setup tool as shipped starts (static, its manifest accepted, no DLL missing), finds a
// simulator, reads its file with MSXML and edits it; what it does to files in detail is tested
// in tests/setup/. The package's folder has a path Windows-1252 cannot hold, so the entry shows
// the form such a path is written in.
TEST(ShippedPackage, SetupToolRunsFromThePackage)
{
    const auto folder = shipped_folder();
    ASSERT_TRUE(fs::is_regular_file(folder / L"ORVALauncherSetup.exe")) << "no ORVALauncherSetup.exe in the package";
    // status also checks that the launcher beside it can load the connection control.
    const registered_stand_in_control control;
    const simulator_folder simulator;
    ASSERT_TRUE(simulator.made()) << "this user's FSX folder exists already or cannot be made: run in a test profile";
    std::ofstream(simulator.exe_xml(), std::ios::binary) << others_exe_xml;
    for (const wchar_t* arguments : {L"status", L"register --dry-run", L"unregister --dry-run"}) {
        SCOPED_TRACE(std::string(arguments, arguments + std::wcslen(arguments)));
        EXPECT_EQ(run_tool(folder, arguments), std::optional<DWORD>(0));
        EXPECT_EQ(read_file(simulator.exe_xml()), others_exe_xml);
    }
    EXPECT_EQ(run_tool(folder, L"register"), std::optional<DWORD>(0));
    const auto registered = read_file(simulator.exe_xml());
    EXPECT_NE(registered.find("<Name>ORVA</Name>"), std::string::npos) << registered;
    EXPECT_NE(registered.find("<Name>Weather Tr\xE4ger</Name>"), std::string::npos) << registered;
    EXPECT_EQ(run_tool(folder, L"status"), std::optional<DWORD>(0));
    EXPECT_EQ(run_tool(folder, L"unregister"), std::optional<DWORD>(0));
    EXPECT_EQ(read_file(simulator.exe_xml()), others_exe_xml) << "unregister after register gives the file back";
    EXPECT_EQ(run_tool(folder, L"install"), std::optional<DWORD>(2)) << "an unknown command";
}

} // namespace
