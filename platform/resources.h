#pragma once
// Text resources embedded in the running exe.
#include <string>

namespace orva {

// The RCDATA resource `name` of the exe, read as UTF-8; throws when it is missing.
std::wstring load_text_resource(const wchar_t* name);

// The full path of the running exe, however long.
std::wstring module_path();

} // namespace orva
