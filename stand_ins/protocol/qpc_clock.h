#pragma once
// The clock the stand-ins stamp their log and record lines with, so latencies can be read
// across processes: QueryPerformanceCounter in microseconds.
#include <windows.h>

namespace orva::stand_in {

inline long long qpc_microseconds() noexcept
{
    LARGE_INTEGER count{}, frequency{};
    ::QueryPerformanceCounter(&count);
    ::QueryPerformanceFrequency(&frequency);
    const long long f = frequency.QuadPart;
    // Split to stay clear of overflow on machines with a fast counter.
    return count.QuadPart / f * 1000000 + count.QuadPart % f * 1000000 / f;
}

} // namespace orva::stand_in
