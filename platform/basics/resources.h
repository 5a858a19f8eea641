#pragma once
// Text resources embedded in the running exe.
#include <windows.h>

#include <string>

namespace orva {

// The RCDATA resource `name` of the exe, read as UTF-8; throws when it is missing.
std::wstring load_text_resource(const wchar_t* name);

// The file version in the version resource of `module` (the running exe when null), as
// "2.0.2.25"; empty when it has none. A module loaded as a data file will do.
std::wstring file_version(HMODULE module = nullptr);

// The full path of `module` (the running exe when null), however long.
std::wstring module_path(HMODULE module = nullptr);

} // namespace orva
