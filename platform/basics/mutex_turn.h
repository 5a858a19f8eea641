#pragma once
// A turn at a named mutex, taken with a bounded wait and given back at the end of the scope.
#include <windows.h>

namespace orva {

class mutex_turn {
public:
    mutex_turn(HANDLE mutex, DWORD wait_ms) noexcept : mutex_(mutex)
    {
        const DWORD waited = mutex ? ::WaitForSingleObject(mutex, wait_ms) : WAIT_FAILED;
        // Abandoned: its holder ended during its turn, and the turn is ours now.
        taken_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    mutex_turn(const mutex_turn&) = delete;
    mutex_turn& operator=(const mutex_turn&) = delete;
    ~mutex_turn()
    {
        if (taken_)
            ::ReleaseMutex(mutex_);
    }
    bool taken() const noexcept { return taken_; }

private:
    HANDLE mutex_;
    bool taken_ = false;
};

} // namespace orva
