/*
 * Maps an event's name or DispID to its index in the description's table, the slot under which
 * event_sink keeps handlers and refusal counts.
 */
#include "platform/ole_host/ole_control.h"

#include <algorithm>

namespace orva {
namespace {

template <typename Match>
std::optional<size_t> find_event(const control_description& description, Match match)
{
    const auto found = std::find_if(description.begin(), description.end(), match);
    if (found == description.end())
        return std::nullopt;
    return static_cast<size_t>(found - description.begin());
}

} // namespace

std::optional<size_t> event_slot(const control_description& description, std::wstring_view event_name)
{
    // The match is exact, including case; the first entry wins if two are equal, and an unknown
    // name gives nullopt.
    return find_event(description, [&](const control_event& e) { return event_name == e.name; });
}

std::optional<size_t> event_slot_of_dispid(const control_description& description, DISPID id)
{
    return find_event(description, [&](const control_event& e) { return e.id == id; });
}

} // namespace orva
