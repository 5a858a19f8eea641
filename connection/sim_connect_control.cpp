/*
 * Turns the launcher's two typed calls into calls by DispID on the hosted control and hands back
 * each bool answer unchanged.
 */
#include "connection/sim_connect_control.h"

#include "connection/sim_connect_description.h"

namespace orva::sim_connect {

control::control(HWND parent, RECT place, std::vector<std::uint8_t> design_state, container_ambience ambience)
    : host_(description, std::move(design_state), parent, place, std::move(ambience))
{
}

bool control::Open(const std::wstring& name, long index)
{
    return host_.invoke_bool(dispid_open, {name, index});
}

bool control::SubscribeSystemEvent(long client_event_id, const std::wstring& name)
{
    // The id comes first, as the control's method declares it.
    return host_.invoke_bool(dispid_subscribe_system_event, {client_event_id, name});
}

} // namespace orva::sim_connect
