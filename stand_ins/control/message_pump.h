#pragma once
// A message loop of the control's own, as some controls run one while they wait for something:
// it dispatches whatever comes for `milliseconds`, and swallows WM_QUIT as careless ones do.
#include <windows.h>

namespace orva::stand_in {

void pump_messages_for(DWORD milliseconds) noexcept;

} // namespace orva::stand_in
