#include "platform/trace/trace_writer.h"

#include "platform/basics/error.h"
#include "platform/basics/text.h"

#include <mutex>
#include <utility>

namespace orva {
namespace {

trace_entry entry_now(std::wstring text)
{
    trace_entry entry{{}, std::move(text)};
    ::GetLocalTime(&entry.local_time);
    return entry;
}

} // namespace

trace_writer::trace_writer(trace_outlets outlets, size_t queue_bound, DWORD channel_wait, writer_thread thread)
    : outlets_(std::move(outlets)), queue_bound_(queue_bound), channel_wait_(channel_wait),
      work_(::CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    if (!work_)
        throw_last_error();
    if (thread == writer_thread::own)
        start_own_thread();
}

void trace_writer::start_own_thread()
{
    if (thread_)
        return;
    // A small reservation (pages are committed only as used): the thread formats and writes lines,
    // and makes the log's folder once.
    thread_.reset(
        ::CreateThread(nullptr, 256 * 1024, &trace_writer::run, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread_)
        throw_last_error();
}

trace_writer::~trace_writer()
{
    if (!thread_)
        return;
    {
        const std::lock_guard hold(lock_);
        stopping_ = true;
    }
    ::SetEvent(work_.get());
    ::WaitForSingleObject(thread_.get(), INFINITE);
}

void trace_writer::post(trace_entry entry) noexcept
{
    {
        const std::lock_guard hold(lock_);
        if (queue_.size() >= queue_bound_) {
            ++overflowed_;
            return;
        }
        try {
            queue_.push_back(std::move(entry));
        } catch (...) {
            ++overflowed_;
            return;
        }
        ++posted_;
    }
    ::SetEvent(work_.get());
}

bool trace_writer::flush(DWORD max_ms) noexcept
{
    const deadline until = deadline::in(max_ms);
    unsigned long long target = 0;
    {
        const std::lock_guard hold(lock_);
        target = posted_;
        flushing_ = until;
    }
    const auto done = [&](bool flushed) {
        flushing_ = deadline::none(); // under lock_
        return flushed;
    };
    for (;;) {
        // No thread is writing: this one does, within what is left of its time.
        if (writing_.try_lock()) {
            write_batches(until);
            writing_.unlock();
        }
        const std::lock_guard hold(lock_);
        if (finished_ >= target)
            return done(true);
        const DWORD wait = until.left();
        if (wait == 0)
            return done(false);
        // Woken when the writing thread finishes a batch; then this one may write the rest.
        ::SleepConditionVariableSRW(&written_, lock_.native(), wait, 0);
    }
}

DWORD WINAPI trace_writer::run(void* self) noexcept
{
    static_cast<trace_writer*>(self)->write_until_stopped();
    return 0;
}

// Also shortens `until` to a flush's end, when one waits.
std::vector<trace_entry> trace_writer::take_batch(deadline& until) noexcept
{
    std::vector<trace_entry> batch;
    const std::lock_guard hold(lock_);
    until = until.sooner(flushing_);
    try {
        batch.reserve(queue_.size() + 1);
        for (auto& entry : queue_)
            batch.push_back(std::move(entry));
        if (overflowed_ != 0) {
            batch.push_back(entry_now(decimal(static_cast<long long>(overflowed_)) +
                                      L" lines were dropped: more were traced at once than the trace holds"));
            overflowed_ = 0;
        }
    } catch (...) {
        // Out of memory: these lines are lost, and the ones after them still go out.
    }
    queue_.clear();
    return batch;
}

void trace_writer::write_until_stopped() noexcept
{
    for (;;) {
        ::WaitForSingleObject(work_.get(), INFINITE);
        write_queued(INFINITE);
        const std::lock_guard hold(lock_);
        if (stopping_ && queue_.empty())
            return;
    }
}

void trace_writer::write_queued(DWORD within_ms) noexcept
{
    const std::lock_guard writing(writing_);
    write_batches(deadline::in(within_ms));
}

// Under writing_: one thread at a time, so the lines keep their order.
void trace_writer::write_batches(deadline until) noexcept
{
    for (;;) {
        auto batch = take_batch(until);
        if (batch.empty())
            return;
        try {
            if (outlets_.to_log)
                outlets_.to_log(batch, until);
        } catch (...) {
        }
        for (const auto& entry : batch) {
            try {
                deliver(entry, until);
            } catch (...) {
            }
        }
        const std::lock_guard hold(lock_);
        finished_ = posted_ - queue_.size();
        ::WakeAllConditionVariable(&written_);
    }
}

void trace_writer::deliver(const trace_entry& entry, deadline until)
{
    if (undelivered_ != 0) {
        const std::wstring said = decimal(static_cast<long long>(undelivered_)) +
                                  L" lines were not delivered: the debug channel's listener did not take them within " +
                                  decimal(channel_wait_) + L" ms";
        if (to_channel(said, until))
            undelivered_ = 0;
    }
    if (!to_channel(entry.text, until))
        ++undelivered_;
}

// Once a line was not taken, the next ones are offered without a wait until the listener takes
// one again: a stalled listener costs one wait, not one per line.
bool trace_writer::to_channel(std::wstring_view text, deadline until)
{
    const bool delivered = outlets_.to_channel(text, channel_stalled_ ? 0 : until.cap(channel_wait_));
    channel_stalled_ = !delivered;
    return delivered;
}

} // namespace orva
