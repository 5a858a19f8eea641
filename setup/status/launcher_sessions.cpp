#include "setup/status/launcher_sessions.h"

#include "platform/basics/text.h"

#include <map>
#include <optional>

namespace orva::setup {
namespace {

constexpr std::wstring_view started_prefix = L"started: ";

bool starts_with(std::wstring_view text, std::wstring_view prefix)
{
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

std::wstring seconds_between(const SYSTEMTIME& from, const SYSTEMTIME& to)
{
    const long long tenths = (ticks_of(to) - ticks_of(from)) / 1'000'000; // 100 ns ticks
    return decimal(tenths / 10) + L"." + decimal(tenths % 10) + L" s";
}

// The ends the launcher says with "ending: <why>", in the user's words.
struct known_end {
    const wchar_t* why;
    const wchar_t* told;
};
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
    std::optional<std::wstring> start_failed;
    std::optional<std::wstring> ending;
    std::optional<std::wstring> error_box;
    std::optional<std::wstring> cut_short;
    std::optional<std::wstring> exit_code;
    bool connected = false;
    bool no_simulator = false;
    bool claim_busy = false; // another launcher of the folder held its claim at the flight's start
};

void note(session_facts& facts, const log_record& line)
{
    const std::wstring& text = line.text;
    if (auto started = after(text, started_prefix)) {
        const auto folder_at = started->find(L"folder ");
        if (folder_at != std::wstring::npos)
            facts.folder = started->substr(folder_at + 7);
    } else if (auto found = after(text, L"simulator found: ")) {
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

std::wstring told_ending(const session_facts& facts)
{
    const std::wstring& why = *facts.ending;
    if (facts.claim_busy && why == L"the add-on already runs")
        return L"another launcher of the folder started ORVA";
    if (facts.flight_began && why == L"the simulator has gone")
        return facts.claim_busy ? L"the simulator ended while another launcher of the folder was starting ORVA"
                                : L"the simulator ended after the flight began, before ORVA started";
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

std::wstring how_it_ended(const session_facts& facts)
{
    std::wstring told;
    if (facts.addon_started)
        told = facts.flight_began ? L"ORVA started " + seconds_between(*facts.flight_began, *facts.addon_started) +
                                        L" after the flight began"
                                  : std::wstring(L"ORVA started");
    else if (facts.start_failed)
        told = L"the flight began, but ORVA could not be started" + *facts.start_failed;
    else if (facts.error_box && !facts.connected)
        told = L"the connection control could not be loaded: " + without_period(*facts.error_box);
    else if (facts.ending)
        told = told_ending(facts);
    else if (facts.error_box)
        told = L"it ended with an error: " + without_period(*facts.error_box);
    if (facts.cut_short)
        told += (told.empty() ? L"the end" : L"; the end") + std::wstring(L" was cut short by a stuck control (") +
                *facts.cut_short + L")";
    if (told.empty())
        return L"no end written: the launcher was ended from outside, or the machine went off.";
    if (facts.exit_code && *facts.exit_code != L"0")
        told += L" (exit code " + *facts.exit_code + L")";
    return told + L".";
}

} // namespace

std::vector<std::vector<log_record>> sessions_in(const std::vector<log_record>& lines)
{
    std::vector<std::vector<log_record>> sessions;
    std::map<DWORD, size_t> open; // process id -> its session now
    for (const auto& line : lines) {
        if (starts_with(line.text, started_prefix)) {
            open[line.pid] = sessions.size();
            sessions.push_back({line});
            continue;
        }
        const auto session = open.find(line.pid);
        if (session != open.end())
            sessions[session->second].push_back(line);
        // else: a session whose start went with an earlier file
    }
    return sessions;
}

std::vector<std::wstring> tell_session(const std::vector<log_record>& session)
{
    session_facts facts;
    for (const auto& line : session)
        note(facts, line);
    const auto& start = session.front();
    return {local_time_text(start.local_time) + L": launcher in " +
                (facts.folder.empty() ? L"(unknown folder)" : facts.folder) + L" (process " + decimal(start.pid) + L"), " +
                (!facts.simulator.empty() ? L"simulator " + facts.simulator
                                          : std::wstring(facts.no_simulator ? L"no simulator" : L"simulator unknown")),
            L"  " + how_it_ended(facts)};
}

} // namespace orva::setup
