#pragma once
// The writing end of the system debug channel, with a bound on every wait. OutputDebugString waits
// for the channel's mutex without end and then up to 10 s for the listener's "buffer ready": a
// listener that stops reading would hold every line that long. This writer waits at most as long
// as it is told, and then gives the line up.
#include <windows.h>

#include <string_view>

namespace orva {

// Writes `line` (with its final line break) for the channel's listener. True when a listener took
// it or none listens; false when the channel stayed busy for `wait_ms`.
bool write_to_debug_channel(std::wstring_view line, DWORD wait_ms) noexcept;

} // namespace orva
