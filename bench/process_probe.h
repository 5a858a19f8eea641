#pragma once
// What another process costs right now, read from outside through its handle, the way Task
// Manager would: open handles, working set, CPU time.
#include <windows.h>
#include <tlhelp32.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace orva::bench {

struct process_sample {
    DWORD handles = 0;
    size_t working_set_kb = 0;
    size_t peak_working_set_kb = 0;
    double cpu_seconds = 0; // kernel + user since the process started
    long long taken_us = 0; // on the stand-ins' QPC clock
};

// The threads of process `pid` as Tool Help lists them now; throws orva::error when it cannot.
std::vector<DWORD> thread_ids(DWORD pid);

// Throws orva::error when the process cannot be read (or has ended).
process_sample sample_process(HANDLE process);

// The process list as Tool Help shows it now; throws orva::error when it cannot be read.
std::vector<PROCESSENTRY32W> listed_processes();

// The processes named `exe_name` that process `parent` started and that still run; throws
// orva::error when the process list cannot be read.
std::vector<DWORD> child_processes(DWORD parent, std::wstring_view exe_name);

// A sample once the process has worked through what it was given: when its CPU time stops moving
// over 200 ms. Throws orva::error when it never does within 30 s.
process_sample settled_sample(HANDLE process);

// The share of one core the process used between two samples, in percent.
double cpu_percent(const process_sample& before, const process_sample& after);

} // namespace orva::bench
