/*
 * Samples a process's handles, working set and CPU time through its handle, and finds threads and
 * child processes in system-wide Tool Help snapshots. sample_process gathers one reading;
 * settled_sample repeats it until the CPU time stands still, and cpu_percent turns two readings
 * into a rate. Nothing is kept between calls, so a caller holds the earlier sample itself.
 */
#include "bench/process_probe.h"

#include "bench/handle_table.h"
#include "platform/basics/error.h"
#include "platform/basics/unique_handle.h"
#include "stand_ins/protocol/qpc_clock.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <string>

namespace orva::bench {
namespace {

// FILETIME counts units of 100 ns in two 32-bit halves: 25,000,000 units make 2.5 s.
double seconds_of(const FILETIME& t)
{
    ULARGE_INTEGER v{};
    v.LowPart = t.dwLowDateTime;
    v.HighPart = t.dwHighDateTime;
    return static_cast<double>(v.QuadPart) / 1e7;
}

// The CPU time of the process's live threads. Wine answers GetProcessTimes for another
// process with the caller's own times, but reads each thread's times right; on Windows the
// two agree while no thread ends, which holds for a launcher that waits.
double live_threads_cpu_seconds(HANDLE process)
{
    double total = 0;
    for (const DWORD id : thread_ids(::GetProcessId(process))) {
        const unique_kernel_handle thread(::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id));
        if (!thread)
            continue; // ended since the snapshot
        FILETIME created{}, ended{}, kernel{}, user{};
        if (!::GetThreadTimes(thread.get(), &created, &ended, &kernel, &user))
            throw_win32(::GetLastError(), L"cannot read the CPU time of thread " + std::to_wstring(id));
        total += seconds_of(kernel) + seconds_of(user);
    }
    return total;
}

// Wine answers GetProcessHandleCount with 0 for every process; its handle table is right.
DWORD handle_count(HANDLE process)
{
    DWORD count = 0;
    if (!::GetProcessHandleCount(process, &count))
        throw_last_error();
    if (count > 0)
        return count;
    return static_cast<DWORD>(handles_of(::GetProcessId(process)).size());
}

} // namespace

std::vector<DWORD> thread_ids(DWORD pid)
{
    // A thread snapshot covers the whole system whatever process id is passed, so the loop below
    // filters by owner.
    const unique_file_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot)
        throw_last_error();
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    std::vector<DWORD> ids;
    for (BOOL more = ::Thread32First(snapshot.get(), &entry); more; more = ::Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID == pid)
            ids.push_back(entry.th32ThreadID);
    }
    return ids;
}

process_sample sample_process(HANDLE process)
{
    process_sample s;
    // A wait of 0 ms merely polls: WAIT_TIMEOUT means still running, while an ended process or a
    // failed wait throws. The handle needs SYNCHRONIZE access for it.
    if (::WaitForSingleObject(process, 0) != WAIT_TIMEOUT)
        throw error(L"the measured process has ended");
    s.handles = handle_count(process);
    PROCESS_MEMORY_COUNTERS memory{};
    if (!::GetProcessMemoryInfo(process, &memory, sizeof(memory)))
        throw_last_error();
    s.working_set_kb = memory.WorkingSetSize / 1024;
    s.peak_working_set_kb = memory.PeakWorkingSetSize / 1024;
    s.cpu_seconds = live_threads_cpu_seconds(process);
    s.taken_us = stand_in::qpc_microseconds();
    return s;
}

process_sample settled_sample(HANDLE process)
{
    auto last = sample_process(process);
    // 150 rounds of 200 ms make the 30 s limit, with the sampling itself on top. The comparison is
    // exact, so the smallest change in CPU time means another round.
    for (int i = 0; i < 150; ++i) {
        ::Sleep(200);
        const auto now = sample_process(process);
        if (now.cpu_seconds == last.cpu_seconds)
            return now;
        last = now;
    }
    throw error(L"the measured process did not settle");
}

std::vector<PROCESSENTRY32W> listed_processes()
{
    const unique_file_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        throw_last_error();
    std::vector<PROCESSENTRY32W> processes;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry))
        processes.push_back(entry);
    return processes;
}

std::vector<DWORD> child_processes(DWORD parent, std::wstring_view exe_name)
{
    // lstrcmpiW needs a terminated string, which a string_view does not promise.
    const std::wstring name(exe_name);
    std::vector<DWORD> children;
    for (const auto& process : listed_processes()) {
        // The parent id is a record of who started the process and stays after that parent has
        // ended, so the children of an ended launcher are still found.
        if (process.th32ParentProcessID == parent && ::lstrcmpiW(process.szExeFile, name.c_str()) == 0)
            children.push_back(process.th32ProcessID);
    }
    return children;
}

double cpu_percent(const process_sample& before, const process_sample& after)
{
    // Half a second of CPU over 10 s of wall time gives 5; several busy threads can pass 100.
    // Samples with no time between them give 0 instead of a division by zero.
    const double wall_seconds = static_cast<double>(after.taken_us - before.taken_us) / 1e6;
    return wall_seconds > 0 ? (after.cpu_seconds - before.cpu_seconds) / wall_seconds * 100 : 0;
}

} // namespace orva::bench
