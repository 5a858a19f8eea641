// Shows the launcher's whole job with the stand-ins, as a timeline: the simulation starts and
// the add-on is launched; no simulator at all; the simulator closed while the launcher waits.
#include "demo/timeline.h"
#include "platform/basics/text.h"
#include "tests/support/box_watcher.h"
#include "tests/support/scenario.h"

#include <cstdio>
#include <cwchar>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orva::test;
using orva::demo::say;

// An empty code means the wait ran out before the launcher ended.
std::string exit_text(const std::optional<DWORD>& code)
{
    return code ? "exited with code " + std::to_string(*code) : "still running";
}

// Prints a block for each recorded start, so a second launch of the add-on would show up in the
// timeline.
void show_addon_record(const launcher_install& install)
{
    const auto starts = install.addon_starts();
    if (starts.empty()) {
        say("  ORVA.exe recorded no start");
        return;
    }
    for (const auto& start : starts) {
        say("  ORVA.exe recorded its start:");
        for (const char* key : {"exe", "cmdline", "cwd", "show"})
            say(std::string("    ") + key + " = " + start.at(key));
    }
}

// Succeeds when the launcher exits with 0 within 30 s and the add-on has recorded its start
// exactly once.
bool simulation_starts(const fs::path& world)
{
    say("== 1. The simulator is at its opening screen; the flight starts two seconds after the launcher subscribes");
    // Declared before the simulator so that it is destroyed after it, on early returns too. Its
    // destructor joins a thread that reads until the child's end of the pipe closes; in the
    // opposite order it would wait for a simulator that is still running.
    orva::demo::relayed_output simulator_output;
    std::optional<stand_in_simulator> simulator;
    simulator.emplace(world, L"prepar3d.exe", L"--script \"wait-subscribed; wait 2000; sim 1\"", 0,
                      simulator_output.child_end());
    if (!simulator->wait_until_serving())
        return false;
    say("demo: stand-in simulator runs as prepar3d.exe");
    launcher_install install(world / L"Sim Tools" / L"Add On");
    say("demo: starting " + orva::narrow(install.exe().wstring()));
    auto launcher = install.start();
    const auto code = launcher.wait(30s);
    say("demo: the launcher " + exit_text(code));
    // The launcher does not wait for the add-on; give it a moment to record its start.
    eventually([&] { return !install.addon_starts().empty(); }, 5s);
    show_addon_record(install);
    // Ended by hand, so that the line below is true when it is said.
    simulator.reset();
    say("demo: stand-in simulator ended");
    // An empty optional never equals 0, so a launcher that is still running fails here. The count
    // rejects both no start and a repeated one.
    return code == 0u && install.addon_starts().size() == 1;
}

// The result rests on a box appearing and on exit code 0; the box's caption, text and icon are
// shown but not compared.
bool no_simulator(const fs::path& world, const fs::path& screenshot)
{
    say("== 2. No simulator runs");
    launcher_install install(world / L"Alone");
    auto launcher = install.start();
    say("demo: launcher started; waiting for its message box");
    const DWORD pid = launcher.id();
    std::vector<HWND> boxes;
    // Matches boxes by the launcher's process id, so another program's message box is not taken
    // for its own.
    eventually([&] { return !(boxes = find_boxes([pid](DWORD owner) { return owner == pid; })).empty(); }, 20s);
    if (boxes.empty()) {
        say("demo: no message box appeared");
        return false;
    }
    ::Sleep(300); // let it finish painting before the picture
    const auto box = read_box(boxes.front());
    // A picture that can't be saved only leaves out this line; the scene goes on.
    if (save_window_image(boxes.front(), screenshot))
        say("demo: saved a picture of the box");
    say("demo: the launcher shows a box: caption \"" + orva::narrow(box.caption) + "\", text \"" +
        orva::narrow(box.text) + "\", icon " + icon_name(box.icon) + "; pressing OK");
    // Comes after reading and picturing the box, since pressing OK closes it.
    click_ok(boxes.front());
    wait_until_closed(boxes.front(), 10s);
    const auto code = launcher.wait(20s);
    say("demo: the launcher " + exit_text(code));
    return code == 0u;
}

bool simulator_closes(const fs::path& world)
{
    say("== 3. The simulator is closed while the launcher waits");
    orva::demo::relayed_output simulator_output;
    std::optional<stand_in_simulator> simulator;
    // Runs without a script, so this scene orders no flight start and the launcher is left
    // waiting.
    simulator.emplace(world, L"fsx.exe", L"", 0, simulator_output.child_end());
    if (!simulator->wait_until_serving())
        return false;
    say("demo: stand-in simulator runs as fsx.exe");
    launcher_install install(world / L"Waiting");
    auto launcher = install.start();
    // Until it has subscribed, however slow the machine (an emulated 32-bit run takes seconds).
    eventually([&] { return simulator->count_log("subscribe id=333") > 0; }, 60s);
    ::Sleep(1500); // more than one watchdog period
    say(std::string("demo: the launcher has subscribed and is ") +
        (launcher.running() ? "waiting, unseen" : "gone (unexpected)"));
    simulator->end();
    // Taken once end() has returned, so the time printed is the launcher's reaction and not the
    // simulator's shutdown.
    const auto closed = std::chrono::steady_clock::now();
    say("demo: simulator closed");
    const auto code = launcher.wait(10s);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - closed;
    char seconds[32];
    std::snprintf(seconds, sizeof(seconds), "%.2f", took.count());
    say("demo: the launcher " + exit_text(code) + " " + seconds + " s later, without a word");
    simulator.reset();
    // An exit code of 0 within the 10 s wait is required; the time taken is only printed.
    return code == 0u;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    fs::path screenshot = L"message-box.png";
    // The bound keeps argv[++i] inside the array: a final "--screenshot" without a value is
    // ignored and the default name stays.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::wcscmp(argv[i], L"--screenshot") == 0)
            screenshot = argv[++i];
    }
    try {
        // Stays alive through all three scenes, since each starts a launcher that needs the
        // control.
        registered_stand_in_control control;
        say("demo: stand-in connection control registered");
        temp_folder world(L"orva-demo");
        // Stops at the first scene that fails, so later ones leave no lines in the timeline.
        const bool ok =
            simulation_starts(world.path()) && no_simulator(world.path(), screenshot) && simulator_closes(world.path());
        say(ok ? "demo: all three ends behaved as they should" : "demo: SOMETHING WENT WRONG");
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        say(std::string("demo: failed: ") + e.what());
        return 1;
    }
}
