#pragma once
// A debug-output viewer in miniature: it owns the debug channel on a thread of its own and keeps
// every line it reads. The channel is the whole prefix's: a process is told by its id, and only
// the lines that came after the process now holding that id was created are its own (ids are
// reused, and an earlier holder may have written there while this listener ran).
#include "platform/trace/debug_channel.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orva::test {

using debug_line = debug_message;

class debug_listener {
public:
    // Takes the channel over from the writers of a listener that has gone: the tests that listen
    // hold the CTest resource lock debug_channel (or run alone), so no other listener runs.
    debug_listener();
    ~debug_listener();
    debug_listener(const debug_listener&) = delete;
    debug_listener& operator=(const debug_listener&) = delete;

    // The lines of the process that now has the id `pid` (keep a handle to it while asking).
    std::vector<std::wstring> lines_of(DWORD pid) const;
    size_t total_lines() const;
    // Waits until `pid` has written a line starting with `prefix`; false after `timeout`.
    bool wait_for_line(DWORD pid, std::wstring_view prefix, std::chrono::milliseconds timeout) const;

private:
    struct received_line {
        debug_line line;
        ULONGLONG received; // system time, as a process's creation time
    };
    void read_loop();

    debug_channel channel_{existing_buffer::take_over};
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::vector<received_line> lines_;
    std::thread reader_; // last: started once everything else is in place
};

} // namespace orva::test
