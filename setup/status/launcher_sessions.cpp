/*
 * Groups log records into sessions by process id and words each session as two lines.
 * newest_sessions::take() receives the records newest first and completes a session when it meets
 * the "started: " line. tell_session() passes a session's lines, oldest first, through note(),
 * which collects facts by matching text prefixes, and how_it_ended() picks the strongest of those
 * facts for the second line. The prefixes and endings matched here must stay the same as the texts
 * the launcher logs, or the facts go unnoticed.
 */
#include "setup/status/launcher_sessions.h"

#include "platform/basics/text.h"

#include <optional>

namespace orva::setup {
namespace {

constexpr std::wstring_view started_prefix = L"started: ";

bool starts_with(std::wstring_view text, std::wstring_view prefix)
{
    // A text shorter than the prefix compares unequal, so no length check is needed.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The text after `prefix` when `text` starts with it.
std::optional<std::wstring> after(std::wstring_view text, std::wstring_view prefix)
{
    if (!starts_with(text, prefix))
        return std::nullopt;
    return std::wstring(text.substr(prefix.size()));
}

long long ticks_of(const SYSTEMTIME& t)
{
    FILETIME f{};
    ::SystemTimeToFileTime(&t, &f);
    return static_cast<long long>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
}

// The time between two of the log's local times; nothing when the clock went back between them
// (the end of summer time, a clock set by hand or by the network).
std::optional<std::wstring> seconds_between(const SYSTEMTIME& from, const SYSTEMTIME& to)
{
    const long long ticks = ticks_of(to) - ticks_of(from); // 100 ns each
    if (ticks < 0)
        return std::nullopt;
    // Tenths are cut off, not rounded: 12,345,678 ticks give 12 tenths, told as "1.2 s".
    const long long tenths = ticks / 1'000'000;
    return decimal(tenths / 10) + L"." + decimal(tenths % 10) + L" s";
}

// The ends the launcher says with "ending: <why>", in the user's words.
struct known_end {
    const wchar_t* why;
    const wchar_t* told;
};
// Compared as whole texts in told_ending(), after the cases that depend on other facts; an ending
// not listed here is told in the launcher's words.
constexpr known_end known_ends[] = {
    {L"no simulator at start", L"no simulator was running"},
    {L"the simulator has gone", L"the simulator ended before the flight started"},
    {L"the add-on already runs", L"ORVA already ran"},
};

// What a session's lines say, each kept as the launcher wrote it.
struct session_facts {
    std::wstring folder;
    std::wstring simulator;
    std::optional<SYSTEMTIME> flight_began;
    std::optional<SYSTEMTIME> addon_started;
    // Holds only what followed the prefix, including any punctuation, because how_it_ended()
    // appends it directly to its own sentence.
    std::optional<std::wstring> start_failed;
    std::optional<std::wstring> ending;
    std::optional<std::wstring> error_box;
    std::optional<std::wstring> cut_short;
    std::optional<std::wstring> exit_code;
    bool connected = false;
    bool no_simulator = false;
    bool claim_busy = false; // another launcher of the folder held its claim at the flight's start
};

// Each line sets at most one fact, and a later line of the same kind replaces the earlier value,
// so lines must come oldest first. Lines that match no prefix are ignored.
void note(session_facts& facts, const log_record& line)
{
    const std::wstring& text = line.text;
    if (auto started = after(text, started_prefix)) {
        // The folder is everything after the first "folder ", whose length is the 7 below, so a
        // path with spaces stays whole. Without that word the folder stays empty and is told as
        // unknown.
        const auto folder_at = started->find(L"folder ");
        if (folder_at != std::wstring::npos)
            facts.folder = started->substr(folder_at + 7);
    } else if (auto found = after(text, L"simulator found: ")) {
        // Cuts off the process id: "Alpha (process 12)" becomes "Alpha". When the bracket is
        // absent, find gives npos and the whole text is kept.
        facts.simulator = found->substr(0, found->find(L" (process "));
    } else if (starts_with(text, L"Sim = 1 (")) {
        facts.flight_began = line.local_time;
    } else if (starts_with(text, L"add-on started")) {
        facts.addon_started = line.local_time;
    } else if (auto failed = after(text, L"the add-on could not be started")) {
        facts.start_failed = *failed;
    } else if (auto why = after(text, L"ending: ")) {
        facts.ending = *why;
    } else if (auto box = after(text, L"error box: ")) {
        facts.error_box = *box;
    } else if (auto what = after(text, L"the end was cut short: ")) {
        facts.cut_short = *what;
    } else if (auto code = after(text, L"exit code ")) {
        facts.exit_code = *code;
    } else if (starts_with(text, L"no simulator found")) {
        facts.no_simulator = true;
    } else if (starts_with(text, L"OnOpened")) {
        facts.connected = true;
    } else if (starts_with(text, L"another launcher of this folder holds its claim")) {
        facts.claim_busy = true;
    }
}

// The box's text ends with its own period; the paragraph adds one after it.
std::wstring without_period(std::wstring text)
{
    if (!text.empty() && text.back() == L'.')
        text.pop_back();
    return text;
}

constexpr std::wstring_view stuck_prefix = L"the simulator has gone while the control's ";

// Needs facts.ending to be set. The cases that combine the ending with other facts come before the
// table, which would otherwise answer first with its more general words: "the add-on already runs"
// would be told as "ORVA already ran" even when another launcher had just started it.
std::wstring told_ending(const session_facts& facts)
{
    const std::wstring& why = *facts.ending;
    if (facts.claim_busy && why == L"the add-on already runs")
        return L"another launcher of the folder started ORVA";
    if (facts.flight_began && why == L"the simulator has gone")
        return facts.claim_busy ? L"the simulator ended while another launcher of the folder was starting ORVA"
                                : L"the simulator ended after the flight began, before ORVA started";
    // The exact comparison above does not catch these longer texts. From "the simulator has gone
    // while the control's Open did not return" the two cuts leave "Open".
    if (starts_with(why, stuck_prefix)) {
        auto call = why.substr(stuck_prefix.size());
        call = call.substr(0, call.find(L" did not return"));
        return L"the simulator ended while the connection control was stuck in its " + call;
    }
    for (const auto& end : known_ends) {
        if (why == end.why)
            return end.told;
    }
    return L"it ended: " + why; // the launcher's own words
}

std::wstring addon_started_after(const SYSTEMTIME& flight_began, const SYSTEMTIME& addon_started)
{
    const auto between = seconds_between(flight_began, addon_started);
    return between ? L"ORVA started " + *between + L" after the flight began"
                   : std::wstring(L"ORVA started after the flight began (the clock was turned back in between, so how "
                                  L"long after is not known)");
}

std::wstring still_running(const session_facts& facts, DWORD pid)
{
    return (facts.flight_began ? L"still running: the flight began, ORVA is being started (process "
                               : L"still running: waiting for the flight (process ") +
           decimal(pid) + L").";
}

// The order of the tests ranks the facts: a started add-on outweighs any later error or ending,
// and a failed start comes next. An error box counts as a failure to load the control only when no
// "OnOpened" line was seen; after a connection, a written ending is preferred to the box.
std::wstring how_it_ended(const session_facts& facts, const log_record& start, const still_runs_question& still_runs)
{
    std::wstring told;
    if (facts.addon_started)
        told = facts.flight_began ? addon_started_after(*facts.flight_began, *facts.addon_started)
                                  : std::wstring(L"ORVA started");
    else if (facts.start_failed)
        told = L"the flight began, but ORVA could not be started" + *facts.start_failed;
    else if (facts.error_box && !facts.connected)
        told = L"the connection control could not be loaded: " + without_period(*facts.error_box);
    else if (facts.ending)
        told = told_ending(facts);
    else if (facts.error_box)
        told = L"it ended with an error: " + without_period(*facts.error_box);
    // This is added to an end already told, or stands as the end by itself. Either way `told` is
    // no longer empty, so the question whether the process still runs is not asked.
    if (facts.cut_short)
        told += (told.empty() ? L"the end" : L"; the end") + std::wstring(L" was cut short by a stuck control (") +
                *facts.cut_short + L")";
    // Only a session without any told end gets here, which spares the process lookup for the
    // others. An empty still_runs counts as "not running".
    if (told.empty() && still_runs && still_runs(start.pid, start.local_time))
        return still_running(facts, start.pid);
    if (told.empty())
        return L"no end written: the launcher was ended from outside, or the machine went off.";
    // Zero is left out as the ordinary case; another code is added in brackets before the final
    // period.
    if (facts.exit_code && *facts.exit_code != L"0")
        told += L" (exit code " + *facts.exit_code + L")";
    return told + L".";
}

} // namespace

bool newest_sessions::take(log_record line)
{
    if (sessions_.size() >= wanted_)
        return false;
    // Copied now because `line` is moved from below, while the id is still needed to find the
    // waiting lines.
    const DWORD pid = line.pid;
    if (!starts_with(line.text, started_prefix)) {
        later_[pid].push_back(std::move(line));
        return true;
    }
    log_session session{std::move(line)};
    if (const auto later = later_.find(pid); later != later_.end()) {
        // The waiting lines are stored newest first, so they are appended in reverse. If C and
        // then B were read before the start line A, the session becomes A, B, C.
        session.insert(session.end(), std::make_move_iterator(later->second.rbegin()),
                       std::make_move_iterator(later->second.rend()));
        later_.erase(later); // older lines of this id are an earlier session's
    }
    sessions_.push_back(std::move(session));
    // False comes together with the last session wanted, so the reader can stop at this line
    // without reading another one.
    return sessions_.size() < wanted_;
}

std::vector<std::wstring> tell_session(const log_session& session, const still_runs_question& still_runs)
{
    session_facts facts;
    for (const auto& line : session)
        note(facts, line);
    // The session must not be empty; take() puts the "started: " line first, and its time and
    // process id identify the session.
    const auto& start = session.front();
    return {local_time_text(start.local_time) + L": launcher in " +
                (facts.folder.empty() ? L"(unknown folder)" : facts.folder) + L" (process " + decimal(start.pid) + L"), " +
                (!facts.simulator.empty() ? L"simulator " + facts.simulator
                                          : std::wstring(facts.no_simulator ? L"no simulator" : L"simulator unknown")),
            L"  " + how_it_ended(facts, start, still_runs)};
}

} // namespace orva::setup
