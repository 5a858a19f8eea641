#pragma once
// The connection control with typed methods. The form binds its design's event names to the
// host's event slots; the launcher calls only the two methods below.
#include "platform/ole_host/ole_control.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orva::sim_connect {

class control {
public:
    control(HWND parent, RECT place, std::vector<std::uint8_t> design_state, container_ambience ambience = {});

    bool Open(const std::wstring& name, long index);
    bool SubscribeSystemEvent(long client_event_id, const std::wstring& name);

    ole_control& host() noexcept { return host_; }

private:
    ole_control host_;
};

} // namespace orva::sim_connect
