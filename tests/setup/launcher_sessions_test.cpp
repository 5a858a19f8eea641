// status tells the launcher's sessions from its log: each end of the launcher in the user's words,
// an end it words in a way not known here in its own words, and a session with no end written.
#include "setup/status/last_sessions.h"
#include "setup/status/launcher_sessions.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using orva::log_record;

// A line of process `pid` at 21:30 plus `ms` on 17 Dec 2026.
log_record at(DWORD pid, int ms, std::wstring text)
{
    // SYSTEMTIME's third field is the day of the week and the fourth the day of the month, so 4,
    // 17 is Thursday the 17th.
    SYSTEMTIME t{2026, 12, 4, 17, 21, 30, 0, 0};
    // Nothing carries into the minutes, so `ms` has to stay from 0 to 59'999: 59'000 gives
    // 21:30:59.000, while 60'000 would give a second of 60.
    t.wSecond = static_cast<WORD>(ms / 1000);
    t.wMilliseconds = static_cast<WORD>(ms % 1000);
    return {t, pid, std::move(text)};
}

// The space in "Add Ons" is deliberate input: the headings expected below carry the folder whole,
// so it can't be cut at the first blank.
const std::wstring started = L"started: version 1.4.0, x86 build, folder C:\\Add Ons\\ORVA";
// A session's heading takes its simulator from this line, without the process number. A session
// lacking it is headed "simulator unknown", or "no simulator" when the log says none was found.
const std::wstring found = L"simulator found: prepar3d.exe (process 88)";

// One session of process 7 and the sentence it must yield. `told` leaves out the two-space indent,
// which the comparison adds.
struct session_case {
    const char* name;
    std::vector<std::wstring> lines; // after "started:", 100 ms apart
    std::wstring told;
    // This is the answer tell_session gets when it asks whether the launcher runs. It decides the
    // wording only for a session with no end written; the last case sets it and still expects the
    // written end.
    bool still_runs = false; // the session's launcher runs now
};

// The sessions in `lines` (oldest first), as status gathers them: newest first.
std::vector<orva::setup::log_session> sessions_in(const std::vector<log_record>& lines)
{
    orva::setup::newest_sessions gathered(orva::setup::sessions_told);
    // The walk starts at the last record, so a session's end is met before its "started:" line. It
    // stops at the first record for which take returns false, leaving older ones unvisited.
    for (auto line = lines.rbegin(); line != lines.rend() && gathered.take(*line); ++line) {}
    return gathered.sessions();
}

TEST(LauncherSessions, EachEndIsToldInTheUsersWords)
{
    // Some cases differ by few lines. "another launcher" and "ORVA already ran" share the same
    // ending, and only the lines about the folder's claim change the sentence. "control not
    // loaded" has no "ending:" line at all, so its reason comes from the error box and its exit
    // code 1.
    const session_case cases[] = {
        {"ORVA started",
         {found, L"OnOpened: connected to \"ORVALauncher\"", L"Sim = 1 (group 0, event 333, data 1): the simulation runs",
          L"add-on started: C:\\Add Ons\\ORVA\\ORVA.exe (process 99)", L"ending: the add-on was started", L"exit code 0"},
         L"ORVA started 0.1 s after the flight began."},
        {"no simulator",
         {L"no simulator found (no fsx.exe or prepar3d.exe runs)", L"message box: P3D/FSX process not found.",
          L"ending: no simulator at start", L"exit code 0"},
         L"no simulator was running."},
        {"simulator gone",
         {found, L"ending: the simulator has gone", L"exit code 0"},
         L"the simulator ended before the flight started."},
        {"control not loaded",
         {found, L"error box: The connection control could not be created: Class not registered.", L"exit code 1"},
         L"the connection control could not be loaded: The connection control could not be created: Class not "
         L"registered (exit code 1)."},
        {"another launcher",
         {found, L"Sim = 1 (group 0, event 333, data 1): the simulation runs",
          L"another launcher of this folder holds its claim (it is starting the add-on, or waits for the user's "
          L"answer to the administrator-rights prompt); trying again each second",
          L"the folder's claim is free again, after 3 busy tries",
          L"the add-on already runs: C:\\Add Ons\\ORVA\\ORVA.exe (process 77); not started again",
          L"ending: the add-on already runs", L"exit code 0"},
         L"another launcher of the folder started ORVA."},
        {"a stuck control call",
         {found, L"ending: the simulator has gone while the control's Open did not return", L"exit code 0"},
         L"the simulator ended while the connection control was stuck in its Open."},
        {"ORVA already ran",
         {found, L"Sim = 1 (group 0, event 333, data 1): the simulation runs",
          L"the add-on already runs: C:\\Add Ons\\ORVA\\ORVA.exe (process 77); not started again",
          L"ending: the add-on already runs", L"exit code 0"},
         L"ORVA already ran."},
        {"cut short",
         {found, L"ending: the simulator has gone",
          L"the end was cut short: the control's Close did not return within 5 s", L"exit code 0"},
         L"the simulator ended before the flight started; the end was cut short by a stuck control (the "
         L"control's Close did not return within 5 s)."},
        {"an end not known here",
         {found, L"ending: the control's Open never returned", L"exit code 0"},
         L"it ended: the control's Open never returned."},
        {"no end written",
         {found, L"OnOpened: connected to \"ORVALauncher\""},
         L"no end written: the launcher was ended from outside, or the machine went off."},
        {"still waiting for the flight",
         {found, L"OnOpened: connected to \"ORVALauncher\""},
         L"still running: waiting for the flight (process 7).",
         true},
        {"still starting ORVA",
         {found, L"Sim = 1 (group 0, event 333, data 1): the simulation runs"},
         L"still running: the flight began, ORVA is being started (process 7).",
         true},
        {"an end is an end, whatever runs under its id",
         {found, L"ending: the simulator has gone", L"exit code 0"},
         L"the simulator ended before the flight started.",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<log_record> lines{at(7, 0, started)};
        int ms = 0;
        // `ms` grows before it is used, so the first text is at 100 ms. In the first case the
        // flight begins with the third text, at 300, and the add-on starts with the fourth, at
        // 400: hence 0.1 s.
        for (const auto& text : c.lines)
            lines.push_back(at(7, ms += 100, text));
        const auto sessions = sessions_in(lines);
        // front() on an empty vector is undefined, so a failure here has to leave the test; the
        // cases after it are then not run.
        ASSERT_EQ(sessions.size(), 1u);
        // The callback ignores the process id and start time it is handed, so no real process on
        // the test machine can sway the result.
        const auto told =
            orva::setup::tell_session(sessions.front(), [&](DWORD, const SYSTEMTIME&) { return c.still_runs; });
        ASSERT_EQ(told.size(), 2u);
        // told[0] is the heading, which the interleaved test below checks. The sentence has two
        // spaces here and four in the full listing.
        EXPECT_EQ(told[1], L"  " + c.told);
    }
}

// The end of summer time between the flight's start and ORVA's: no negative figure.
TEST(LauncherSessions, AClockTurnedBackIsSaidSo)
{
    // The records stay in the order written, not sorted by time: plain subtraction would give 0.4
    // - 59.0 = -58.6 s.
    const std::vector<log_record> lines = {
        at(7, 0, started), at(7, 59'000, L"Sim = 1 (group 0, event 333, data 1): the simulation runs"),
        at(7, 400, L"add-on started: C:\\Add Ons\\ORVA\\ORVA.exe (process 99)"), // the clock went back 58.6 s
        at(7, 500, L"ending: the add-on was started")};
    const auto told = orva::setup::tell_session(sessions_in(lines).front());
    EXPECT_EQ(told[1], L"  ORVA started after the flight began (the clock was turned back in between, so how long "
                       L"after is not known).");
}

// Goes through a real file, so writing, reading back, gathering and telling are checked together.
// Records belong to a session by process id and by the nearest "started:" line before them, since
// id 5 serves two sessions here.
TEST(LauncherSessions, InterleavedLaunchersAndReusedIdsAreToldApartNewestFirst)
{
    orva::test::temp_folder folder(L"sessions");
    const std::vector<log_record> lines = {
        at(5, 0, L"exit code 0"), // the end of a session whose start went with an earlier file
        at(5, 100, started),
        at(6, 150, started),
        at(5, 200, found),
        at(6, 250, L"no simulator found (no fsx.exe or prepar3d.exe runs)"),
        at(6, 300, L"ending: no simulator at start"),
        at(5, 400, L"ending: the simulator has gone"),
        at(5, 900, started), // the id reused by a later launcher, ended from outside
    };
    {
        // Binary mode keeps log_line's bytes as they are; text mode on Windows would turn each \n
        // into \r\n. The enclosing block closes the stream, which flushes it, before the log is
        // read.
        std::ofstream log(folder / orva::log_file_name, std::ios::binary);
        for (const auto& line : lines)
            log << orva::log_line(line);
        // It has no line end and must not count, though it carries the id of the newest session
        // and the latest time.
        log << "2026-12-17 21:30:01.000 5 half a li"; // a line still being written
    }
    std::vector<std::wstring> said;
    orva::setup::say_last_sessions(folder.path().wstring(), [&](const std::wstring& line) { said.push_back(line); });
    const std::wstring where = L"launcher in C:\\Add Ons\\ORVA";
    // Order goes by start, not by end: process 6 started at 150 ms and comes before the first
    // process 5, started at 100, although that one ended later (400 against 300). The lone "exit
    // code 0" at the top of the log makes no session. Headings show whole seconds, so all three
    // read 21:30:00.
    const std::vector<std::wstring> expected = {
        L"last sessions of the launcher, newest first (from " + (folder / orva::log_file_name).wstring() + L"):",
        L"  2026-12-17 21:30:00: " + where + L" (process 5), simulator unknown",
        L"    no end written: the launcher was ended from outside, or the machine went off.",
        L"  2026-12-17 21:30:00: " + where + L" (process 6), no simulator",
        L"    no simulator was running.",
        L"  2026-12-17 21:30:00: " + where + L" (process 5), simulator prepar3d.exe",
        L"    the simulator ended before the flight started.",
    };
    EXPECT_EQ(said, expected);
}

TEST(LauncherSessions, NoLogYetSaysWhereItWillBe)
{
    orva::test::temp_folder folder(L"no sessions");
    std::vector<std::wstring> said;
    orva::setup::say_last_sessions(folder.path().wstring(), [&](const std::wstring& line) { said.push_back(line); });
    // A missing file is no read error: the single line has no reason in it, and no heading for a
    // list comes before it.
    EXPECT_EQ(said, std::vector<std::wstring>{L"last sessions of the launcher: none yet; the launcher will keep them in " +
                                              (folder / orva::log_file_name).wstring()});
}

} // namespace
