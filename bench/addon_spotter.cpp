/*
 * A background thread polls the process list and stores the time at which each ORVA.exe id first
 * appears. Callers poll that map under the same mutex until their id turns up or the timeout
 * passes. The spotter has to exist before the process starts, or the sighting comes late.
 */
#include "bench/addon_spotter.h"

#include "bench/process_probe.h"
#include "platform/basics/error.h"
#include "stand_ins/protocol/qpc_clock.h"
#include "tests/support/process.h"

#include <string>

namespace orva::bench {

addon_spotter::addon_spotter() : thread_([this] { watch(); })
{
}

addon_spotter::~addon_spotter()
{
    // Set before the join, since watch loops until it sees this flag.
    stopping_ = true;
    thread_.join();
}

long long addon_spotter::first_seen_us(DWORD pid, std::chrono::milliseconds timeout)
{
    long long at = 0;
    if (!test::eventually([&] { return seen(pid, at); }, timeout))
        throw error(L"ORVA.exe (process " + std::to_wstring(pid) + L") never showed in the process list");
    return at;
}

bool addon_spotter::seen(DWORD pid, long long& at)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = first_seen_us_.find(pid);
    if (found == first_seen_us_.end())
        return false;
    at = found->second;
    return true;
}

void addon_spotter::watch() noexcept
{
    while (!stopping_) {
        note_listed_addons();
        ::Sleep(1);
    }
}

void addon_spotter::note_listed_addons() noexcept
try {
    const auto processes = listed_processes();
    // Stamped after the listing returns and before the lock, so waiting for a reader does not
    // delay the time.
    const auto now = stand_in::qpc_microseconds();
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& process : processes) {
        if (::lstrcmpiW(process.szExeFile, L"ORVA.exe") == 0)
            first_seen_us_.emplace(process.th32ProcessID, now); // keeps the first sight
    }
} catch (...) {
    // A list that cannot be read now is looked at again a moment later.
}

} // namespace orva::bench
