#pragma once
// Keeps the bench's add-on alive after it has recorded its start, until the bench lets it go: a
// process that lives a few milliseconds can start and end between two looks at the process list,
// and its record can be read before a second start has been made. While an addon_hold lives, the
// add-on started by this process or its children (the launcher) waits at its end for the hold's
// event, named in the environment they inherit.
#include "platform/basics/unique_handle.h"

namespace orva::bench {

// The variable that names the event; the held add-on reads it at its end.
inline constexpr wchar_t addon_hold_variable[] = L"ORVA_BENCH_HOLD";
// How long a held add-on waits at most, should the bench never let it go.
inline constexpr DWORD addon_hold_limit_ms = 60000;

class addon_hold {
public:
    // Sets the variable for the processes started from now on; throws orva::error on failure.
    addon_hold();
    ~addon_hold();
    addon_hold(const addon_hold&) = delete;
    addon_hold& operator=(const addon_hold&) = delete;

    // Lets every held add-on end, and those that end later not wait.
    void let_go() noexcept;

private:
    unique_kernel_handle release_;
};

} // namespace orva::bench
