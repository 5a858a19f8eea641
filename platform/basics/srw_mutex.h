#pragma once
// A lock that cannot fail: a slim reader/writer lock, taken exclusively, for std::lock_guard and
// std::unique_lock. std::mutex::lock may throw std::system_error, which no window procedure, COM
// method or end guard of ours may let out, and it brings the runtime's error texts into the exe.
#include <windows.h>

namespace orva {

class srw_mutex {
public:
    srw_mutex() noexcept = default;
    srw_mutex(const srw_mutex&) = delete;
    srw_mutex& operator=(const srw_mutex&) = delete;

    void lock() noexcept { ::AcquireSRWLockExclusive(&lock_); }
    bool try_lock() noexcept { return ::TryAcquireSRWLockExclusive(&lock_) != FALSE; }
    void unlock() noexcept { ::ReleaseSRWLockExclusive(&lock_); }
    // For SleepConditionVariableSRW, with the lock held exclusively.
    SRWLOCK* native() noexcept { return &lock_; }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

} // namespace orva
