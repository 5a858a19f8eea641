#pragma once
// A debug-output viewer in miniature: it owns the shared buffer and the two events through
// which OutputDebugString hands its text to whoever listens, and keeps every line it reads.
#include "platform/unique_handle.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orva::test {

struct debug_line {
    DWORD pid;
    std::wstring text;  // without its final line break, from the system's 8-bit code page
};

class debug_listener {
public:
    // Throws orva::error when another listener already owns the buffer.
    debug_listener();
    ~debug_listener();
    debug_listener(const debug_listener&) = delete;
    debug_listener& operator=(const debug_listener&) = delete;

    std::vector<std::wstring> lines_of(DWORD pid) const;
    size_t total_lines() const;
    // Waits until `pid` has written a line starting with `prefix`; false after `timeout`.
    bool wait_for_line(DWORD pid, std::wstring_view prefix, std::chrono::milliseconds timeout) const;

private:
    void read_loop();

    unique_kernel_handle buffer_;
    unique_kernel_handle buffer_ready_;
    unique_kernel_handle data_ready_;
    unique_mapped_view view_;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::vector<debug_line> lines_;
    std::thread reader_;  // last: started once everything else is in place
};

} // namespace orva::test
