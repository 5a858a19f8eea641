#include "bench/process_probe.h"

#include "platform/error.h"
#include "stand_ins/protocol/qpc_clock.h"

#include "platform/unique_handle.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>

namespace orva::bench {
namespace {

double seconds_of(const FILETIME& t)
{
    ULARGE_INTEGER v{};
    v.LowPart = t.dwLowDateTime;
    v.HighPart = t.dwHighDateTime;
    return static_cast<double>(v.QuadPart) / 1e7;
}

double process_cpu_seconds(HANDLE process)
{
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &created, &ended, &kernel, &user))
        throw_last_error();
    return seconds_of(kernel) + seconds_of(user);
}

// The CPU time of the process's live threads. Wine reports no CPU time for a process other
// than the caller's, but does for each of its threads; on Windows the process figure is the
// larger one (it also counts ended threads), so taking the larger of the two is right on both.
double live_threads_cpu_seconds(HANDLE process)
{
    const DWORD pid = ::GetProcessId(process);
    const unique_file_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot)
        throw_last_error();
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    double total = 0;
    for (BOOL more = ::Thread32First(snapshot.get(), &entry); more; more = ::Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID != pid)
            continue;
        const unique_kernel_handle thread(::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID));
        FILETIME created{}, ended{}, kernel{}, user{};
        if (thread && ::GetThreadTimes(thread.get(), &created, &ended, &kernel, &user))
            total += seconds_of(kernel) + seconds_of(user);
        std::fprintf(stderr, "DEBUG pid %lu tid %lu open %d k %g u %g\n", pid, entry.th32ThreadID, !!thread, seconds_of(kernel), seconds_of(user));
    }
    return total;
}

} // namespace

process_sample sample_process(HANDLE process)
{
    process_sample s;
    if (::WaitForSingleObject(process, 0) != WAIT_TIMEOUT)
        throw error(L"the measured process has ended");
    if (!::GetProcessHandleCount(process, &s.handles))
        throw_last_error();
    std::fprintf(stderr, "DEBUG handles %lu pcpu %g\n", s.handles, process_cpu_seconds(process));
    PROCESS_MEMORY_COUNTERS memory{};
    if (!::GetProcessMemoryInfo(process, &memory, sizeof(memory)))
        throw_last_error();
    s.working_set_kb = memory.WorkingSetSize / 1024;
    s.peak_working_set_kb = memory.PeakWorkingSetSize / 1024;
    s.cpu_seconds = std::max(process_cpu_seconds(process), live_threads_cpu_seconds(process));
    s.taken_us = stand_in::qpc_microseconds();
    return s;
}

double cpu_percent(const process_sample& before, const process_sample& after)
{
    const double wall_seconds = static_cast<double>(after.taken_us - before.taken_us) / 1e6;
    return wall_seconds > 0 ? (after.cpu_seconds - before.cpu_seconds) / wall_seconds * 100 : 0;
}

} // namespace orva::bench
