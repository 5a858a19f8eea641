#pragma once
// Which standard icon a static icon control of another process shows.
#include "tests/support/box_watcher.h"

#include <windows.h>

#include <chrono>

namespace orva::test {

// `none` for an empty control; `unknown` when the control still shows nothing after `patience`
// (not painted yet, covered) or shows an icon that is none of the standard ones.
box_icon identify_icon(HWND icon_control, std::chrono::milliseconds patience);

} // namespace orva::test
