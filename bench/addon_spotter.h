#pragma once
// Notes when ORVA.exe first shows in the process list, i.e. when someone's CreateProcess has
// got that far; it looks every millisecond or so from its own thread.
#include <atomic>
#include <thread>

namespace orva::bench {

class addon_spotter {
public:
    addon_spotter();
    ~addon_spotter();
    addon_spotter(const addon_spotter&) = delete;
    addon_spotter& operator=(const addon_spotter&) = delete;

    // Stops looking; the QPC microseconds of the first sight, 0 when never seen.
    long long stop();

private:
    void watch() noexcept;

    std::atomic<bool> stopping_{false};
    long long seen_us_ = 0;
    std::thread thread_;
};

} // namespace orva::bench
