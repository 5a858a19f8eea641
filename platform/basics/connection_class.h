#pragma once
// The connection control's class id: the launcher creates the control by it, and the setup tool
// checks its registration. The one place it is written.
#include <windows.h>

namespace orva {

inline constexpr CLSID connection_control_class_id = {
    0x8432B20D, 0x7050, 0x4865, {0x98, 0xE4, 0xE4, 0x88, 0x68, 0xE6, 0x7C, 0x9C}};

} // namespace orva
