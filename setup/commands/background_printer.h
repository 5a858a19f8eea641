#pragma once
// Prints lines on a thread of its own, in the order they were handed over, so that whoever hands
// them over never waits for the console: a console window with a selection in it (users select a
// line to copy it) stops every write until the selection is cleared, and the trace command must
// keep reading the debug channel meanwhile, or every writer on it waits.
#include "setup/commands/setup_commands.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace orva::setup {

class background_printer {
public:
    // At most `capacity` lines wait; more are dropped and counted, and the count is printed
    // once printing goes on.
    explicit background_printer(report print, size_t capacity = 10000);
    background_printer(const background_printer&) = delete;
    background_printer& operator=(const background_printer&) = delete;
    // Prints what waits (it may wait for the console), then ends the thread.
    ~background_printer();

    void post(std::wstring line);
    // As the destructor; then rethrows the first failure of the printing, if any.
    void finish();

private:
    void run() noexcept;
    bool next(std::wstring& line);

    report print_;
    size_t capacity_;
    std::mutex lock_;
    std::condition_variable posted_;
    std::deque<std::wstring> waiting_;
    size_t dropped_ = 0;
    bool finishing_ = false;
    std::exception_ptr failure_;
    std::thread thread_; // last: started once everything else is in place
};

} // namespace orva::setup
