#include "setup/commands/dll_search.h"

#include <windows.h>

namespace orva::setup {

bool limit_dll_search_to_system() noexcept
{
    // Looked up, not imported: an import that Windows 7 may lack would keep the tool from starting.
    using set_directories = BOOL(WINAPI*)(DWORD);
    const auto set = reinterpret_cast<set_directories>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    if (set && set(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return true;
    ::SetDllDirectoryW(L"");
    return false;
}

} // namespace orva::setup
