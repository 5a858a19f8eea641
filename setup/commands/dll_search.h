#pragma once
// The tool is unzipped into Downloads and double-clicked there, beside whatever else was
// downloaded: a DLL loaded by name must never come from its own folder or the current one.

namespace orva::setup {

// DLLs loaded by name come from the system folder only, from now on. False where the system
// offers no such limit (Windows 7 without its 2011 loader update); the current folder is then at
// least taken out of the search.
bool limit_dll_search_to_system() noexcept;

} // namespace orva::setup
