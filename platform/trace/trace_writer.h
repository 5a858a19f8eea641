#pragma once
// The trace's writer: callers queue a line and go on; a thread writes each batch to the log file,
// then hands the lines one by one to the debug channel. The thread is the writer's own, or one the
// program already has that mostly waits (the end guard's): under Wine each thread costs about a
// megabyte of working set, and a waiting launcher needs no second thread for its few lines. A listener that stops reading costs
// the launcher nothing: a line the channel does not take within a short wait is dropped, counted,
// and the count is said on the channel once it takes lines again. The queue is bounded; what does
// not fit is dropped and counted too.
#include "platform/basics/deadline.h"
#include "platform/basics/srw_mutex.h"
#include "platform/basics/unique_handle.h"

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
    // Keeps a batch of lines (the log file), waiting for nothing past `until`; empty when the
    // lines go to the channel only.
    std::function<void(const std::vector<trace_entry>& batch, deadline until)> to_log;
};

inline constexpr size_t trace_queue_bound = 256;
inline constexpr DWORD channel_wait_ms = 500;

enum class writer_thread {
    own,    // made with the writer
    served, // another thread waits on work_event() and calls write_queued()
};

class trace_writer {
public:
    // Throws orva::error when its own thread cannot be made.
    explicit trace_writer(trace_outlets outlets, size_t queue_bound = trace_queue_bound,
                          DWORD channel_wait = channel_wait_ms, writer_thread thread = writer_thread::own);
    trace_writer(const trace_writer&) = delete;
    trace_writer& operator=(const trace_writer&) = delete;
    // Stops its own thread once the lines queued so far are out (tests; the program keeps its
    // writer).
    ~trace_writer();

    // Queues one line; never waits for the thread.
    void post(trace_entry entry) noexcept;
    // Waits at most `max_ms` until every line posted before the call has been written or
    // dropped; true when they have. Writes them itself when no other thread is writing, so that
    // it also works on the thread that serves the writer; a thread that is writing keeps to the
    // same time from its next batch on.
    bool flush(DWORD max_ms) noexcept;

    // Served: set (auto-reset) when lines are queued.
    HANDLE work_event() const noexcept { return work_.get(); }
    // Served: writes the lines queued now, all of them within `within_ms` (INFINITE: each wait
    // keeps its own bound, the channel's per line and the log's lock per batch). While the channel
    // does not take them, the caller's thread waits once, not per line.
    void write_queued(DWORD within_ms) noexcept;
    // Makes the writer's own thread after all (the thread meant to serve it could not be made).
    // Throws orva::error when it cannot be made either.
    void start_own_thread();
    bool has_own_thread() const noexcept { return static_cast<bool>(thread_); }

private:
    static DWORD WINAPI run(void* self) noexcept;
    void write_until_stopped() noexcept;
    void write_batches(deadline until) noexcept;
    std::vector<trace_entry> take_batch(deadline& until) noexcept;
    void deliver(const trace_entry& entry, deadline until);
    bool to_channel(std::wstring_view text, deadline until);

    trace_outlets outlets_;
    size_t queue_bound_;
    DWORD channel_wait_;
    srw_mutex lock_;
    CONDITION_VARIABLE written_ = CONDITION_VARIABLE_INIT;
    std::deque<trace_entry> queue_;
    unsigned long long posted_ = 0;        // lines accepted, under lock_
    unsigned long long finished_ = 0;      // lines written or dropped, under lock_
    unsigned long long overflowed_ = 0;    // lines the full queue refused, not yet said; under lock_
    bool stopping_ = false;                // under lock_
    deadline flushing_ = deadline::none(); // a flush's end, which the writing thread keeps to; under lock_
    srw_mutex writing_;                    // held by the one thread writing; the two below are its own
    unsigned long long undelivered_ = 0;   // lines the channel did not take, not yet said
    bool channel_stalled_ = false;         // the last line was not taken: do not wait for the next
    unique_kernel_handle work_;
    unique_kernel_handle thread_;
};

} // namespace orva
