// The real launcher's trace, read the way a debug-output viewer reads it (the shared buffer
// and its two events), for each of the launcher's ends.
#include "platform/basics/error.h"
#include "platform/basics/text.h"
#include "stand_ins/protocol/messages.h"
#include "tests/e2e/listened_suite.h"
#include "tests/support/box_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orva::test;

// Begins the lines the tests compare: fill_in puts it before an expected line, and the waits use
// it to find a line. without_a_busy_claim spells the same text out in its literals, so a change
// here has to be made there too.
constexpr wchar_t prefix[] = L"ORVALauncher: ";
constexpr bool is_x86 = sizeof(void*) == 4;

// What a run's lines may name, filled in once the run is known.
struct run_facts {
    std::wstring folder; // the launcher's, with its final '\'
    DWORD simulator_pid = 0;
    std::wstring addon_pid;
};

// Filled in by position, so a case that sets a late field has to repeat the defaults before it.
// The case without a registered control, for example, names L"Add On" again only to reach its exit
// code of 1.
struct trace_case {
    const char* name;
    const wchar_t* simulator_exe; // nullptr: none runs
    std::wstring simulator_args;
    std::vector<std::wstring> expected; // {folder}, {sim}, {addon} and {arch} are filled in
    bool with_addon = true;
    // Needs a simulator_exe, since run() ends the simulator through the optional, and arguments
    // that leave Sim at 0, since run() first waits for that line.
    bool end_simulator_when_waiting = false;
    bool control_registered = true;
    const wchar_t* launcher_folder = L"Add On";
    DWORD exit_code = 0;
};

class LauncherTrace : public listened_suite {
protected:
    std::vector<std::wstring> run(const trace_case& c, run_facts& facts);
};

std::wstring fill_in(std::wstring line, const run_facts& facts)
{
    const std::pair<std::wstring, std::wstring> fields[] = {
        {L"{folder}", facts.folder},
        {L"{sim}", std::to_wstring(facts.simulator_pid)},
        {L"{addon}", facts.addon_pid},
        {L"{arch}", is_x86 ? L"x86" : L"x64"},
    };
    for (const auto& [name, value] : fields) {
        // The search goes on behind the inserted value, so a value that held its own field's name
        // would not be replaced again without end.
        for (auto at = line.find(name); at != std::wstring::npos; at = line.find(name, at + value.size()))
            line.replace(at, name.size(), value);
    }
    return prefix + line;
}

// Plays one case from the simulator's start to the launcher's end and returns the launcher's
// lines. It fills facts on the way, so they are complete only after it returns. Its checks are
// EXPECT, not ASSERT: an ASSERT cannot return from a function with a result, and leaving early
// would skip putting the registration back.
std::vector<std::wstring> LauncherTrace::run(const trace_case& c, run_facts& facts)
{
    // Declared first so that it is destroyed last, after the simulator and the launcher that were
    // given this folder.
    temp_folder world(L"trace");
    std::optional<stand_in_simulator> simulator;
    if (c.simulator_exe) {
        simulator.emplace(world.path(), c.simulator_exe, c.simulator_args);
        EXPECT_TRUE(simulator->wait_until_serving()) << "the stand-in simulator did not start serving";
        facts.simulator_pid = simulator->process().id();
    }
    if (!c.control_registered)
        control_->unregister();

    const launcher_install install(world / c.launcher_folder, c.with_addon);
    facts.folder = install.folder().wstring() + L"\\";
    auto launcher = install.start();
    const box_watcher boxes(launcher.id());
    if (c.end_simulator_when_waiting) {
        // The simulator may go only once the launcher has traced Sim = 0; if it ended sooner, the
        // expected lines up to that one might not all appear.
        EXPECT_TRUE(listener_->wait_for_line(launcher.id(), std::wstring(prefix) + L"Sim = 0", 60s));
        simulator->end();
    }
    EXPECT_EQ(launcher.wait(60s), c.exit_code);
    // The last line is written before the exit, but read by the listener's thread.
    EXPECT_TRUE(listener_->wait_for_line(launcher.id(), std::wstring(prefix) + L"exit code", 10s));
    // The add-on records its start a moment after the launcher has gone: read once it has ended.
    const bool addon_expected = std::any_of(c.expected.begin(), c.expected.end(), [](const std::wstring& line) {
        // The expected lines themselves tell whether a start is due: a case that names {addon}, as
        // the first does, must leave one record, and the one with ORVA.exe missing none.
        return line.find(L"{addon}") != std::wstring::npos;
    });
    const auto starts = addon_starts_after_end(install, {launcher.id()});
    EXPECT_EQ(starts.size(), addon_expected ? 1u : 0u) << "starts the add-on recorded itself";
    // The process id comes from the add-on's own record, so the launcher's text is compared with a
    // second source rather than with itself.
    if (!starts.empty())
        facts.addon_pid = orva::widen(starts.front().at("pid"));
    if (!c.control_registered) {
        // control_ is shared by the whole suite, so the registration is put back for the next
        // case. The old object is deleted first so that its destructor cannot run after the new
        // registration.
        delete control_;
        control_ = new registered_stand_in_control();
    }
    return listener_->lines_of(launcher.id());
}

void expect_lines(const std::vector<std::wstring>& lines, const trace_case& c, const run_facts& facts)
{
    std::vector<std::wstring> expected;
    for (const auto& line : c.expected)
        expected.push_back(fill_in(line, facts));
    EXPECT_EQ(lines, expected);
}

// Which of two launchers that get the start signal together looks first is the system's choice:
// the other may find the folder's claim busy, which it says, and then that it is free again.
std::vector<std::wstring> without_a_busy_claim(std::vector<std::wstring> lines)
{
    // Makes a starts-with test; a line shorter than the start simply compares unequal. The view is
    // captured by value but only points at the text, which has to outlive the predicate, as the
    // literals below do.
    const auto starting = [](std::wstring_view start) {
        return [start](const std::wstring& line) { return line.compare(0, start.size(), start) == 0; };
    };
    const auto busy = std::find_if(lines.begin(), lines.end(),
                                   starting(L"ORVALauncher: another launcher of this folder holds its claim"));
    if (busy == lines.end())
        return lines;
    // Erasing invalidates the iterators, so the second search starts over from the beginning. Only
    // one busy and free pair is taken out; a further one stays in and fails the comparison.
    lines.erase(busy);
    const auto free_again =
        std::find_if(lines.begin(), lines.end(), starting(L"ORVALauncher: the folder's claim is free again, after "));
    EXPECT_NE(free_again, lines.end()) << "a busy claim was not followed by a free one";
    // EXPECT_NE does not stop the function, and erasing end() would be undefined.
    if (free_again != lines.end())
        lines.erase(free_again);
    return lines;
}

const std::wstring started = L"started: version 2.0.2.25, {arch} build, folder {folder}";
const std::wstring open_true = L"Open(\"2\", 0) returned true";
const std::wstring opened = L"OnOpened: connected to \"Stand-in Simulator\"";
const std::wstring subscribed = L"SubscribeSystemEvent(333, \"Sim\") returned true";
const std::wstring waiting = L"Sim = 0 (group 0, id 333, data 0): waiting for Sim = 1";
const std::wstring runs = L"Sim = 1 (group 0, id 333, data 1): the simulation runs";

TEST_F(LauncherTrace, EachEndTellsWhy)
{
    // In the case without a simulator the Open line follows the "ending" line: the reason for the
    // end is traced first, and the attempt to connect after it.
    const trace_case cases[] = {
        {"add-on started",
         L"prepar3d.exe",
         L"--script \"wait-subscribed; sim 1\"",
         {started, L"simulator found: prepar3d.exe (process {sim})", open_true, opened, subscribed, waiting, runs,
          L"add-on started: {folder}ORVA.exe (process {addon})", L"ending: the add-on was started", L"exit code 0"}},
        {"no simulator at start",
         nullptr,
         L"",
         {started, L"no simulator found (no fsx.exe or prepar3d.exe runs)",
          L"message box: P3D/FSX process not found. Application can not run.", L"ending: no simulator at start",
          L"Open(\"2\", 0) returned false; the simulator takes no clients yet, trying again each second", L"exit code 0"}},
        {"simulator gone",
         L"fsx.exe",
         L"",
         {started, L"simulator found: fsx.exe (process {sim})", open_true, opened, subscribed, waiting,
          L"ending: the simulator has gone", L"exit code 0"},
         true,
         true},
        {"ORVA.exe missing",
         L"prepar3d.exe",
         L"--sim 1",
         {started, L"simulator found: prepar3d.exe (process {sim})", open_true, opened, subscribed, runs,
          L"the add-on could not be started: {folder}ORVA.exe: " + orva::win32_text(ERROR_FILE_NOT_FOUND),
          L"ending: the simulation runs, but the add-on could not be started", L"exit code 0"},
         false},
        {"control not registered",
         L"prepar3d.exe",
         L"",
         {started, L"error box: Class not registered.", L"exit code 1"},
         true,
         false,
         false,
         L"Add On",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_facts facts;
        const auto lines = run(c, facts);
        expect_lines(lines, c, facts);
    }
}

// A letter of the system's code page survives the buffer's 8-bit text.
TEST_F(LauncherTrace, AFolderWithANonAsciiLetterIsTracedWhole)
{
    const trace_case c{"folder with a non-ASCII letter",
                       L"prepar3d.exe",
                       L"--sim 1",
                       {started, L"simulator found: prepar3d.exe (process {sim})", open_true, opened, subscribed, runs,
                        L"add-on started: {folder}ORVA.exe (process {addon})", L"ending: the add-on was started",
                        L"exit code 0"},
                       true,
                       false,
                       true,
                       L"Add On \u00E9t\u00E9"};
    run_facts facts;
    const auto lines = run(c, facts);
    expect_lines(lines, c, facts);
}

TEST_F(LauncherTrace, AFloodOfIgnoredEventsIsOneLine)
{
    // The 10000 events sent between the subscription and Sim = 1 are counted, and the count is
    // traced just before the next line that tells something, here the one for Sim = 1.
    const trace_case c{"flood",
                       L"prepar3d.exe",
                       L"--script \"wait-subscribed; flood 10000; sim 1\"",
                       {started, L"simulator found: prepar3d.exe (process {sim})", open_true, opened, subscribed,
                        waiting, L"10000 events ignored since the last line (the last: group 0, id 333, data 0)", runs,
                        L"add-on started: {folder}ORVA.exe (process {addon})", L"ending: the add-on was started",
                        L"exit code 0"}};
    run_facts facts;
    const auto lines = run(c, facts);
    // The expected list has 11 lines, where a line for each event would give more than 10000.
    EXPECT_LE(lines.size(), 12u);
    expect_lines(lines, c, facts);
}

// The guard against a second ORVA, told by two launchers of one folder: both wait for the flight
// (the folder is claimed only around the check and the start), and each finds this folder's
// ORVA.exe already running when it starts.
TEST_F(LauncherTrace, TheGuardsAgainstASecondORVATellWhy)
{
    temp_folder world(L"trace");
    const long go_number = static_cast<long>(::GetCurrentProcessId());
    // Manual-reset and not signalled at first: once set it stays set, so a simulator that reaches
    // wait-go only after SetEvent still goes on.
    const orva::unique_kernel_handle go(
        ::CreateEventW(nullptr, TRUE, FALSE, orva::stand_in::go_event_name(go_number).c_str()));
    stand_in_simulator simulator(world.path(), L"prepar3d.exe",
                                 L"--script \"wait-subscribed; wait-go " + std::to_wstring(go_number) + L"; sim 1\"");
    ASSERT_TRUE(simulator.wait_until_serving()) << "the stand-in simulator did not start serving";
    const launcher_install install(world / L"Add On");
    // This folder's ORVA.exe, already running: the stand-in add-on, with a record of its own.
    const auto early_record = world / L"early.record.txt";
    auto early = start_running_addon(install.folder() / L"ORVA.exe", early_record);
    run_facts facts{install.folder().wstring() + L"\\", simulator.process().id(), std::to_wstring(early.id())};

    auto first = install.start();
    auto second = install.start();
    // Sim = 1 is held back until both have subscribed, so that the one signal reaches both
    // launchers and they come to the check at about the same time.
    ASSERT_TRUE(eventually([&] { return simulator.count_log("subscribe id=333 name=Sim") == 2; }, 60s))
        << "the two launchers of the folder did not both subscribe";
    ::SetEvent(go.get());
    const trace_case expected{"a launcher of the folder",
                              nullptr,
                              L"",
                              {started, L"simulator found: prepar3d.exe (process {sim})", open_true, opened, subscribed,
                               waiting, runs,
                               L"the add-on already runs: {folder}ORVA.exe (process {addon}); not started again",
                               L"ending: the add-on already runs", L"exit code 0"}};
    for (auto* launcher : {&first, &second}) {
        EXPECT_EQ(launcher->wait(60s), std::optional<DWORD>(0));
        EXPECT_TRUE(listener_->wait_for_line(launcher->id(), std::wstring(prefix) + L"exit code", 10s));
        expect_lines(without_a_busy_claim(listener_->lines_of(launcher->id())), expected, facts);
    }
    // Told by the add-on itself: started once, by the test, and by no launcher.
    EXPECT_EQ(read_addon_record(early_record).size(), 1u);
    EXPECT_TRUE(early.running());
    for (const auto* launcher : {&first, &second})
        EXPECT_TRUE(addon_starts_after_end(install, {launcher->id()}).empty());
}

} // namespace
