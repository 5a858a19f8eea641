/*
 * Turns a comma-separated list of mode names into a set of flags, and holds the endless wait for
 * calls that are to never return. misbehaviour_from_environment reads the variable and passes its
 * text to parse_misbehaviour, which looks up each name in one table and throws on an unknown one.
 * The order of names does not matter, and a repeated name changes nothing.
 */
#include "stand_ins/control/misbehaviour.h"

#include "platform/basics/error.h"
#include "stand_ins/control/debug_note.h"

#include <windows.h>

namespace orva::stand_in {
namespace {

// Ties a name to the member it switches on, so that adding a mode takes a flag and a table row,
// not another branch.
struct named_mode {
    const wchar_t* name;
    bool misbehaviour::*flag;
};
constexpr named_mode modes[] = {
    {L"worker-thread-events", &misbehaviour::worker_thread_events},
    {L"events-inside-calls", &misbehaviour::events_inside_calls},
    {L"pump-in-calls", &misbehaviour::pumps_in_calls},
    {L"old-thunk", &misbehaviour::old_thunk},
    {L"strict-site", &misbehaviour::strict_site},
    {L"no-events", &misbehaviour::no_connection_point},
    {L"rejects-state", &misbehaviour::rejects_state},
    {L"odd-name", &misbehaviour::odd_name},
    {L"lingering-thread", &misbehaviour::lingering_thread},
    {L"close-never-returns", &misbehaviour::close_never_returns},
    {L"open-never-returns", &misbehaviour::open_never_returns},
    {L"open-pumps-forever", &misbehaviour::open_pumps_forever},
    {L"create-never-returns", &misbehaviour::create_never_returns},
    {L"set-client-site-never-returns", &misbehaviour::site_never_returns},
    {L"load-never-returns", &misbehaviour::load_never_returns},
    {L"advise-never-returns", &misbehaviour::advise_never_returns},
    {L"do-verb-never-returns", &misbehaviour::verb_never_returns},
};

std::wstring_view trimmed(std::wstring_view s)
{
    // Only spaces are cut; a tab stays part of the name and makes it unknown.
    while (!s.empty() && s.front() == L' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == L' ')
        s.remove_suffix(1);
    return s;
}

void set_mode(misbehaviour& m, std::wstring_view name)
{
    for (const auto& mode : modes) {
        if (name == mode.name) {
            m.*mode.flag = true;
            return;
        }
    }
    throw error(L"Unknown stand-in control mode: " + std::wstring(name), E_INVALIDARG);
}

} // namespace

misbehaviour parse_misbehaviour(std::wstring_view names)
{
    misbehaviour m;
    while (!names.empty()) {
        const auto comma = names.find(L',');
        // Without a comma the position is npos, and substr takes the whole rest. The text
        // "old-thunk, ,odd-name" gives "old-thunk", an empty name that is skipped, and "odd-name".
        const auto name = trimmed(names.substr(0, comma));
        if (!name.empty())
            set_mode(m, name);
        names = comma == std::wstring_view::npos ? std::wstring_view{} : names.substr(comma + 1);
    }
    return m;
}

misbehaviour misbehaviour_from_environment()
{
    wchar_t value[512] = {};
    const DWORD length = ::GetEnvironmentVariableW(modes_variable, value, static_cast<DWORD>(std::size(value)));
    // On success the length leaves out the terminator, so it is at most 511 here. An unset or
    // empty variable gives 0, which leaves every mode off.
    if (length == 0 || length >= std::size(value))
        return {};
    return parse_misbehaviour(std::wstring_view(value, length));
}

[[noreturn]] void block_for_good(const wchar_t* call) noexcept
{
    // Building the text can throw, and in a noexcept function that would end the process instead
    // of blocking; losing the note is the lesser harm.
    try {
        note((std::wstring(call) + L" never returns").c_str());
    } catch (...) {
    }
    for (;;)
        ::Sleep(INFINITE);
}

} // namespace orva::stand_in
