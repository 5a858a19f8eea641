/*
 * Walks one snapshot of the system's processes, collects those whose executable name matches a
 * short fixed list, and reports them in a single line.
 */
#include "setup/status/running_simulators.h"

#include "platform/basics/text.h"
#include "platform/basics/unique_handle.h"

#include <windows.h>
#include <tlhelp32.h>

namespace orva::setup {
namespace {

constexpr const wchar_t* simulator_names[] = {L"fsx.exe", L"prepar3d.exe"};

bool is_simulator(const wchar_t* exe_name)
{
    for (const auto* name : simulator_names) {
        // The -1 lengths mean null-terminated strings, and TRUE ignores case, so "FSX.EXE" matches
        // too.
        if (::CompareStringOrdinal(exe_name, -1, name, -1, TRUE) == CSTR_EQUAL)
            return true;
    }
    return false;
}

} // namespace

void say_running_simulators(const report& say)
{
    std::wstring found;
    const unique_file_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof(entry);
    for (bool more = snapshot && ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry)) {
        if (is_simulator(entry.szExeFile))
            found += (found.empty() ? L"" : L", ") + std::wstring(entry.szExeFile) + L" (process " +
                     decimal(entry.th32ProcessID) + L")";
    }
    // A failed snapshot reads as unknown, so it is not mistaken for an empty result.
    say(L"simulators running now: " + (snapshot ? (found.empty() ? L"none" : found) : L"unknown (no process list)"));
}

} // namespace orva::setup
