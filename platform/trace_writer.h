#pragma once
// The trace's own thread: callers queue a line and go on; the thread writes each batch to the log
// file, then hands the lines one by one to the debug channel. A listener that stops reading costs
// the launcher nothing: a line the channel does not take within a short wait is dropped, counted,
// and the count is said on the channel once it takes lines again. The queue is bounded; what does
// not fit is dropped and counted too.
#include "platform/unique_handle.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orva {

struct trace_entry {
    SYSTEMTIME local_time; // when the line was traced, not when it was written
    std::wstring text;     // one line's text: no prefix, no line break
};

// Where the lines go: the system behind them in the program, fakes in tests.
struct trace_outlets {
    // Delivers one whole line to the debug channel, waiting at most `wait_ms`; false when it
    // could not be delivered in that time.
    std::function<bool(std::wstring_view text, DWORD wait_ms)> to_channel;
    // Keeps a batch of lines (the log file); empty when the lines go to the channel only.
    std::function<void(const std::vector<trace_entry>& batch)> to_log;
};

inline constexpr size_t trace_queue_bound = 256;
inline constexpr DWORD channel_wait_ms = 500;

class trace_writer {
public:
    // Throws orva::error when its thread cannot be made.
    explicit trace_writer(trace_outlets outlets, size_t queue_bound = trace_queue_bound,
                          DWORD channel_wait = channel_wait_ms);
    trace_writer(const trace_writer&) = delete;
    trace_writer& operator=(const trace_writer&) = delete;
    // Stops the thread once the lines queued so far are out (tests; the program keeps its writer).
    ~trace_writer();

    // Queues one line; never waits for the thread.
    void post(trace_entry entry) noexcept;
    // Waits at most `max_ms` until every line posted before the call has been written or
    // dropped; true when they have.
    bool flush(DWORD max_ms) noexcept;

private:
    static DWORD WINAPI run(void* self) noexcept;
    void write_until_stopped() noexcept;
    std::vector<trace_entry> take_batch() noexcept;
    void deliver(const trace_entry& entry);
    bool to_channel(std::wstring_view text);

    trace_outlets outlets_;
    size_t queue_bound_;
    DWORD channel_wait_;
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE written_ = CONDITION_VARIABLE_INIT;
    std::deque<trace_entry> queue_;
    unsigned long long posted_ = 0;     // lines accepted, under lock_
    unsigned long long finished_ = 0;   // lines written or dropped, under lock_
    unsigned long long overflowed_ = 0; // lines the full queue refused, not yet said; under lock_
    bool stopping_ = false;             // under lock_
    // The writer thread's own.
    unsigned long long undelivered_ = 0; // lines the channel did not take, not yet said
    bool channel_stalled_ = false;       // the last line was not taken: do not wait for the next
    unique_kernel_handle work_;
    unique_kernel_handle thread_;
};

} // namespace orva
