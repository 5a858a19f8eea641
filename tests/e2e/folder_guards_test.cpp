// The guards against a second ORVA, end to end, where users' machines differ from a plain
// install: the launcher's folder reached through a second drive letter (as subst, a mapped drive
// or a junction give it), a no-simulator box left open while the simulator starts, a launcher
// whose session is dead, and a folder whose claim another launcher holds for a while. The outcome is
// read from the launchers' traces once they have ended, from the stand-in add-on's record and
// from the process list (the launchers' children): none of them asks the code under test.
#include "launcher/folder_instance.h"
#include "platform/basics/text.h"
#include "stand_ins/protocol/messages.h"
#include "tests/e2e/listened_suite.h"
#include "tests/support/box_watcher.h"
#include "tests/support/drive_alias.h"
#include "tests/tools/process_ids.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orva::test;

constexpr wchar_t prefix[] = L"ORVALauncher: ";
constexpr wchar_t added[] = L"ORVALauncher: add-on started";
constexpr wchar_t already_runs[] = L"ORVALauncher: the add-on already runs";
constexpr wchar_t claim_busy[] = L"ORVALauncher: another launcher of this folder holds its claim";
constexpr wchar_t claim_free[] = L"ORVALauncher: the folder's claim is free again";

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
    void run_with_a_busy_claim(bool addon_started_meanwhile);
};

// The ORVA.exe processes that the given launchers started, ended when the test is done: an ORVA
// that stays (stand_in_idle) shows a start that came late too.
class started_addons {
public:
    explicit started_addons(std::vector<DWORD> launchers) : launchers_(std::move(launchers)) {}
    started_addons(const started_addons&) = delete;
    started_addons& operator=(const started_addons&) = delete;
    ~started_addons()
    {
        for (const auto id : running()) {
            const orva::unique_kernel_handle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
            if (process && ::TerminateProcess(process.get(), 1))
                ::WaitForSingleObject(process.get(), 30000);
        }
    }
    std::vector<DWORD> running() const
    {
        return running_child_ids(launchers_, L"ORVA.exe").value_or(std::vector<DWORD>{});
    }

private:
    std::vector<DWORD> launchers_;
};

// A go signal for the stand-in simulator's "wait-go" command.
struct go_signal {
    long number = static_cast<long>(::GetCurrentProcessId());
    orva::unique_kernel_handle event{::CreateEventW(nullptr, TRUE, FALSE, orva::stand_in::go_event_name(number).c_str())};
    std::wstring script_step() const { return L"wait-go " + std::to_wstring(number); }
};

// Two launchers of one folder, one started through C:, one through a second drive letter that
// leads to the same folder: both wait for the flight, and when the start signal reaches both at
// once, one starts ORVA and the other finds it running (or being started). ORVA stays running, as
// the real one does, so that a second start would still show after the launchers have ended.
TEST_F(FolderGuards, TwoLaunchersThroughTwoPathsOfOneFolderStartTheAddOnOnce)
{
    temp_folder world(L"alias");
    const go_signal go;
    stand_in_simulator simulator(world.path(), L"prepar3d.exe",
                                 L"--script \"wait-subscribed; " + go.script_step() + L"; sim 1\"");
    ASSERT_TRUE(simulator.wait_until_serving()) << "the stand-in simulator did not start serving";
    const launcher_install install(world / L"Add On", false);
    copy_from_bin(L"stand_in_idle.exe", install.folder(), L"ORVA.exe");
    const drive_alias alias(install.folder());
    std::vector<child_process> launchers;
    launchers.push_back(install.start());
    launchers.emplace_back(alias.root() / L"ORVALauncher.exe", std::wstring{}, fs::temp_directory_path());
    const started_addons addons({launchers[0].id(), launchers[1].id()});

    // Readiness: both have subscribed, so the signal reaches both at nearly the same moment.
    ASSERT_TRUE(eventually([&] { return simulator.count_log("subscribe id=333 name=Sim") == 2; }, 60s))
        << "the two launchers of the folder did not both subscribe";
    ::SetEvent(go.event.get());
    size_t started = 0, not_again = 0;
    for (auto& launcher : launchers) {
        EXPECT_EQ(launcher.wait(60s), std::optional<DWORD>(0));
        started += count_lines(launcher, added);
        not_again += count_lines(launcher, already_runs);
    }
    EXPECT_EQ(started, 1u) << "add-on starts in the launchers' traces";
    EXPECT_EQ(not_again, 1u) << "the other launcher did not say why it started nothing";
    EXPECT_EQ(addons.running().size(), 1u) << "ORVA.exe processes the launchers started";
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
    child_process early(alias.root() / L"ORVA.exe", L"120");
    // Only this test's processes count: other tests may run an ORVA.exe of their own meanwhile.
    ASSERT_TRUE(eventually([&] { return processes_named(L"ORVA.exe").count(early.id()) == 1; }, 30s))
        << "the early ORVA.exe never showed";

    auto launcher = install.start();
    const started_addons addons({launcher.id()});
    EXPECT_EQ(launcher.wait(60s), std::optional<DWORD>(0));
    EXPECT_EQ(count_lines(launcher, added), 0u);
    EXPECT_EQ(count_lines(launcher, already_runs), 1u);
    EXPECT_TRUE(addons.running().empty()) << "a second ORVA.exe was started";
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

// A launcher whose session is dead keeps no later launcher of the folder from doing the job: the
// first one's control never delivers an event (as after a crash of its simulator, which lingers
// in the process list), and the second one's start signal starts ORVA.
TEST_F(FolderGuards, ALauncherWhoseSessionIsDeadKeepsNoOtherFromStartingTheAddOn)
{
    temp_folder world(L"dead");
    stand_in_simulator simulator(world.path(), L"prepar3d.exe", L"--script \"wait-subscribed; sim 1\"");
    ASSERT_TRUE(simulator.wait_until_serving()) << "the stand-in simulator did not start serving";
    const launcher_install install(world / L"Add On");
    std::optional<child_process> dead;
    {
        const scoped_modes never_delivers(L"no-events");
        dead.emplace(install.start());
    }
    ASSERT_TRUE(listener_->wait_for_line(dead->id(), std::wstring(prefix) + L"Open(", 60s))
        << "the first launcher did not connect";

    auto live = install.start();
    EXPECT_EQ(live.wait(60s), std::optional<DWORD>(0));
    EXPECT_EQ(count_lines(live, added), 1u) << "the second launcher of the folder did not start ORVA";
    EXPECT_TRUE(dead->running()) << "the dead session's launcher ended before its simulator did";
    simulator.end();
    EXPECT_EQ(dead->wait(60s), std::optional<DWORD>(0));
    EXPECT_EQ(count_lines(*dead, added), 0u);
    EXPECT_EQ(addon_starts_after_end(install, {dead->id(), live.id()}).size(), 1u);
}

// While another launcher of the folder holds its claim (it waits in the shell's consent prompt
// for an ORVA.exe that asks for administrator rights; the test holds it as that launcher would,
// for longer than any wait a launcher might give it), the start signal starts nothing yet: the
// launcher keeps its session and tries again each second. Once the claim is free it starts ORVA
// if none runs, and otherwise (the holder started it meanwhile) ends as after a start.
void FolderGuards::run_with_a_busy_claim(bool addon_started_meanwhile)
{
    temp_folder world(L"claim");
    stand_in_simulator simulator(world.path(), L"prepar3d.exe", L"--sim 1");
    ASSERT_TRUE(simulator.wait_until_serving()) << "the stand-in simulator did not start serving";
    const launcher_install install(world / L"Add On");
    std::optional<orva::folder_instance> claim(std::in_place, install.folder().wstring());
    ASSERT_EQ(claim->result(), orva::folder_claim::taken);

    auto launcher = install.start();
    const started_addons addons({launcher.id()});
    ASSERT_TRUE(listener_->wait_for_line(launcher.id(), claim_busy, 60s)) << "the launcher never found the claim busy";
    std::optional<child_process> holders_addon;
    if (addon_started_meanwhile)
        holders_addon.emplace(start_running_addon(install.folder() / L"ORVA.exe", world / L"holder.record.txt"));
    ::Sleep(5000); // longer than any wait a launcher might give a claim
    EXPECT_TRUE(launcher.running()) << "the launcher gave up while the claim was busy";
    claim.reset();

    EXPECT_EQ(launcher.wait(60s), std::optional<DWORD>(0));
    EXPECT_EQ(count_lines(launcher, claim_busy), 1u);
    EXPECT_EQ(count_lines(launcher, claim_free), 1u);
    EXPECT_EQ(count_lines(launcher, added), addon_started_meanwhile ? 0u : 1u);
    EXPECT_EQ(count_lines(launcher, already_runs), addon_started_meanwhile ? 1u : 0u);
    EXPECT_EQ(addon_starts_after_end(install, {launcher.id()}).size(), addon_started_meanwhile ? 0u : 1u);
    if (holders_addon) {
        EXPECT_TRUE(holders_addon->running());
    }
}

TEST_F(FolderGuards, ABusyClaimLetGoWithNoAddOnStartedIsStartedAfter)
{
    run_with_a_busy_claim(false);
}

TEST_F(FolderGuards, ABusyClaimLetGoAfterTheHolderStartedTheAddOnStartsNoSecond)
{
    run_with_a_busy_claim(true);
}

} // namespace
