#include "bench/process_probe.h"

#include "platform/error.h"
#include "stand_ins/protocol/qpc_clock.h"

#include <psapi.h>

namespace orva::bench {
namespace {

double seconds_of(const FILETIME& t)
{
    ULARGE_INTEGER v{};
    v.LowPart = t.dwLowDateTime;
    v.HighPart = t.dwHighDateTime;
    return static_cast<double>(v.QuadPart) / 1e7;
}

} // namespace

process_sample sample_process(HANDLE process)
{
    process_sample s;
    if (::WaitForSingleObject(process, 0) != WAIT_TIMEOUT)
        throw error(L"the measured process has ended");
    if (!::GetProcessHandleCount(process, &s.handles))
        throw_last_error();
    PROCESS_MEMORY_COUNTERS memory{};
    if (!::GetProcessMemoryInfo(process, &memory, sizeof(memory)))
        throw_last_error();
    s.working_set_kb = memory.WorkingSetSize / 1024;
    s.peak_working_set_kb = memory.PeakWorkingSetSize / 1024;
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &created, &ended, &kernel, &user))
        throw_last_error();
    s.cpu_seconds = seconds_of(kernel) + seconds_of(user);
    s.taken_us = stand_in::qpc_microseconds();
    return s;
}

double cpu_percent(const process_sample& before, const process_sample& after)
{
    const double wall_seconds = static_cast<double>(after.taken_us - before.taken_us) / 1e6;
    return wall_seconds > 0 ? (after.cpu_seconds - before.cpu_seconds) / wall_seconds * 100 : 0;
}

} // namespace orva::bench
