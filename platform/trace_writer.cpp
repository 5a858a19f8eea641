/*
 * Takes trace lines from callers on any thread and writes them out from one background thread.
 * post puts a line in the bounded queue under lock_ and sets the work_ event; the thread wakes,
 * takes the whole queue as one batch, and gives it first to the log, then line by line to the
 * debug channel, with lock_ released. flush compares two running counts, posted_ and finished_,
 * and sleeps on written_ until the second catches up. The destructor sets stopping_ and joins the
 * thread, which leaves only once the queue is empty.
 */
#include "platform/trace_writer.h"

#include "platform/error.h"
#include "platform/text.h"

#include <utility>

namespace orva {
namespace {

class exclusive_lock {
public:
    explicit exclusive_lock(SRWLOCK& lock) noexcept : lock_(lock) { ::AcquireSRWLockExclusive(&lock_); }
    exclusive_lock(const exclusive_lock&) = delete;
    exclusive_lock& operator=(const exclusive_lock&) = delete;
    ~exclusive_lock() { ::ReleaseSRWLockExclusive(&lock_); }

private:
    SRWLOCK& lock_;
};

trace_entry entry_now(std::wstring text)
{
    trace_entry entry{{}, std::move(text)};
    ::GetLocalTime(&entry.local_time);
    return entry;
}

} // namespace

trace_writer::trace_writer(trace_outlets outlets, size_t queue_bound, DWORD channel_wait)
    : outlets_(std::move(outlets)), queue_bound_(queue_bound), channel_wait_(channel_wait),
      work_(::CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    if (!work_)
        throw_last_error();
    // A small reservation (pages are committed only as used): the thread formats and writes lines,
    // and makes the log's folder once.
    thread_.reset(
        ::CreateThread(nullptr, 256 * 1024, &trace_writer::run, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread_)
        throw_last_error();
}

trace_writer::~trace_writer()
{
    {
        // Released before the wait below: the thread needs this lock to see stopping_, so holding
        // it would deadlock the join.
        exclusive_lock hold(lock_);
        stopping_ = true;
    }
    ::SetEvent(work_.get());
    ::WaitForSingleObject(thread_.get(), INFINITE);
}

void trace_writer::post(trace_entry entry) noexcept
{
    {
        exclusive_lock hold(lock_);
        // A refused line is left out of posted_, so no flush waits for it.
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
    const ULONGLONG start = ::GetTickCount64();
    exclusive_lock hold(lock_);
    const auto target = posted_;
    while (finished_ < target) {
        // Each finished batch or spurious wake ends the sleep, so the time left is worked out
        // anew: with max_ms 500 and 120 spent, the next sleep is at most 380.
        const ULONGLONG spent = ::GetTickCount64() - start;
        if (spent >= max_ms)
            return false;
        ::SleepConditionVariableSRW(&written_, &lock_, static_cast<DWORD>(max_ms - spent), 0);
    }
    return true;
}

DWORD WINAPI trace_writer::run(void* self) noexcept
{
    static_cast<trace_writer*>(self)->write_until_stopped();
    return 0;
}

std::vector<trace_entry> trace_writer::take_batch() noexcept
{
    std::vector<trace_entry> batch;
    exclusive_lock hold(lock_);
    try {
        // One more than the queue holds, for the drop notice, so push_back never reallocates
        // halfway.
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
        // The auto-reset event folds several posts into one wake, so each wake drains until a
        // batch comes back empty.
        for (;;) {
            auto batch = take_batch();
            const auto taken = batch.size();
            if (taken == 0)
                break;
            try {
                if (outlets_.to_log)
                    outlets_.to_log(batch);
            } catch (...) {
            }
            for (const auto& entry : batch) {
                try {
                    deliver(entry);
                } catch (...) {
                }
            }
            exclusive_lock hold(lock_);
            // Lines posted during the writing are still queued and do not count: 10 posted with 3
            // waiting gives 7. The batch's size would not do, as it can include the drop notice,
            // which posted_ never counted.
            finished_ = posted_ - queue_.size();
            ::WakeAllConditionVariable(&written_);
        }
        exclusive_lock hold(lock_);
        if (stopping_ && queue_.empty())
            return;
    }
}

void trace_writer::deliver(const trace_entry& entry)
{
    if (undelivered_ != 0) {
        const std::wstring said = decimal(static_cast<long long>(undelivered_)) +
                                  L" lines were not delivered: the debug channel's listener did not take them within " +
                                  decimal(channel_wait_) + L" ms";
        // When this fails, the count is kept and channel_stalled_ is set, so the entry below is
        // offered with no wait.
        if (to_channel(said))
            undelivered_ = 0;
    }
    if (!to_channel(entry.text))
        ++undelivered_;
}

// Once a line was not taken, the next ones are offered without a wait until the listener takes
// one again: a stalled listener costs one wait, not one per line.
bool trace_writer::to_channel(std::wstring_view text)
{
    const bool delivered = outlets_.to_channel(text, channel_stalled_ ? 0 : channel_wait_);
    channel_stalled_ = !delivered;
    return delivered;
}

} // namespace orva
