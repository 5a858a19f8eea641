#pragma once
// The control's class registration under one Software\Classes root (per user or per machine).
#include <windows.h>

namespace orva::stand_in {

// Writes CLSID\{class id} with InprocServer32 (this DLL, Apartment), Control and a
// friendly name under `root`\Software\Classes.
HRESULT register_control(HKEY root) noexcept;
// Removes what register_control wrote, and only when the registration names this DLL.
HRESULT unregister_control(HKEY root) noexcept;

} // namespace orva::stand_in
