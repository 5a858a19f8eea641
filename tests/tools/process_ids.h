#pragma once
// Finds processes by exe file name, for callers (shell scripts under Wine) that know no pid.
#include <windows.h>

#include <set>
#include <string_view>

namespace orva::test {

// The ids of the running processes whose exe is named `exe_name` (any case, no folder).
std::set<DWORD> processes_named(std::wstring_view exe_name);

} // namespace orva::test
