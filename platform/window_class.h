#pragma once
// Window classes of this exe, registered on first use.
#include <windows.h>

namespace orva {

// Registers `name` with `proc` unless it already is; throws orva::error when it cannot.
void register_window_class(const wchar_t* name, WNDPROC proc, HICON icon = nullptr, HCURSOR cursor = nullptr);

} // namespace orva
