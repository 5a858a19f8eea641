#include "launcher/launcher_logic.h"
#include "platform/basics/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using orva::launcher_logic;

// Records every effect in order, so a test reads like the launcher's timeline.
struct fake_ports : orva::launcher_ports {
    std::deque<int> simulator_answers; // one per look: 1 runs, 0 none, -1 unreadable; the last one repeats
    std::deque<int> open_results;      // 1 true, 0 false, -1 raises
    bool subscribe_raises = false;
    bool addon_missing = false;
    bool addon_elevated = false;       // asks for administrator rights
    bool shell_declined = false;       // the user says no to the consent prompt
    std::function<void()> during_open; // what a control that pumps messages lets run inside Open
    orva::folder_claim claim = orva::folder_claim::taken;
    std::deque<orva::folder_claim> later_claims; // one per later try, after `claim`
    orva::running_addon running{L"C:\\Add On\\ORVA.exe", {}, {}};
    bool checks_raise = false; // the claim and the running check fail with an exception
    std::vector<std::string> log;
    std::vector<std::string> traced;

    orva::simulator_check find_simulator() override
    {
        const int answer = simulator_answers.front();
        if (simulator_answers.size() > 1)
            simulator_answers.pop_front();
        orva::simulator_check check;
        check.readable = answer >= 0;
        if (answer > 0)
            check.found = orva::found_simulator{L"Prepar3D.exe", 4242};
        if (answer < 0)
            check.failure = L"Not enough memory resources are available to process this command.";
        return check;
    }
    void show_message(const std::wstring& text) override { log.push_back("message:" + narrow(text)); }
    void request_end() override { log.push_back("end"); }
    bool open_connection() override
    {
        log.push_back("open");
        const int result = open_results.empty() ? 1 : open_results.front();
        if (open_results.size() > 1)
            open_results.pop_front();
        if (during_open)
            during_open();
        if (result < 0)
            throw orva::error(L"Open failed");
        return result == 1;
    }
    bool subscribe_to_sim() override
    {
        log.push_back("subscribe");
        if (subscribe_raises)
            throw orva::error(L"refused");
        return true;
    }
    void arm_watchdog() override { log.push_back("arm"); }
    void report_error(std::exception_ptr e) override { log.push_back("error:" + narrow(orva::describe_exception(e))); }
    orva::addon_start_result start_addon() override
    {
        log.push_back("start");
        auto start = addon_start();
        if (addon_missing) {
            start.failure = L"File not found.";
        } else if (addon_elevated) {
            start.failure = L"The requested operation requires elevation.";
            start.needs_elevation = true;
        } else {
            start.started = true;
            start.process_id = 777;
        }
        return start;
    }
    void wait_for_addon_ready() override { log.push_back("ready"); }
    orva::addon_start_result start_addon_through_shell() override
    {
        log.push_back("shell");
        auto start = addon_start();
        start.through_shell = true;
        if (shell_declined)
            start.failure = L"The operation was canceled by the user.";
        else
            start.started = true; // the shell gave no process
        return start;
    }
    void release_folder() override { log.push_back("release"); }
    void let_go() override { log.push_back("let go"); }
    orva::folder_claim_result claim_folder() override
    {
        log.push_back("claim");
        if (checks_raise)
            throw orva::error(L"Out of memory.");
        orva::folder_claim_result result;
        result.outcome = claim;
        if (claim == orva::folder_claim::unknown)
            result.failure = L"The system cannot find the path specified.";
        if (claim == orva::folder_claim::denied)
            result.failure = L"Access is denied.";
        if (!later_claims.empty()) {
            claim = later_claims.front();
            later_claims.pop_front();
        }
        return result;
    }
    orva::running_addon find_running_addon() override
    {
        log.push_back("look");
        if (checks_raise)
            throw orva::error(L"Out of memory.");
        return running;
    }
    void trace(const std::wstring& line) override { traced.push_back(narrow(line)); }
    void keep_last_step(std::function<void()> step) override { last_step = std::move(step); }
    std::function<void()> last_step; // what the end's guard would take if it cut the teardown short

    // A start of the add-on, not started until the fake says so.
    static orva::addon_start_result addon_start()
    {
        orva::addon_start_result start;
        start.path = L"C:\\Add On\\ORVA.exe";
        return start;
    }

    static std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
};

using log_t = std::vector<std::string>;

const std::string busy_line =
    "another launcher of this folder holds its claim (it is starting the add-on, or waits for the user's answer to "
    "the administrator-rights prompt); trying again each second";

// Nothing is claimed at start: a launcher that only waits, or whose box waits for the user,
// keeps no other launcher of its folder from doing the job.
TEST(LauncherStart, ChecksOpensAndArmsInEveryCase)
{
    struct start_case {
        const char* name;
        int simulator;
        int open_result;
        log_t expected;
    };
    const start_case cases[] = {
        {"simulator running", 1, 1, {"open", "arm"}},
        {"no simulator: box, end, still Open and arm, nothing claimed",
         0,
         0,
         {"message:P3D/FSX process not found. Application can not run.", "end", "open", "arm"}},
        {"process list unreadable: goes on as if a simulator ran", -1, 1, {"open", "arm"}},
        {"Open raises: the error box, watchdog still armed", 1, -1, {"open", "error:Open failed", "arm"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_ports ports;
        ports.simulator_answers = {c.simulator};
        ports.open_results = {c.open_result};
        launcher_logic logic(ports);
        logic.form_created();
        EXPECT_EQ(ports.log, c.expected);
    }
}

TEST(LauncherWatchdog, EndsWhenTheSimulatorGoesAndRetriesARefusedOpen)
{
    struct tick_case {
        const char* name;
        std::deque<int> open_results;
        bool opened_event;
        log_t expected_after_start;
    };
    const tick_case cases[] = {
        {"accepted: no retry", {1}, false, {"tick", "tick", "end"}},
        {"refused twice then accepted: retries until accepted", {0, 0, 1}, false, {"tick", "open", "tick", "open", "end"}},
        {"refused, then OnOpened: no retry", {0}, true, {"subscribe", "tick", "tick", "end"}},
        {"raised: no retry", {-1}, false, {"tick", "tick", "end"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_ports ports;
        ports.simulator_answers = {true, true, true, false};
        ports.open_results = c.open_results;
        launcher_logic logic(ports);
        logic.form_created();
        ports.log.clear();
        if (c.opened_event)
            logic.connection_opened(L"Sim");
        for (int i = 0; i < 3; ++i) {
            if (i < 2)
                ports.log.push_back("tick");
            logic.watchdog_tick();
        }
        EXPECT_EQ(ports.log, c.expected_after_start);
    }
}

// A control that pumps messages inside Open lets the watchdog tick there; the tick must not
// start a second Open inside the first (the control would lose its connection state).
TEST(LauncherWatchdog, ATickInsideARunningOpenStartsNoSecondOpen)
{
    fake_ports ports;
    ports.simulator_answers = {true};
    ports.open_results = {0};
    launcher_logic logic(ports);
    logic.form_created();
    ports.during_open = [&] {
        ports.log.push_back("tick inside");
        logic.watchdog_tick();
    };
    ports.log.clear();
    logic.watchdog_tick();
    logic.watchdog_tick();
    EXPECT_EQ(ports.log, (log_t{"open", "tick inside", "open", "tick inside"}));
}

TEST(LauncherEvents, OnlySimRunningUnderOurIdStartsTheAddOn)
{
    struct event_case {
        long group, id, data;
        bool starts;
    };
    const event_case cases[] = {
        {0, 333, 1, true},  {7, 333, 1, true},  {-1, 333, 1, true},  {0, 333, 0, false},
        {0, 334, 1, false}, {0, 333, 2, false}, {0, -333, 1, false}, {333, 1, 333, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.group << "/" << c.id << "/" << c.data);
        fake_ports ports;
        ports.simulator_answers = {true};
        launcher_logic logic(ports);
        logic.simulator_event(c.group, c.id, c.data);
        EXPECT_EQ(ports.log, (c.starts ? log_t{"claim", "look", "start", "release", "ready", "end"} : log_t{}));
    }
}

TEST(LauncherEvents, ASecondQueuedStartSignalStartsNothingMore)
{
    fake_ports ports;
    ports.simulator_answers = {true};
    launcher_logic logic(ports);
    logic.simulator_event(0, 333, 1);
    logic.simulator_event(0, 333, 1);
    EXPECT_EQ(ports.log, (log_t{"claim", "look", "start", "release", "ready", "end"}));
}

// The same ORVA.exe must not run twice; one of the same name elsewhere, or one whose path
// cannot be told, does not stop the start. A check that fails must not cost the user ORVA.
TEST(LauncherEvents, AnAddOnThatAlreadyRunsFromThisFolderIsNotStartedAgain)
{
    struct running_case {
        const char* name;
        std::vector<unsigned long> same_path, unreadable;
        bool raises;
        log_t expected_log;
        log_t expected_trace;
    };
    const std::string sim1 = "Sim = 1 (group 0, id 333, data 1): the simulation runs";
    const std::string started = "add-on started: C:\\Add On\\ORVA.exe (process 777)";
    const running_case cases[] = {
        {"none runs",
         {},
         {},
         false,
         {"claim", "look", "start", "release", "ready", "end"},
         {sim1, started, "ending: the add-on was started"}},
        {"runs from this folder",
         {31},
         {},
         false,
         {"claim", "look", "release", "end"},
         {sim1, "the add-on already runs: C:\\Add On\\ORVA.exe (process 31); not started again",
          "ending: the add-on already runs"}},
        {"one unreadable, one from this folder",
         {31},
         {9},
         false,
         {"claim", "look", "release", "end"},
         {sim1, "an ORVA.exe runs whose path cannot be read (process 9): counted as another folder's",
          "the add-on already runs: C:\\Add On\\ORVA.exe (process 31); not started again",
          "ending: the add-on already runs"}},
        {"only unreadable ones",
         {},
         {9, 10},
         false,
         {"claim", "look", "start", "release", "ready", "end"},
         {sim1, "an ORVA.exe runs whose path cannot be read (process 9): counted as another folder's",
          "an ORVA.exe runs whose path cannot be read (process 10): counted as another folder's", started,
          "ending: the add-on was started"}},
        {"the check fails",
         {},
         {},
         true,
         {"claim", "look", "start", "ready", "end"},
         {sim1, "could not tell whether another launcher of this folder is starting the add-on: Out of memory.; going on",
          "could not tell whether the add-on already runs: Out of memory.; starting it", started,
          "ending: the add-on was started"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_ports ports;
        ports.simulator_answers = {true};
        ports.running.same_path = c.same_path;
        ports.running.unreadable = c.unreadable;
        ports.checks_raise = c.raises;
        launcher_logic logic(ports);
        logic.simulator_event(0, 333, 1);
        logic.simulator_event(0, 333, 1); // a queued second signal looks no second time
        EXPECT_EQ(ports.log, c.expected_log);
        EXPECT_EQ(ports.traced, c.expected_trace);
    }
}

// The check for a running ORVA and its start are one step for the folder: the claim is taken
// around them, and let go right after. A launcher that finds the claim busy (another one of the
// folder is starting ORVA right now) neither looks nor starts, and keeps its session; one that
// cannot use the claim goes on without it rather than leave the user with no ORVA.
TEST(LauncherFolder, TheCheckAndTheStartAreOneStepForTheFolder)
{
    struct claim_case {
        const char* name;
        orva::folder_claim claim;
        log_t expected_log;
        log_t expected_trace;
    };
    const std::string sim1 = "Sim = 1 (group 0, id 333, data 1): the simulation runs";
    const std::string started = "add-on started: C:\\Add On\\ORVA.exe (process 777)";
    const claim_case cases[] = {
        {"taken: looks, starts, lets go",
         orva::folder_claim::taken,
         {"claim", "look", "start", "release", "ready", "end"},
         {sim1, started, "ending: the add-on was started"}},
        {"busy: another launcher of the folder is starting it", orva::folder_claim::busy, {"claim"}, {sim1, busy_line}},
        {"denied: another user's claim; looks and starts, nothing to let go",
         orva::folder_claim::denied,
         {"claim", "look", "start", "ready", "end"},
         {sim1,
          "the folder's claim is denied to this launcher (made by a launcher of another user, or by an older version "
          "running as administrator): Access is denied.; going on without it",
          started, "ending: the add-on was started"}},
        {"unknown: looks and starts, nothing to let go",
         orva::folder_claim::unknown,
         {"claim", "look", "start", "ready", "end"},
         {sim1,
          "could not tell whether another launcher of this folder is starting the add-on: The system cannot find "
          "the path specified.; going on",
          started, "ending: the add-on was started"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_ports ports;
        ports.simulator_answers = {true};
        ports.claim = c.claim;
        launcher_logic logic(ports);
        logic.simulator_event(0, 333, 1);
        EXPECT_EQ(ports.log, c.expected_log);
        EXPECT_EQ(ports.traced, c.expected_trace);
    }
}

// A launcher whose session is dead (its simulator lingers after a crash, its Open failed, its
// subscription was refused, its control never delivers) holds nothing while it waits: the
// folder is claimed only at the start signal.
TEST(LauncherFolder, NothingIsClaimedWhileTheLauncherWaits)
{
    struct wait_case {
        const char* name;
        int simulator; // at start and on every tick
        std::deque<int> open_results;
        bool subscribe_raises;
    };
    const wait_case cases[] = {
        {"connected, no start signal", 1, {1}, false},       {"Open raises", 1, {-1}, false},
        {"Open refused on every try", 1, {0}, false},        {"subscription refused", 1, {1}, true},
        {"the process list cannot be read", -1, {1}, false}, {"no simulator: the box", 0, {0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_ports ports;
        ports.simulator_answers = {c.simulator};
        ports.open_results = c.open_results;
        ports.subscribe_raises = c.subscribe_raises;
        launcher_logic logic(ports);
        logic.form_created();
        if (c.subscribe_raises) {
            EXPECT_THROW(logic.connection_opened(L"Sim"), orva::error);
        }
        for (int i = 0; i < 5; ++i)
            logic.watchdog_tick();
        logic.simulator_event(0, 333, 0);
        logic.ending();
        EXPECT_EQ(std::count(ports.log.begin(), ports.log.end(), "claim"), 0);
    }
}

// The consent prompt may wait, minimised, for minutes, and the shell call with it: the control
// and the connection must be let go then, and no call of the control may be on the stack. The
// shell is asked after the end's teardown, whatever the user answers. Until it returns the
// folder's claim stays: its add-on counts as being started, and a second launcher of the folder
// that gets the start signal meanwhile does not ask again.
TEST(LauncherAddOn, AsksTheShellOnlyOnceEverythingIsLetGo)
{
    struct shell_case {
        const char* name;
        bool declined;
        std::string last_line;
    };
    const shell_case cases[] = {
        {"the user agrees", false, "add-on started through the shell: C:\\Add On\\ORVA.exe (process unknown)"},
        {"the user declines", true,
         "the add-on could not be started through the shell: C:\\Add On\\ORVA.exe: The operation was canceled by "
         "the user."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_ports ports;
        ports.simulator_answers = {true};
        ports.addon_elevated = true;
        ports.shell_declined = c.declined;
        launcher_logic logic(ports);
        logic.form_created();
        logic.connection_opened(L"Sim");
        logic.simulator_event(0, 333, 1);
        EXPECT_EQ(ports.log, (log_t{"open", "arm", "subscribe", "claim", "look", "start", "end"}))
            << "the shell is not asked while the control's call is on the stack, nor the claim let go";
        logic.watchdog_tick(); // a tick still queued before the end asks nothing more
        logic.simulator_event(0, 333, 1);
        ports.log.clear();
        logic.ending();
        EXPECT_EQ(ports.log, (log_t{"let go", "shell", "release"}));
        EXPECT_EQ(ports.traced.back(), c.last_line);
        ports.log.clear();
        logic.ending();
        EXPECT_TRUE(ports.log.empty()) << "the shell is asked once";
    }
}

// A control whose Close never returns: the end's guard cuts the teardown short and takes the step
// the logic left it, so the shell is still asked, with nothing let go (the control is still in its
// call) and the claim held until the process ends. An add-on started at once leaves no such step.
TEST(LauncherAddOn, TheShellIsStillAskedWhenTheTeardownIsCutShort)
{
    for (const bool elevated : {true, false}) {
        SCOPED_TRACE(elevated ? "asks for administrator rights" : "started at once");
        fake_ports ports;
        ports.simulator_answers = {true};
        ports.addon_elevated = elevated;
        launcher_logic logic(ports);
        logic.simulator_event(0, 333, 1);
        if (!elevated) {
            EXPECT_FALSE(ports.last_step) << "a step was left for an add-on already started";
            continue;
        }
        ASSERT_TRUE(ports.last_step) << "nothing would ask the shell once the teardown is cut short";
        ports.log.clear();
        ports.last_step();
        EXPECT_EQ(ports.log, log_t{"shell"});
        EXPECT_EQ(ports.traced.back(), "add-on started through the shell: C:\\Add On\\ORVA.exe (process unknown)");
    }
}

// While another launcher of the folder holds the claim (it starts ORVA, or waits in the shell's
// consent prompt for minutes), a launcher that got the start signal keeps its session and tries
// again on each watchdog tick, with no bound: once the claim is free it does what the holder left
// to do, and only its simulator's end ends it sooner.
TEST(LauncherFolder, ABusyClaimIsTriedAgainOnEachTickUntilItIsFreeOrTheSimulatorHasGone)
{
    const std::string free_again = "the folder's claim is free again, after 3 busy tries";
    const std::string ignored = "1 event ignored since the last line (the last: group 0, id 333, data 1)";
    struct busy_case {
        const char* name;
        std::deque<int> simulator; // at each tick
        std::vector<unsigned long> running;
        bool elevated;
        log_t expected_log;
        log_t expected_trace;
    };
    const auto busy = orva::folder_claim::busy;
    const busy_case cases[] = {
        {"freed, none runs: starts it",
         {1},
         {},
         false,
         {"claim", "claim", "claim", "claim", "look", "start", "release", "ready", "end"},
         {busy_line, ignored, free_again, "add-on started: C:\\Add On\\ORVA.exe (process 777)",
          "ending: the add-on was started"}},
        {"freed, the holder started it: ends as after a start",
         {1},
         {31},
         false,
         {"claim", "claim", "claim", "claim", "look", "release", "end"},
         {busy_line, ignored, free_again, "the add-on already runs: C:\\Add On\\ORVA.exe (process 31); not started again",
          "ending: the add-on already runs"}},
        {"freed, the user declined the holder's prompt: asks again",
         {1},
         {},
         true,
         {"claim", "claim", "claim", "claim", "look", "start", "end"},
         {busy_line, ignored, free_again,
          "the add-on asks for administrator rights (ERROR_ELEVATION_REQUIRED): letting go of the control and the "
          "connection, then asking the shell, so that Windows asks the user",
          "ending: the add-on asks for administrator rights"}},
        {"the simulator goes while busy",
         {1, 1, 0},
         {},
         false,
         {"claim", "claim", "claim", "end"},
         {busy_line, ignored, "ending: the simulator has gone"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_ports ports;
        ports.simulator_answers = c.simulator;
        ports.claim = busy;
        ports.later_claims = {busy, busy, orva::folder_claim::taken};
        ports.running.same_path = c.running;
        ports.addon_elevated = c.elevated;
        launcher_logic logic(ports);
        logic.simulator_event(0, 333, 1);
        logic.simulator_event(0, 333, 1);         // a second signal while busy tries nothing more
        ports.traced.erase(ports.traced.begin()); // Sim = 1
        for (int i = 0; i < 5 && std::count(ports.log.begin(), ports.log.end(), "end") == 0; ++i)
            logic.watchdog_tick();
        EXPECT_EQ(ports.log, c.expected_log);
        EXPECT_EQ(ports.traced, c.expected_trace);
    }
}

// A snapshot of the process list fails for a moment under memory pressure (a simulator loading
// its scenery): that is no simulator that has gone. Only a list that was read and shows none
// ends the launcher, or a list that cannot be read thirty times in a row.
TEST(LauncherWatchdog, AnUnreadableProcessListIsNotAGoneSimulator)
{
    const auto repeated = [](int answer, int times) { return std::deque<int>(static_cast<size_t>(times), answer); };
    const auto joined = [](std::initializer_list<std::deque<int>> parts) {
        std::deque<int> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const int limit = 30; // about thirty seconds of ticks
    struct list_case {
        const char* name;
        std::deque<int> answers; // the first at start, then one per tick
        int ends_at_tick;        // 0: still running after all of them
        std::string reason;
    };
    const list_case cases[] = {
        {"gone at once", {1, 0}, 1, "ending: the simulator has gone"},
        {"one failure, then the simulator runs", joined({{1, -1}, repeated(1, 100)}), 0, ""},
        {"failures up to one short of the limit, then none runs", joined({{1}, repeated(-1, limit - 1), {0}}), limit,
         "ending: the simulator has gone"},
        {"failures to the limit", joined({{1}, repeated(-1, limit)}), limit,
         "ending: the process list could not be read for too long"},
        {"a readable list between failures starts the count anew",
         joined({{1}, repeated(-1, limit - 1), {1}, repeated(-1, limit - 1), repeated(1, 10)}), 0, ""},
        {"unreadable at start: goes on, and the watchdog decides", joined({repeated(-1, 3), {0}}), 3,
         "ending: the simulator has gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_ports ports;
        ports.simulator_answers = c.answers;
        launcher_logic logic(ports);
        logic.form_created();
        const auto end_count = [&] { return std::count(ports.log.begin(), ports.log.end(), "end"); };
        ASSERT_EQ(end_count(), 0);
        int ended_at = 0;
        for (int tick = 1; tick <= static_cast<int>(c.answers.size()) + 5 && ended_at == 0; ++tick) {
            logic.watchdog_tick();
            if (end_count() > 0)
                ended_at = tick;
        }
        EXPECT_EQ(ended_at, c.ends_at_tick);
        if (ended_at != 0) {
            EXPECT_EQ(ports.traced.back(), c.reason);
        }
    }
}

TEST(LauncherEvents, EverySubscriptionIsMadeAndItsErrorsReachTheCaller)
{
    fake_ports ports;
    ports.simulator_answers = {true};
    launcher_logic logic(ports);
    logic.connection_opened(L"Sim");
    logic.connection_opened(L"Sim");
    EXPECT_EQ(ports.log, (log_t{"subscribe", "subscribe"}));

    ports.subscribe_raises = true; // the event dispatch shows it; the launcher keeps waiting
    EXPECT_THROW(logic.connection_opened(L"Sim"), orva::error);
    logic.watchdog_tick();
    EXPECT_EQ(ports.log.back(), "subscribe");
}

// The trace a supporter reads: one line per decision, in order, none for a quiet tick, and a
// flood of events summarised instead of repeated.
TEST(LauncherTrace, OneLinePerDecision)
{
    using step = std::function<void(launcher_logic&, fake_ports&)>;
    const step start = [](launcher_logic& l, fake_ports&) { l.form_created(); };
    const step tick = [](launcher_logic& l, fake_ports&) { l.watchdog_tick(); };
    const step opened = [](launcher_logic& l, fake_ports&) { l.connection_opened(L"Stand-in"); };
    const auto event = [](long id, long data) {
        return step([=](launcher_logic& l, fake_ports&) { l.simulator_event(5, id, data); });
    };
    const step flood = [](launcher_logic& l, fake_ports&) {
        for (int i = 0; i < 1000; ++i)
            l.simulator_event(0, i % 2 ? 333 : 334, i % 2 ? 0 : 1);
    };
    const step end = [](launcher_logic& l, fake_ports&) { l.ending(); };
    const std::string found = "simulator found: Prepar3D.exe (process 4242)";
    const std::string opened_line = "OnOpened: connected to \"Stand-in\"";
    const std::string subscribed = "SubscribeSystemEvent(333, \"Sim\") returned true";
    const std::string open_true = "Open(\"2\", 0) returned true";

    struct trace_case {
        const char* name;
        std::deque<int> simulator;
        std::deque<int> open_results;
        bool addon_missing;
        std::vector<step> steps;
        log_t expected;
        bool addon_elevated = false;
    };
    const trace_case cases[] = {
        {"add-on started after a quiet wait",
         {true},
         {1},
         false,
         {start, tick, opened, event(333, 0), tick, event(333, 0), event(333, 1), end},
         {found, open_true, opened_line, subscribed, "Sim = 0 (group 5, id 333, data 0): waiting for Sim = 1",
          "1 event ignored since the last line (the last: group 5, id 333, data 0)",
          "Sim = 1 (group 5, id 333, data 1): the simulation runs",
          "add-on started: C:\\Add On\\ORVA.exe (process 777)", "ending: the add-on was started"}},
        {"no simulator at start",
         {false},
         {0},
         false,
         {start},
         {"no simulator found (no fsx.exe or prepar3d.exe runs)", "ending: no simulator at start",
          "Open(\"2\", 0) returned false; the simulator takes no clients yet, trying again each second"}},
        {"refused, retried, then the simulator goes",
         {true, true, false},
         {0, 1},
         false,
         {start, tick, tick},
         {found, "Open(\"2\", 0) returned false; the simulator takes no clients yet, trying again each second",
          "retry on the watchdog tick: Open(\"2\", 0) returned true", "ending: the simulator has gone"}},
        {"ORVA.exe missing",
         {true},
         {1},
         true,
         {start, opened, event(333, 1)},
         {found, open_true, opened_line, subscribed, "Sim = 1 (group 5, id 333, data 1): the simulation runs",
          "the add-on could not be started: C:\\Add On\\ORVA.exe: File not found.",
          "ending: the simulation runs, but the add-on could not be started"}},
        {"ORVA.exe asks for administrator rights",
         {true},
         {1},
         false,
         {start, opened, event(333, 1), end},
         {found, open_true, opened_line, subscribed, "Sim = 1 (group 5, id 333, data 1): the simulation runs",
          "the add-on asks for administrator rights (ERROR_ELEVATION_REQUIRED): letting go of the control and "
          "the connection, then asking the shell, so that Windows asks the user",
          "ending: the add-on asks for administrator rights",
          "let go of the control and the connection; asking the shell, while this folder's add-on counts as being "
          "started",
          "add-on started through the shell: C:\\Add On\\ORVA.exe (process unknown)"},
         true},
        {"the process list cannot be read for a moment",
         {1, -1, -1, 1, 0},
         {1},
         false,
         {start, tick, tick, tick, tick},
         {found, open_true,
          "the process list could not be read (1 of 30 in a row): Not enough memory resources are available to "
          "process this command.",
          "the process list could not be read (2 of 30 in a row): Not enough memory resources are available to "
          "process this command.",
          "the process list can be read again", "ending: the simulator has gone"}},
        {"Open raises", {true}, {-1}, false, {start}, {found, "Open(\"2\", 0) failed: Open failed"}},
        {"a flood is one line, flushed by the next line",
         {true},
         {1},
         false,
         {start, opened, flood, tick, flood, event(333, 1)},
         {found, open_true, opened_line, subscribed,
          "1 event ignored since the last line (the last: group 0, id 334, data 1)",
          "Sim = 0 (group 0, id 333, data 0): waiting for Sim = 1",
          "1998 events ignored since the last line (the last: group 0, id 333, data 0)",
          "Sim = 1 (group 5, id 333, data 1): the simulation runs",
          "add-on started: C:\\Add On\\ORVA.exe (process 777)", "ending: the add-on was started"}},
        {"events left over at the end are flushed",
         {true},
         {1},
         false,
         {start, opened, event(333, 0), event(334, 1), event(333, 1), event(333, 1), end},
         {found, open_true, opened_line, subscribed, "Sim = 0 (group 5, id 333, data 0): waiting for Sim = 1",
          "1 event ignored since the last line (the last: group 5, id 334, data 1)",
          "Sim = 1 (group 5, id 333, data 1): the simulation runs", "add-on started: C:\\Add On\\ORVA.exe (process 777)",
          "ending: the add-on was started", "1 event ignored since the last line (the last: group 5, id 333, data 1)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_ports ports;
        ports.simulator_answers = c.simulator;
        ports.open_results = c.open_results;
        ports.addon_missing = c.addon_missing;
        ports.addon_elevated = c.addon_elevated;
        launcher_logic logic(ports);
        for (const auto& s : c.steps)
            s(logic, ports);
        EXPECT_EQ(ports.traced, c.expected);
    }
}

TEST(LauncherTrace, ARefusedSubscriptionIsTracedWithItsText)
{
    fake_ports ports;
    ports.simulator_answers = {true};
    ports.subscribe_raises = true;
    launcher_logic logic(ports);
    EXPECT_THROW(logic.connection_opened(L"Sim"), orva::error);
    EXPECT_EQ(ports.traced,
              (log_t{"OnOpened: connected to \"Sim\"", "SubscribeSystemEvent(333, \"Sim\") failed: refused"}));
}

} // namespace
