// The real launcher under Wine against the stand-in control, simulator and add-on, with a
// watcher that reads and answers every message box the launcher shows, and its trace read to
// tell when it has got somewhere.
#include "launcher/addon_launch.h"
#include "tests/support/box_watcher.h"
#include "tests/support/environment_variable.h"
#include "platform/basics/text.h"
#include "stand_ins/protocol/messages.h"
#include "tests/e2e/listened_suite.h"
#include "tests/support/scenario.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <optional>
#include <ostream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace orva::test;

constexpr wchar_t title[] = L"ORVALauncher";
constexpr wchar_t trace_prefix[] = L"ORVALauncher: ";
constexpr wchar_t no_simulator_text[] = L"P3D/FSX process not found. Application can not run.";

struct expected_box {
    box_icon icon;
    const wchar_t* text;
};

struct log_count {
    const char* prefix;
    size_t at_least;
    size_t at_most;
};

// An ORVA.exe that runs before the launcher starts: the stand-in add-on, kept running, with a
// record of its own.
enum class running_addon { none, in_launcher_folder, elsewhere };

struct e2e_case {
    const char* name;
    const wchar_t* simulator_exe; // the stand-in simulator's name; nullptr: none
    std::wstring simulator_args;
    // Once the simulator has logged this line and the launcher's boxes were answered, the
    // launcher must be waiting, unseen; nullptr: no such check.
    const char* waiting_after = nullptr;
    bool end_simulator = false; // then end the simulator: the launcher must end silently
    std::optional<DWORD> exit_code = 0;
    std::vector<expected_box> boxes;
    size_t addon_starts = 0;
    std::vector<log_count> simulator_log;
    bool with_addon = true;
    const wchar_t* launcher_folder = L"Launcher";
    bool second_simulator = false; // an idle fsx.exe as well, ended while waiting
    bool unregistered_control = false;
    int launchers = 1;
    bool decoy = false;      // the stand-in add-on as Sim.exe where an unquoted launch looks
    bool one_folder = false; // all launchers in the same folder
    // "{go}" in simulator_args names a signal given once every launcher has subscribed.
    bool go_when_all_subscribed = false;
    running_addon addon_running = running_addon::none;
    // "{go}" in simulator_args is signalled once the first launcher has traced a line that starts
    // with this: it has got there, and the next step finds it there.
    const wchar_t* go_after_line = nullptr;
    // The first start signal in the first launcher's trace, whole ("Sim = 1 (group 77, …"): the
    // add-on started on that event, not on one before it.
    const wchar_t* started_by = nullptr;
};

// No signal tells a watchdog tick, so a launcher that would wrongly end is given the time it
// needs to: one watchdog period (1 s) and a margin.
constexpr auto one_watchdog_tick = 1500ms;
// Once a simulator has been ended, the first tick may still find it in the list, ending.
constexpr auto two_watchdog_ticks = 2500ms;

class LauncherEndToEnd : public listened_suite {
protected:
    void run(const e2e_case& c);
};

std::string simulator_log_text(const stand_in_simulator& simulator)
{
    std::string text = "the simulator's log:\n";
    for (const auto& line : simulator.log_lines())
        text += "  " + line + "\n";
    return text;
}

void LauncherEndToEnd::run(const e2e_case& c)
{
    temp_folder world(L"e2e");
    const long go_number = static_cast<long>(::GetCurrentProcessId());
    const orva::unique_kernel_handle go(
        ::CreateEventW(nullptr, TRUE, FALSE, orva::stand_in::go_event_name(go_number).c_str()));
    std::wstring simulator_args = c.simulator_args;
    if (const auto at = simulator_args.find(L"{go}"); at != std::wstring::npos)
        simulator_args.replace(at, 4, std::to_wstring(go_number));
    std::optional<stand_in_simulator> simulator;
    if (c.simulator_exe) {
        simulator.emplace(world.path(), c.simulator_exe, simulator_args);
        ASSERT_TRUE(simulator->wait_until_serving()) << "the stand-in simulator did not start serving";
    }
    std::optional<child_process> second;
    if (c.second_simulator)
        second.emplace(copy_from_bin(L"stand_in_idle.exe", world.path(), L"fsx.exe"), L"120");
    if (c.decoy)
        copy_from_bin(L"ORVA.exe", world.path(), L"Sim.exe");
    if (c.unregistered_control) {
        delete control_;
        control_ = nullptr;
    }

    std::vector<launcher_install> installs;
    std::vector<child_process> launchers;
    std::vector<std::unique_ptr<box_watcher>> watchers;
    for (int i = 0; i < c.launchers; ++i) {
        auto folder = world / c.launcher_folder;
        if (i > 0 && !c.one_folder)
            folder += std::to_wstring(i);
        installs.emplace_back(folder, c.with_addon);
    }
    std::optional<child_process> early_addon;
    const auto early_record = world / L"early.record.txt";
    if (c.addon_running != running_addon::none) {
        const auto folder =
            c.addon_running == running_addon::in_launcher_folder ? installs.front().folder() : world / L"Elsewhere";
        std::filesystem::create_directories(folder);
        // Its record apart from the launchers', so that each start is told by the add-on itself.
        early_addon.emplace(start_running_addon(copy_from_bin(L"ORVA.exe", folder, L"ORVA.exe"), early_record));
    }
    for (const auto& install : installs) {
        launchers.push_back(install.start());
        watchers.push_back(std::make_unique<box_watcher>(launchers.back().id()));
    }
    auto& launcher = launchers.front();
    if (c.go_when_all_subscribed) {
        // Readiness: the start signal then reaches every launcher at nearly the same moment.
        EXPECT_TRUE(eventually([&] { return simulator->count_log("subscribe id=333 name=Sim") >= launchers.size(); }, 60s))
            << "not every launcher subscribed\n"
            << simulator_log_text(*simulator);
        ::SetEvent(go.get());
    }
    if (c.go_after_line) {
        EXPECT_TRUE(listener_->wait_for_line(launcher.id(), trace_prefix + std::wstring(c.go_after_line), 60s))
            << "the launcher never traced " << orva::narrow(c.go_after_line);
        ::SetEvent(go.get());
    }

    if (c.waiting_after) {
        // Readiness, not a fixed time: an emulated 32-bit launcher takes seconds to get there.
        ASSERT_TRUE(eventually(
            [&] {
                return simulator->count_log(c.waiting_after) > 0 && watchers.front()->boxes().size() >= c.boxes.size();
            },
            60s))
            << "the launcher did not get to waiting\n"
            << simulator_log_text(*simulator);
        EXPECT_FALSE(launcher.wait(one_watchdog_tick).has_value()) << "the launcher ended while it should wait";
        for (const auto& w : shown_windows(launcher.id())) {
            // A box that is up right now (answered a moment later by the watcher) is meant to be seen.
            if (w.message_box)
                continue;
            EXPECT_TRUE(w.transparent) << "a window of the launcher can be seen";
            EXPECT_TRUE(w.never_active) << "a window of the launcher can take the focus";
            EXPECT_FALSE(w.in_taskbar) << "a window of the launcher shows in the taskbar";
        }
        if (second) {
            second->end();
            EXPECT_FALSE(launcher.wait(two_watchdog_ticks).has_value())
                << "the launcher ended although a simulator remains";
        }
    }
    if (c.end_simulator) {
        simulator->end();
        // About one watchdog period; the bound only guards against a hang.
        EXPECT_TRUE(launcher.wait(30s).has_value()) << "the launcher did not end after the simulator went";
    }

    for (size_t i = 0; i < launchers.size(); ++i) {
        SCOPED_TRACE("launcher " + std::to_string(i));
        const auto code = launchers[i].wait(c.exit_code ? 30s : 0ms);
        EXPECT_EQ(code, c.exit_code);
        launchers[i].end();
        const auto boxes = watchers[i]->boxes();
        ASSERT_EQ(boxes.size(), c.boxes.size()) << (boxes.empty() ? std::string() : describe(boxes.front()));
        for (size_t b = 0; b < boxes.size(); ++b) {
            EXPECT_EQ(boxes[b].caption, title);
            EXPECT_EQ(boxes[b].text, c.boxes[b].text);
            EXPECT_EQ(boxes[b].icon, c.boxes[b].icon);
            EXPECT_EQ(boxes[b].buttons.size(), 1u);
        }
    }
    // Counted once every launcher of the folder and whatever they started have ended: a late
    // second start counts, "none" needs no wait for a start that might still come, and in one
    // folder the start may be any launcher's (the one that claimed it).
    std::vector<DWORD> all_launchers;
    for (const auto& l : launchers)
        all_launchers.push_back(l.id());
    for (size_t i = 0; i < launchers.size(); ++i) {
        SCOPED_TRACE("launcher " + std::to_string(i));
        const auto starts =
            addon_starts_after_end(installs[i], c.one_folder ? all_launchers : std::vector<DWORD>{launchers[i].id()});
        ASSERT_EQ(starts.size(), c.addon_starts);
        for (const auto& start : starts)
            check_addon_start(start, installs[i]);
    }
    if (early_addon) {
        // Started once, by the test, and not ended by anyone.
        EXPECT_EQ(read_addon_record(early_record).size(), 1u);
        EXPECT_TRUE(early_addon->running());
    }
    if (c.decoy) {
        // Whatever the launchers started has ended by now (above), a decoy too.
        EXPECT_TRUE(read_addon_record(world / L"ORVA.record.txt").empty()) << "the decoy Sim.exe was started";
    }
    if (c.started_by) {
        EXPECT_TRUE(listener_->wait_for_line(launcher.id(), std::wstring(trace_prefix) + L"exit code", 10s));
        const std::wstring start_line = std::wstring(trace_prefix) + L"Sim = 1 (";
        const auto lines = listener_->lines_of(launcher.id());
        const auto first_start = std::find_if(lines.begin(), lines.end(), [&](const std::wstring& line) {
            return line.compare(0, start_line.size(), start_line) == 0;
        });
        ASSERT_NE(first_start, lines.end()) << "no start signal in the trace";
        EXPECT_EQ(*first_start, trace_prefix + std::wstring(c.started_by)) << "the add-on started on another event";
    }
    if (simulator) {
        for (const auto& expected : c.simulator_log) {
            const auto n = simulator->count_log(expected.prefix);
            EXPECT_GE(n, expected.at_least) << expected.prefix << "\n" << simulator_log_text(*simulator);
            EXPECT_LE(n, expected.at_most) << expected.prefix << "\n" << simulator_log_text(*simulator);
        }
    }
    if (!control_)
        control_ = new registered_stand_in_control();
}

constexpr char opened[] = "open name=2 index=0";
constexpr char subscribed[] = "subscribe id=333 name=Sim";
constexpr log_count one_open{"open name=2 index=0", 1, 1};
constexpr log_count one_subscription{"subscribe id=333 name=Sim", 1, 1};

// One test per case: each sees watchdog periods of its own, and together they would take longer
// than one test should.
class LauncherStartUp : public LauncherEndToEnd, public ::testing::WithParamInterface<e2e_case> {};

void PrintTo(const e2e_case& c, std::ostream* out)
{
    *out << c.name;
}

TEST_P(LauncherStartUp, AndWatchdog)
{
    run(GetParam());
}

const e2e_case start_up_cases[] = {
    {"no simulator: one box, Open still called, exit 0",
     L"sim_server.exe",
     L"",
     nullptr,
     false,
     0,
     {{box_icon::none, no_simulator_text}},
     0,
     {one_open}},
    {"simulator running, then closed: waits unseen, ends silently",
     L"prepar3d.exe",
     L"",
     subscribed,
     true,
     0,
     {},
     0,
     {one_open, one_subscription}},
    {"simulator refuses the first two clients: the launcher retries and connects",
     L"prepar3d.exe",
     L"--refuse-opens 2",
     subscribed,
     true,
     0,
     {},
     0,
     {{"open name=2 index=0", 3, 3}, one_subscription}},
    {"Open raises: error box, still ends with the simulator",
     L"prepar3d.exe",
     L"--open-error \"This simulator accepts no clients\"",
     opened,
     true,
     0,
     {{box_icon::error, L"This simulator accepts no clients."}},
     0,
     {one_open}},
};
const char* const start_up_names[] = {"NoSimulator", "SimulatorClosedWhileWaiting", "FirstOpensRefused", "OpenRaises"};

INSTANTIATE_TEST_SUITE_P(EachCase, LauncherStartUp, ::testing::ValuesIn(start_up_cases),
                         [](const auto& test) { return std::string(start_up_names[test.index]); });

TEST_F(LauncherEndToEnd, KeepsRunningWhileOneOfTwoSimulatorsRemains)
{
    e2e_case c{"two simulators, one ended", L"prepar3d.exe", L"", subscribed, true, 0, {}, 0, {one_subscription}};
    c.second_simulator = true;
    run(c);
}

TEST_F(LauncherEndToEnd, UnregisteredControlIsAStartUpError)
{
    e2e_case c{"control not registered",
               L"prepar3d.exe",
               L"",
               nullptr,
               false,
               1,
               {{box_icon::error, L"Class not registered."}},
               0,
               {{"open", 0, 0}}};
    c.unregistered_control = true;
    run(c);
}

TEST_F(LauncherEndToEnd, StartsTheAddOnWhenTheSimulationRuns)
{
    e2e_case cases[] = {
        {"Sim 0, then 1",
         L"prepar3d.exe",
         L"--script \"wait-subscribed; wait-go {go}; sim 1\"",
         nullptr,
         false,
         0,
         {},
         1,
         {one_open, one_subscription, {"sent event group=0 id=333 data=0", 1, 1}}},
        {"already running when subscribing", L"fsx.exe", L"--sim 1", nullptr, false, 0, {}, 1, {one_subscription}},
        // Sim = 1 once both subscriptions are there, so that it comes under each.
        {"OnOpened twice: two subscriptions, one add-on",
         L"prepar3d.exe",
         L"--opened-count 2 --script \"wait-subscriptions 2; sim 1\"",
         nullptr,
         false,
         0,
         {},
         1,
         {{"subscribe id=333 name=Sim", 2, 2}}},
        {"Open blocks for a second",
         L"prepar3d.exe",
         L"--open-delay-ms 1000 --sim 1",
         nullptr,
         false,
         0,
         {},
         1,
         {one_open, one_subscription}},
    };
    // The start signal once the launcher waits for it.
    cases[0].go_after_line = L"Sim = 0 (";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(c);
    }
}

TEST_F(LauncherEndToEnd, EventsOtherThanTheStartSignalAreIgnored)
{
    e2e_case cases[] = {
        {"ignored events, then the start signal in any group",
         L"prepar3d.exe",
         L"--script \"wait-subscribed; event 0 333 0; event 0 334 1; event 0 333 2; event 77 333 1\"",
         nullptr,
         false,
         0,
         {},
         1,
         {{"sent event group=77 id=333 data=1", 1, 1}}},
        {"10,000 ignored events, then the start signal",
         L"prepar3d.exe",
         L"--script \"wait-subscribed; flood 10000; sim 1\"",
         nullptr,
         false,
         0,
         {},
         1,
         {one_subscription}},
    };
    // Which event started the add-on: the last, not one of those before it.
    cases[0].started_by = L"Sim = 1 (group 77, id 333, data 1): the simulation runs";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(c);
    }
}

TEST_F(LauncherEndToEnd, SubscriptionRefusedShowsTheErrorAndKeepsWaiting)
{
    run({"subscription refused",
         L"prepar3d.exe",
         L"--subscribe-error \"Subscriptions are closed\"",
         subscribed,
         true,
         0,
         {{box_icon::error, L"Subscriptions are closed."}},
         0,
         {one_subscription}});
}

TEST_F(LauncherEndToEnd, MissingAddOnEndsSilently)
{
    e2e_case c{"ORVA.exe missing", L"prepar3d.exe", L"--sim 1", nullptr, false, 0, {}, 0, {one_subscription}};
    c.with_addon = false;
    run(c);
}

TEST_F(LauncherEndToEnd, FolderWithSpacesAndNonAnsiLettersNeverStartsADecoy)
{
    e2e_case c{
        "spaces and non-ANSI letters", L"prepar3d.exe", L"--sim 1", nullptr, false, 0, {}, 1, {one_subscription}};
    // An unquoted command line would make Windows try "...\Sim.exe" first.
    c.launcher_folder = L"Sim Tools\\Add On \u03A9\u03BB\u00E9";
    c.decoy = true;
    run(c);
}

TEST_F(LauncherEndToEnd, TwoLaunchersWithOneSimulatorBothStartTheAddOn)
{
    e2e_case c{"two launchers",
               L"prepar3d.exe",
               L"--script \"wait-subscribed; wait 1500; sim 1\"",
               nullptr,
               false,
               0,
               {},
               1,
               {{"subscribe id=333 name=Sim", 2, 2}}};
    c.launchers = 2;
    run(c);
}

// The simulator starts both an exe.xml and an add-on.xml entry of one folder: both launchers
// connect and wait; when the start signal reaches both, one starts ORVA and the other finds it
// running. ORVA stays a while, as the real one does, so that the other's look finds it.
TEST_F(LauncherEndToEnd, TwoLaunchersOfOneFolderStartTheAddOnOnce)
{
    e2e_case c{"two launchers, one folder",
               L"prepar3d.exe",
               L"--script \"wait-subscribed; wait-go {go}; sim 1\"",
               nullptr,
               false,
               0,
               {},
               1,
               {{"subscribe id=333 name=Sim", 2, 2}}};
    c.launchers = 2;
    c.one_folder = true;
    c.go_when_all_subscribed = true;
    const scoped_environment_variable stay(L"ORVA_STAY_S", L"10");
    run(c);
}

TEST_F(LauncherEndToEnd, AnAddOnRunningFromTheLaunchersFolderIsNotStartedAgain)
{
    struct running_case {
        const char* name;
        running_addon where;
        size_t addon_starts; // by the stand-in add-on, which records each start
    };
    const running_case cases[] = {
        {"from the launcher's folder: not started again", running_addon::in_launcher_folder, 0},
        {"from another folder: ours still starts", running_addon::elsewhere, 1},
    };
    for (const auto& r : cases) {
        SCOPED_TRACE(r.name);
        // Exit code 0 within the wait shows the launcher took the start signal and ended as usual.
        e2e_case c{r.name, L"prepar3d.exe", L"--sim 1", nullptr, false, 0, {}, r.addon_starts, {one_subscription}};
        c.addon_running = r.where;
        run(c);
    }
}

// When the simulator told `simulator`'s client had gone (its connection closed), or 0.
long long client_gone_us(const stand_in_simulator& simulator)
{
    const std::string gone = "client gone t_us=";
    for (const auto& line : simulator.log_lines()) {
        if (line.compare(0, gone.size(), gone) == 0)
            return std::stoll(line.substr(gone.size()));
    }
    return 0;
}

// ORVA's start has the machine first: the launcher lets go of the connection (and ends) only once
// ORVA is ready for input. An ORVA that never gets there costs the launcher its wait, not its end.
// The add-on's readiness is held back where the launcher's release would otherwise win: half a
// second after its process was created (a launcher that did not wait would have let go by then),
// and for ever with a window of its own (a program without a message queue is let go at once, and
// would show no wait).
TEST_F(LauncherEndToEnd, LetsGoOfTheConnectionOnlyOnceTheAddOnIsReady)
{
    for (const bool never_ready : {false, true}) {
        SCOPED_TRACE(never_ready ? "an add-on with a window that never takes input" : "an add-on ready after 0.5 s");
        temp_folder world(L"ready");
        stand_in_simulator simulator(world.path(), L"prepar3d.exe", L"--sim 1");
        ASSERT_TRUE(simulator.wait_until_serving()) << "the stand-in simulator did not start serving";
        const launcher_install install(world / L"Launcher");
        auto launcher = [&] {
            const scoped_environment_variable never(L"ORVA_NEVER_READY", never_ready ? L"1" : L"");
            const scoped_environment_variable after(L"ORVA_READY_AFTER_MS", never_ready ? L"" : L"500");
            const scoped_environment_variable stay(L"ORVA_STAY_S", never_ready ? L"60" : L"");
            return install.start();
        }();
        EXPECT_EQ(launcher.wait(30s), std::optional<DWORD>(0));
        launcher.end();
        // A ready add-on writes its record once ready and ends; one that never is writes it at once and stays.
        auto starts = never_ready ? std::vector<addon_start>{} : addon_starts_after_end(install, {launcher.id()});
        if (never_ready)
            eventually([&] { return !(starts = install.addon_starts()).empty(); }, 30s);
        ASSERT_EQ(starts.size(), 1u);
        const auto& start = starts.front();
        ASSERT_TRUE(eventually([&] { return client_gone_us(simulator) != 0; }, 10s)) << simulator_log_text(simulator);
        const long long gone_us = client_gone_us(simulator);
        // The launcher's wait began after the add-on's creation, so it lasts at least until then plus
        // its bound (a few milliseconds off for the two clocks' reading). An add-on whose own start
        // took longer than that (under emulation) is let go at the bound, as the launcher promises.
        const long long bound_passed_us = std::stoll(start.at("created_us")) + (orva::addon_ready_wait_ms - 20) * 1000LL;
        if (!never_ready) {
            ASSERT_EQ(start.count("ready_us"), 1u);
            EXPECT_GT(gone_us, std::min(std::stoll(start.at("ready_us")), bound_passed_us))
                << "the launcher let go of the connection before ORVA was ready for input";
            continue;
        }
        EXPECT_GE(gone_us, bound_passed_us)
            << "the launcher let go of the connection before its wait for ORVA had passed";
        // Still running: the launcher did not wait for it to end either.
        const orva::unique_kernel_handle addon(
            ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(std::stoul(start.at("pid")))));
        ASSERT_TRUE(addon) << "ORVA.exe ended before the launcher";
        ::TerminateProcess(addon.get(), 0);
        ::WaitForSingleObject(addon.get(), 30000);
    }
}

} // namespace
