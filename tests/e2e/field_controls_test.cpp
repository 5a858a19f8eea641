// The real launcher with the stand-in control misbehaving as controls in the field do: events
// from its own thread, events and message loops inside its calls, an old window thunk, a strict
// look at its site, no events at all, state it rejects, text no trace line may break on. Each run
// is read from the launcher's trace and the add-on's record. The stand-in itself ends the process
// with a code of its own when the host closes or releases it inside one of its calls.
#include "platform/basics/error.h"
#include "platform/basics/text.h"
#include "stand_ins/control/misbehaviour.h"
#include "stand_ins/protocol/messages.h"
#include "tests/e2e/listened_suite.h"
#include "tests/support/box_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace orva::test;

constexpr wchar_t prefix[] = L"ORVALauncher: ";
constexpr wchar_t stand_in_failure[] = L"stand-in connection control: ";
constexpr bool is_x86 = sizeof(void*) == 4;

struct field_case {
    const char* name;
    const wchar_t* modes;
    std::wstring simulator_args;             // "{go}" becomes the number of this run's go signal
    std::vector<std::wstring> expected;      // lines that must come, in this order, each whole or as a start
    std::vector<std::wstring> anywhere = {}; // lines that must come, in any order
    size_t addon_starts = 1;
    size_t subscriptions = 1;
    bool box_then_go = false; // wait until an error box is up, then let the simulator go on
    // Wait until the launcher has traced a line starting so, then let the simulator go on.
    const wchar_t* go_after_line = nullptr;
    bool end_simulator_when_opened = false;
};

class FieldControls : public listened_suite {
protected:
    // The launcher's lines on the debug channel, with the stand-in control's own.
    std::vector<std::wstring> run(const field_case& c);
};

std::wstring replaced(std::wstring text, const std::wstring& field, const std::wstring& value)
{
    for (auto at = text.find(field); at != std::wstring::npos; at = text.find(field, at + value.size()))
        text.replace(at, field.size(), value);
    return text;
}

std::string joined(const std::vector<std::wstring>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += "  " + orva::narrow(line) + "\n";
    return text;
}

// Each expected line, in order, among the launcher's lines; a line ending in "…" is a start.
// The launcher's lines and the stand-in's own notes are each checked in their own order: the
// launcher's go out from its trace thread, so a note the control writes at once may come before
// a launcher line that was traced earlier.
void expect_in_order(const std::vector<std::wstring>& lines, const std::vector<std::wstring>& expected)
{
    // The stand-in's own notes come without the launcher's prefix.
    const auto own_line = [](const std::wstring& want) { return want.compare(0, 9, L"stand-in ") == 0; };
    for (const bool own : {false, true}) {
        auto at = lines.begin();
        for (const auto& want : expected) {
            if (own_line(want) != own)
                continue;
            const bool is_start = !want.empty() && want.back() == L'\u2026';
            const std::wstring text =
                std::wstring(own ? L"" : prefix) + (is_start ? want.substr(0, want.size() - 1) : want);
            at = std::find_if(at, lines.end(), [&](const std::wstring& line) {
                return is_start ? line.compare(0, text.size(), text) == 0 : line == text;
            });
            ASSERT_NE(at, lines.end()) << "missing, or out of order: " << orva::narrow(text) << "\nthe trace:\n"
                                       << joined(lines);
            ++at;
        }
    }
}

std::vector<std::wstring> FieldControls::run(const field_case& c)
{
    const scoped_modes modes(c.modes);
    temp_folder world(L"field");
    const long go_number = static_cast<long>(::GetCurrentProcessId());
    const orva::unique_kernel_handle go(
        ::CreateEventW(nullptr, TRUE, FALSE, orva::stand_in::go_event_name(go_number).c_str()));
    stand_in_simulator simulator(world.path(), L"prepar3d.exe",
                                 replaced(c.simulator_args, L"{go}", std::to_wstring(go_number)));
    if (!simulator.wait_until_serving()) {
        ADD_FAILURE() << "the stand-in simulator did not start serving";
        return {};
    }

    const launcher_install install(world / L"Add On", true);
    auto launcher = install.start();
    if (c.box_then_go) {
        // Readiness, not a fixed time: the box is up, unanswered, and the start signal comes now.
        EXPECT_TRUE(eventually([&] { return count_boxes(launcher.id()) > 0; }, 60s)) << "no error box came up";
        ::SetEvent(go.get());
    }
    if (c.go_after_line) {
        EXPECT_TRUE(listener_->wait_for_line(launcher.id(), std::wstring(prefix) + c.go_after_line, 60s))
            << "the launcher never traced " << orva::narrow(c.go_after_line);
        ::SetEvent(go.get());
    }
    if (c.end_simulator_when_opened) {
        EXPECT_TRUE(listener_->wait_for_line(launcher.id(), std::wstring(prefix) + L"Open(", 60s));
        simulator.end();
    }
    const auto exit_code = launcher.wait(60s);
    launcher.end();
    EXPECT_TRUE(listener_->wait_for_line(launcher.id(), std::wstring(prefix) + L"exit code", 10s));
    const auto lines = listener_->lines_of(launcher.id());
    for (const auto& line : lines)
        EXPECT_NE(line.compare(0, std::size(stand_in_failure) - 1, stand_in_failure), 0) << orva::narrow(line);
    EXPECT_EQ(exit_code, std::optional<DWORD>(0)) << "the trace:\n" << joined(lines);
    expect_in_order(lines, c.expected);
    for (const auto& line : c.anywhere)
        expect_in_order(lines, {line});
    // Counted once the launcher has ended: a second start a moment after the first is seen too.
    EXPECT_EQ(traced_addon_starts(lines), c.addon_starts) << "the trace:\n" << joined(lines);
    const auto starts = addon_starts_after_end(install, {launcher.id()});
    EXPECT_EQ(starts.size(), c.addon_starts) << "starts the add-on recorded itself";
    for (const auto& start : starts)
        check_addon_start(start, install);
    EXPECT_EQ(simulator.count_log("subscribe id=333 name=Sim"), c.subscriptions);
    return lines;
}

const std::wstring runs = L"Sim = 1 (group 0, id 333, data 1): the simulation runs";
const std::wstring started = L"add-on started: \u2026";
const std::wstring ended = L"ending: the add-on was started";
const std::wstring exit_0 = L"exit code 0";

// The stand-in's own notes that a mode acted.
std::wstring loop_in(const wchar_t* call)
{
    return std::wstring(L"stand-in control: runs a message loop of its own inside ") + call;
}
std::wstring events_in(const wchar_t* call)
{
    return std::wstring(L"stand-in control: raises events inside ") + call;
}

// The start signal once the subscription's call has returned and the launcher waits.
constexpr wchar_t subscribe_returned[] = L"SubscribeSystemEvent(333, \"Sim\") returned";

TEST_F(FieldControls, EventsFromTheControlsOwnThreadAreHandledOnTheGuiThread)
{
    field_case c{"worker-thread events",
                 L"worker-thread-events",
                 L"--script \"wait-subscribed; wait-go {go}; sim 1\"",
                 {L"events come from thread \u2026", L"SubscribeSystemEvent(333, \"Sim\") returned true", runs, started,
                  ended, exit_0}};
    c.go_after_line = subscribe_returned;
    run(c);
}

// One test per case: each runs whole sessions of the launcher, and together they would take longer
// than one test should.
class FieldControlCalls : public FieldControls, public ::testing::WithParamInterface<field_case> {};

void PrintTo(const field_case& c, std::ostream* out)
{
    *out << c.name;
}

TEST_P(FieldControlCalls, StartTheAddOnOnce)
{
    run(GetParam());
}

std::vector<field_case> events_and_loops_cases()
{
    std::vector<field_case> cases = {
        {"OnOpened inside Open, the running simulation inside SubscribeSystemEvent",
         L"events-inside-calls",
         L"--sim 1",
         {events_in(L"Open"), L"OnOpened: connected to \"Stand-in Simulator\"", events_in(L"SubscribeSystemEvent"), runs,
          started, ended, L"SubscribeSystemEvent(333, \"Sim\") returned true", L"Open(\"2\", 0) returned true", exit_0}},
        // The first two Opens refused, so the watchdog retries, and ticks again while the control's
        // loop runs inside a retry; the events may arrive inside the last one.
        {"message loops inside Open, SubscribeSystemEvent and Close",
         L"pump-in-calls",
         L"--refuse-opens 2 --script \"wait-subscribed; wait-go {go}; sim 1\"",
         {L"Open(\"2\", 0) returned false\u2026", runs, started, ended, exit_0},
         {L"retry on the watchdog tick: Open(\"2\", 0) returned true", loop_in(L"Open"),
          loop_in(L"SubscribeSystemEvent"), loop_in(L"Close")}},
        {"both at once",
         L"events-inside-calls,pump-in-calls",
         L"--sim 1",
         {runs, started, ended, exit_0},
         {events_in(L"Open"), events_in(L"SubscribeSystemEvent"), loop_in(L"Open"), loop_in(L"SubscribeSystemEvent"),
          loop_in(L"Close")}},
    };
    // Past the control's own loop inside SubscribeSystemEvent.
    cases[1].go_after_line = subscribe_returned;
    return cases;
}
const char* const events_and_loops_names[] = {"EventsInsideCalls", "MessageLoopsInsideCalls", "BothAtOnce"};

INSTANTIATE_TEST_SUITE_P(EventsAndMessageLoopsInsideTheControlsCalls, FieldControlCalls,
                         ::testing::ValuesIn(events_and_loops_cases()),
                         [](const auto& test) { return std::string(events_and_loops_names[test.index]); });

// The start signal comes while the error box of a refused subscription is up (its loop
// dispatches the handed-over event): the add-on starts, and the box goes with the launcher.
TEST_F(FieldControls, AStartSignalWhileAnErrorBoxIsUpStartsTheAddOnAndEnds)
{
    field_case c{"start signal under a box",
                 L"worker-thread-events",
                 L"--subscribe-error \"Subscriptions are closed\" --script \"wait-go {go}; event 0 333 1\"",
                 {L"error box: Subscriptions are closed.", runs, started, ended, exit_0}};
    c.box_then_go = true;
    run(c);
}

TEST_F(FieldControls, AControlOfAnOlderLibraryWithAThunkInDataMemoryIsHosted)
{
    if (!is_x86)
        GTEST_SKIP() << "the thunks of older libraries are 32-bit code";
    const auto lines = run({"old thunk", L"old-thunk", L"--sim 1", {runs, started, ended, exit_0}});
    const std::wstring note = L"stand-in control: ";
    const auto thunk_note = std::find_if(
        lines.begin(), lines.end(), [&](const std::wstring& line) { return line.compare(0, note.size(), note) == 0; });
    ASSERT_NE(thunk_note, lines.end()) << "the control never said how its thunk did";
    EXPECT_NE(thunk_note->compare(note.size(), 2, L"0 "), 0) << "no message went through the thunk";
}

TEST_F(FieldControls, TheSiteAnswersEverythingAStrictControlAsks)
{
    run({"strict site",
         L"strict-site",
         L"--sim 1",
         {L"stand-in control: strict site: every answer right in SetClientSite",
          L"stand-in control: strict site: every answer right while loading",
          L"stand-in control: strict site: every answer right while activating", runs, started, ended, exit_0}});
}

// A receive thread of the control's own that Close does not stop goes on calling the sink it was
// given, with no reference, after Close, Unadvise and the last Release, until the process ends.
// The stand-in ends the process with its own code if that sink has been deleted, or if its DLL
// is unloaded under the thread; it says when its thread has called after the release.
TEST_F(FieldControls, AControlThreadThatOutlivesTheControlCannotCrashTheEnd)
{
    run({"lingering thread",
         L"lingering-thread",
         L"--sim 1",
         {runs, started, ended, exit_0},
         {L"stand-in control: its own thread still calls the event sink after Close and Release"}});
}

TEST_F(FieldControls, EveryRefusalAndFallbackLeavesOneWholeLine)
{
    field_case no_events{"no connection point",
                         L"no-events",
                         L"",
                         {L"the control offers no connection point for its events: none of them can arrive",
                          L"Open(\"2\", 0) returned true", L"ending: the simulator has gone", exit_0},
                         {},
                         0,
                         0};
    no_events.end_simulator_when_opened = true;
    field_case cases[] = {
        no_events,
        {"state rejected",
         L"rejects-state",
         L"--sim 1",
         {L"the control rejected its saved state (IPersistStreamInit::Load: \u2026", runs, started, exit_0}},
        {"a NUL and control characters in a text",
         L"odd-name",
         L"--sim 1",
         {L"OnOpened: connected to \"Stand-in Simulator\\x00\\x07\\x1B[2J  second line\"", runs, started, exit_0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(c);
    }
}

// A control whose Close never returns (it waits for its receive thread, which waits for the GUI
// thread): the end is bounded all the same. ORVA starts once, and the launcher is gone within the
// bound of its end request, with the exit code it had decided and a line naming the call.
TEST_F(FieldControls, AControlWhoseCloseNeverReturnsCannotKeepTheLauncher)
{
    run({"Close never returns",
         L"close-never-returns",
         L"--sim 1",
         {runs, started, ended, L"stand-in control: Close never returns",
          L"the end was cut short: the control's Close did not return within 5 s", exit_0}});
}

// A call into the control that never returns, blocking or running a message loop of its own: the
// watchdog timer never ticks (or was never armed, while the control is being made). The simulator
// ends meanwhile; the launcher is gone within 5 s all the same, with exit code 0 and a line naming
// the call: `call` as the stand-in notes it, `traced` as the launcher names it.
void expect_gone_with_its_simulator(const wchar_t* mode, const std::wstring& call, const std::wstring& traced,
                                    const debug_listener& listener)
{
    const scoped_modes modes(mode);
    temp_folder world(L"field");
    stand_in_simulator simulator(world.path(), L"prepar3d.exe", L"");
    ASSERT_TRUE(simulator.wait_until_serving()) << "the stand-in simulator did not start serving";
    const launcher_install install(world / L"Add On", true);
    auto launcher = install.start();
    const std::wstring stuck = L"stand-in control: " + call + L" never returns";
    ASSERT_TRUE(listener.wait_for_line(launcher.id(), stuck, 60s)) << "the mode never acted";
    simulator.end();
    const auto simulator_gone = std::chrono::steady_clock::now();
    const auto exit_code = launcher.wait(10s);
    const auto took = std::chrono::steady_clock::now() - simulator_gone;
    launcher.end();
    EXPECT_EQ(exit_code, std::optional<DWORD>(0));
    EXPECT_LE(took, 5s) << "the launcher outlived its simulator by "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    ::testing::Test::RecordProperty(
        "launcher_gone_after_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_TRUE(listener.wait_for_line(launcher.id(), std::wstring(prefix) + L"exit code", 10s));
    expect_in_order(listener.lines_of(launcher.id()),
                    {stuck, L"ending: the simulator has gone while the control's " + traced + L" did not return", exit_0});
}

TEST_F(FieldControls, AnOpenThatBlocksForGoodCannotKeepTheLauncherPastItsSimulator)
{
    expect_gone_with_its_simulator(L"open-never-returns", L"Open", L"Open", *listener_);
}

TEST_F(FieldControls, AnOpenThatPumpsForGoodCannotKeepTheLauncherPastItsSimulator)
{
    expect_gone_with_its_simulator(L"open-pumps-forever", L"Open", L"Open", *listener_);
}

// Each call that makes the control, in the order the launcher makes them: the class factory's
// CreateInstance comes before the form exists, the others inside the first Open.
struct making_call {
    const char* name;
    const wchar_t* mode;
    const wchar_t* call;
    const wchar_t* traced;
};

class ControlStuckWhileMade : public FieldControls, public ::testing::WithParamInterface<making_call> {};

void PrintTo(const making_call& c, std::ostream* out)
{
    *out << c.name;
}

TEST_P(ControlStuckWhileMade, CannotKeepTheLauncherPastItsSimulator)
{
    expect_gone_with_its_simulator(GetParam().mode, GetParam().call, GetParam().traced, *listener_);
}

const making_call making_calls[] = {
    {"CreateInstance", L"create-never-returns", L"CreateInstance", L"CreateInstance"},
    {"SetClientSite", L"set-client-site-never-returns", L"SetClientSite", L"SetClientSite"},
    {"Load", L"load-never-returns", L"Load", L"IPersistStreamInit::Load"},
    {"Advise", L"advise-never-returns", L"Advise", L"Advise"},
    {"DoVerb", L"do-verb-never-returns", L"DoVerb", L"DoVerb"},
};

INSTANTIATE_TEST_SUITE_P(EachCall, ControlStuckWhileMade, ::testing::ValuesIn(making_calls),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
