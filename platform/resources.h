#pragma once
// Text resources embedded in the running exe.
#include <windows.h>

#include <string>

namespace orva {

// The RCDATA resource `name` of the exe, read as UTF-8; throws when it is missing.
std::wstring load_text_resource(const wchar_t* name);

// The file version of the running exe's version resource, as "2.0.2.25"; empty when it has none.
std::wstring file_version();

// The full path of `module` (the running exe when null), however long.
std::wstring module_path(HMODULE module = nullptr);

} // namespace orva
