// The two guards against a second ORVA, end to end, where users' machines differ from a plain
// install: the launcher's folder reached through a second drive letter (as subst, a mapped drive
// or a junction give it), and a no-simulator box left open while the simulator starts. The
// outcome is read from the launchers' traces once they have ended, from the stand-in add-on's
// record and from the process list by name: none of them asks the code under test.
#include "platform/text.h"
#include "stand_ins/protocol/messages.h"
#include "tests/e2e/listened_suite.h"
#include "tests/support/box_watcher.h"
#include "tests/support/drive_alias.h"
#include "tests/tools/process_ids.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orva::test;

constexpr wchar_t prefix[] = L"ORVALauncher: ";
constexpr wchar_t added[] = L"ORVALauncher: add-on started";

class FolderGuards : public listened_suite {
protected:
    // The launcher's trace once it has ended (its last line is the exit code).
    std::vector<std::wstring> final_trace(const child_process& launcher)
    {
        EXPECT_TRUE(listener_->wait_for_line(launcher.id(), std::wstring(prefix) + L"exit code", 30s))
            << "no exit line from process " << launcher.id();
        return listener_->lines_of(launcher.id());
    }
    size_t count_lines(const child_process& launcher, std::wstring_view start)
    {
        const auto lines = final_trace(launcher);
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::wstring& line) {
            return line.compare(0, start.size(), start) == 0;
        }));
    }
};

std::wstring lower(std::wstring text)
{
    for (auto& ch : text)
        ch = static_cast<wchar_t>(::towlower(ch));
    return text;
}

// Processes of that name, from Tool Help by name only.
size_t running_named(std::wstring_view exe_name)
{
    return processes_named(exe_name).size();
}

// A go signal for the stand-in simulator's "wait-go" command.
struct go_signal {
    long number = static_cast<long>(::GetCurrentProcessId());
    orva::unique_kernel_handle event{
        ::CreateEventW(nullptr, TRUE, FALSE, orva::stand_in::go_event_name(number).c_str())};
    std::wstring script_step() const { return L"wait-go " + std::to_wstring(number); }
};

// Two launchers of one folder, one started through C:, one through a second drive letter that
// leads to the same folder: one of them ends at once, the other alone connects and starts ORVA.
TEST_F(FolderGuards, TwoLaunchersThroughTwoPathsOfOneFolderStartTheAddOnOnce)
{
    temp_folder world(L"alias");
    const go_signal go;
    stand_in_simulator simulator(world.path(), L"prepar3d.exe",
                                 L"--script \"wait-subscribed; " + go.script_step() + L"; sim 1\"");
    ASSERT_TRUE(simulator.wait_until_serving()) << "the stand-in simulator did not start serving";
    const launcher_install install(world / L"Add On");
    const drive_alias alias(install.folder());
    std::vector<child_process> launchers;
    launchers.push_back(install.start());
    launchers.emplace_back(alias.root() / L"ORVALauncher.exe", std::wstring{}, fs::temp_directory_path());

    const auto still_running = [&] {
        return std::count_if(launchers.begin(), launchers.end(), [](const child_process& l) { return l.running(); });
    };
    EXPECT_TRUE(eventually([&] { return still_running() <= 1; }, 60s))
        << "both launchers still run: each took the folder for another";
    ::SetEvent(go.event.get());
    size_t started = 0;
    for (auto& launcher : launchers) {
        EXPECT_EQ(launcher.wait(60s), std::optional<DWORD>(0));
        started += count_lines(launcher, added);
    }
    EXPECT_EQ(started, 1u) << "add-on starts in the launchers' traces";
    EXPECT_EQ(simulator.count_log("open name=2 index=0"), 1u);
    EXPECT_EQ(simulator.count_log("subscribe id=333 name=Sim"), 1u);
    // Read once whatever either launcher started has ended: a late second start counts too.
    const auto starts = addon_starts_after_end(install, {launchers[0].id(), launchers[1].id()});
    ASSERT_EQ(starts.size(), 1u);
    const auto exe = lower(orva::widen(starts.front().at("exe")));
    EXPECT_TRUE(exe == lower((install.folder() / L"ORVA.exe").wstring()) ||
                exe == lower((alias.root() / L"ORVA.exe").wstring()))
        << "ORVA.exe of another folder: " << starts.front().at("exe");
}

// This folder's ORVA.exe runs already, started through the other drive letter: the launcher
// started through C: does not start it again. A program that only waits stands in for it, so
// that a second start would still run when the launcher has ended.
TEST_F(FolderGuards, AnAddOnRunningThroughTheOtherPathIsNotStartedAgain)
{
    temp_folder world(L"alias");
    stand_in_simulator simulator(world.path(), L"prepar3d.exe", L"--sim 1");
    ASSERT_TRUE(simulator.wait_until_serving()) << "the stand-in simulator did not start serving";
    const launcher_install install(world / L"Add On", false);
    copy_from_bin(L"stand_in_idle.exe", install.folder(), L"ORVA.exe");
    const drive_alias alias(install.folder());
    ASSERT_EQ(running_named(L"ORVA.exe"), 0u) << "an ORVA.exe runs already";
    child_process early(alias.root() / L"ORVA.exe", L"120");
    ASSERT_TRUE(eventually([&] { return running_named(L"ORVA.exe") == 1; }, 30s)) << "the early ORVA.exe never showed";

    auto launcher = install.start();
    EXPECT_EQ(launcher.wait(60s), std::optional<DWORD>(0));
    EXPECT_EQ(count_lines(launcher, added), 0u);
    EXPECT_EQ(count_lines(launcher, std::wstring(prefix) + L"the add-on already runs"), 1u);
    EXPECT_EQ(running_named(L"ORVA.exe"), 1u) << "a second ORVA.exe was started";
    EXPECT_TRUE(early.running());
}

// The launcher started by hand with no simulator shows its box; while the box waits, the
// simulator starts and starts its own launcher of the folder. That one must do the job: the box
// holds no claim. The first one ends when its box is answered and starts nothing.
TEST_F(FolderGuards, ANoSimulatorBoxLeftOpenHoldsNothing)
{
    temp_folder world(L"box");
    const launcher_install install(world / L"Add On");
    auto by_hand = install.start();
    const auto box = answer_box(by_hand.id(), 60s, false);
    ASSERT_TRUE(box) << "no box from the launcher started without a simulator";
    EXPECT_EQ(box->text, L"P3D/FSX process not found. Application can not run.");

    stand_in_simulator simulator(world.path(), L"prepar3d.exe", L"--sim 1");
    ASSERT_TRUE(simulator.wait_until_serving()) << "the stand-in simulator did not start serving";
    auto by_simulator = install.start();
    EXPECT_EQ(by_simulator.wait(60s), std::optional<DWORD>(0));
    EXPECT_EQ(count_lines(by_simulator, added), 1u) << "the simulator's launcher did not start ORVA";
    EXPECT_TRUE(by_hand.running()) << "the box went away without being answered";
    EXPECT_EQ(count_boxes(by_hand.id()), 1);

    ASSERT_TRUE(answer_box(by_hand.id(), 10s)) << "the box could not be answered";
    EXPECT_EQ(by_hand.wait(30s), std::optional<DWORD>(0));
    EXPECT_EQ(count_lines(by_hand, added), 0u) << "the launcher of the box started ORVA too";
    EXPECT_EQ(addon_starts_after_end(install, {by_simulator.id(), by_hand.id()}).size(), 1u);
}

} // namespace
