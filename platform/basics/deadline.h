#pragma once
// A moment by which waits must end, on the system's tick clock, or none. Waits that serve one end
// (a flush before the process ends, what is left of the end's bound) share one deadline, so that
// together they stay within it however many there are.
#include <windows.h>

#include <algorithm>

namespace orva {

class deadline {
public:
    // No moment: each wait keeps its own bound.
    static deadline none() noexcept { return deadline(never); }
    // `ms` from now; INFINITE is none.
    static deadline in(DWORD ms) noexcept { return ms == INFINITE ? none() : deadline(::GetTickCount64() + ms); }

    // Milliseconds left, 0 once passed; INFINITE for none.
    DWORD left() const noexcept
    {
        if (at_ == never)
            return INFINITE;
        const ULONGLONG now = ::GetTickCount64();
        return now >= at_ ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(at_ - now, INFINITE - 1));
    }
    // A wait of `wait_ms`, shortened to what is left.
    DWORD cap(DWORD wait_ms) const noexcept { return std::min(wait_ms, left()); }
    // The sooner of the two.
    deadline sooner(deadline other) const noexcept { return deadline(std::min(at_, other.at_)); }

private:
    static constexpr ULONGLONG never = ~0ULL;
    explicit deadline(ULONGLONG at) noexcept : at_(at) {}
    ULONGLONG at_;
};

} // namespace orva
