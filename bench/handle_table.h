#pragma once
// The system's handle table, read for one process: which handles it holds and of what kind.
// It is the one source of handle counts that Wine gets right (its GetProcessHandleCount
// answers 0 for every process).
#include <windows.h>

#include <set>
#include <string>

namespace orva::bench {

std::set<ULONG_PTR> handles_of(DWORD pid);

// "Event", "File", ... for handle `value` of `process` (opened with PROCESS_DUP_HANDLE);
// "?" when it cannot be told.
std::wstring handle_kind(HANDLE process, ULONG_PTR value);

// Each kind of the handles `after` holds that `before` did not, with a count: "Event x1".
std::wstring describe_new_handles(HANDLE process, const std::set<ULONG_PTR>& before, const std::set<ULONG_PTR>& after);

} // namespace orva::bench
