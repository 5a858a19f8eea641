// The real launcher against the stand-ins, one end of the README's table (and the other ends the
// launcher knows) per test: the session it leaves in its log file is told by status in the
// user's words. Each test tells the newest session of the launcher it started (the log is the
// prefix's, shared with every test that runs a launcher).
#include "launcher/folder_instance.h"
#include "platform/trace/log_format.h"
#include "platform/basics/text.h"
#include "setup/status/last_sessions.h"
#include "tests/e2e/listened_suite.h"
#include "tests/support/box_watcher.h"
#include "tests/support/scenario.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace orva::test;

// What status tells of the session of process `pid` started from `world`'s install; nothing when
// it tells none. The log is the prefix's, shared with every test that runs a launcher, and process
// ids are handed out again: the world's own folder name, in the session's first line, makes it
// this test's launcher and no older one.
std::optional<std::wstring> told_end_of(DWORD pid, const temp_folder& world)
{
    std::vector<std::wstring> said;
    orva::setup::say_last_sessions(orva::log_folder(), [&](const std::wstring& line) { said.push_back(line); });
    const std::wstring folder = L"\\" + world.path().filename().wstring() + L"\\Add On";
    const std::wstring process = L"(process " + orva::decimal(pid) + L")";
    for (size_t i = 0; i + 1 < said.size(); ++i) {
        if (said[i].find(folder) != std::wstring::npos && said[i].find(process) != std::wstring::npos)
            return said[i + 1].substr(said[i + 1].find_first_not_of(L' '));
    }
    return std::nullopt;
}

// Every line of process `pid` in the launcher's log file so far, one per line.
std::wstring log_of(DWORD pid)
{
    const auto folder = orva::log_folder();
    if (!folder)
        return {};
    std::ifstream file(std::filesystem::path(*folder) / orva::log_file_name, std::ios::binary);
    std::wstring lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto record = orva::parse_log_line(line);
        if (record && record->pid == pid)
            lines += record->text + L"\n";
    }
    return lines;
}

// One session staged in `world`; returns the launcher's process id once it has ended (or been
// ended).
using stage = std::function<DWORD(const temp_folder& world)>;

// The stand-in simulator with `script` (none when nullptr), then the launcher; `box`: the launcher
// shows one, which is answered; `before` runs once the install is there, `after` once the launcher
// runs (by default it waits for the launcher's end).
DWORD session(const temp_folder& world, const wchar_t* script, bool box,
              const std::function<void(const launcher_install&)>& before = {},
              const std::function<void(child_process&)>& after = {})
{
    std::optional<stand_in_simulator> simulator;
    if (script) {
        simulator.emplace(world.path(), L"prepar3d.exe", script);
        EXPECT_TRUE(simulator->wait_until_serving());
    }
    const launcher_install install(world / L"Add On");
    if (before)
        before(install);
    auto launcher = install.start();
    if (box) {
        EXPECT_TRUE(answer_box(launcher.id(), 60s)) << "no box";
    }
    if (after) {
        after(launcher);
    } else {
        EXPECT_TRUE(launcher.wait(60s)) << "the launcher did not end";
    }
    return launcher.id();
}

struct session_case {
    const char* name;
    bool registered;
    stage run;
    std::wstring told_start; // what the told end starts with
};

const session_case cases[] = {
    {"AddOnStarted", true,
     [](const temp_folder& w) { return session(w, L"--script \"wait-subscribed; sim 1\"", false); }, L"ORVA started "},
    {"NoSimulator", true, [](const temp_folder& w) { return session(w, nullptr, true); }, L"no simulator was running."},
    {"SimulatorGone", true, [](const temp_folder& w) { return session(w, L"--script \"wait-subscribed; quit\"", false); },
     L"the simulator ended before the flight started."},
    {"ControlNotLoaded", false, [](const temp_folder& w) { return session(w, L"--sim 1", true); },
     L"the connection control could not be loaded: "},
    {"AnotherLauncherStarts", true,
     [](const temp_folder& w) {
         // The test holds the folder's claim as a launcher that starts ORVA would, starts ORVA while
         // the launcher tries the claim again each second, and lets go.
         std::optional<orva::folder_instance> claim;
         std::optional<child_process> holders_addon;
         return session(
             w, L"--sim 1", false, [&](const launcher_install& install) { claim.emplace(install.folder().wstring()); },
             [&](child_process& launcher) {
                 EXPECT_TRUE(eventually(
                     [&] { return log_of(launcher.id()).find(L"holds its claim") != std::wstring::npos; }, 60s))
                     << "the launcher never found the claim busy";
                 holders_addon.emplace(start_running_addon(w / L"Add On" / L"ORVA.exe", w / L"holder.record.txt"));
                 claim.reset();
                 EXPECT_TRUE(launcher.wait(60s)) << "the launcher did not end";
             });
     },
     L"another launcher of the folder started ORVA."},
    {"AddOnAlreadyRan", true,
     [](const temp_folder& w) {
         std::optional<child_process> running;
         return session(w, L"--sim 1", false, [&](const launcher_install& install) {
             running.emplace(start_running_addon(install.folder() / L"ORVA.exe", w / L"running.record.txt"));
         });
     },
     L"ORVA already ran."},
    {"EndCutShort", true,
     [](const temp_folder& w) {
         const scoped_modes stuck(L"close-never-returns");
         return session(w, L"--sim 1", false);
     },
     L"ORVA started "},
    {"NoEndWritten", true,
     [](const temp_folder& w) {
         // Ended from outside once its log shows its session.
         return session(w, L"--lifetime-s 60", false, {}, [&w](child_process& launcher) {
             // While it waits for the flight, status looks for its process and tells it as running.
             EXPECT_TRUE(eventually(
                 [&] {
                     const auto told = told_end_of(launcher.id(), w);
                     return told && told->rfind(L"still running: waiting for the flight (process ", 0) == 0;
                 },
                 30s));
             launcher.end();
         });
     },
     L"no end written: the launcher was ended from outside, or the machine went off."},
};

// The case's name where a failure names its parameter.
void PrintTo(const session_case& c, std::ostream* out)
{
    *out << c.name;
}

class LauncherSessionsEndToEnd : public ::testing::TestWithParam<session_case> {};

TEST_P(LauncherSessionsEndToEnd, StatusTellsHowTheSessionEnded)
{
    const auto& c = GetParam();
    std::optional<registered_stand_in_control> control;
    if (c.registered)
        control.emplace();
    temp_folder world(L"session end");
    const DWORD pid = c.run(world);
    const auto told = told_end_of(pid, world);
    ASSERT_TRUE(told) << "status told no session of process " << pid;
    EXPECT_EQ(told->substr(0, c.told_start.size()), c.told_start) << orva::narrow(*told);
    if (std::string(c.name) == "EndCutShort") {
        EXPECT_NE(told->find(L"the end was cut short by a stuck control"), std::wstring::npos) << orva::narrow(*told);
    }
}

INSTANTIATE_TEST_SUITE_P(EachEnd, LauncherSessionsEndToEnd, ::testing::ValuesIn(cases),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
