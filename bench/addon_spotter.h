#pragma once
// Notes when each ORVA.exe process first shows in the process list, i.e. when someone's
// CreateProcess has got that far; it looks every millisecond or so from its own thread.
// Sightings are kept by process id, so an ORVA.exe of an earlier run that is still on its way
// out cannot pass for the one being timed.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace orva::bench {

class addon_spotter {
public:
    addon_spotter();
    ~addon_spotter();
    addon_spotter(const addon_spotter&) = delete;
    addon_spotter& operator=(const addon_spotter&) = delete;

    // The QPC microseconds of the first sight of process `pid`, waiting up to `timeout` for
    // it; throws orva::error when it was not seen.
    long long first_seen_us(DWORD pid, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    void watch() noexcept;
    void note_listed_addons() noexcept;
    bool seen(DWORD pid, long long& at);

    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::map<DWORD, long long> first_seen_us_;
    std::thread thread_; // declared last: starts once the members above exist
};

} // namespace orva::bench
