#pragma once
// The end has a bound: once the end has been asked for, the process is gone within a few
// seconds, whatever a hosted control does while it is torn down (a Close that never returns, a
// thread of its own that waits for the GUI thread). A thread of the guard's own, made at start so
// that the end needs no resources, waits for the end request and then for the teardown; at the
// bound it says which call was cut short and ends the process with the exit code decided.
#include "platform/unique_handle.h"

#include <atomic>
#include <functional>

namespace orva {

inline constexpr DWORD end_bound_ms = 5000;

// Traces the exit code and ends this process at once (TerminateProcess of itself): nothing of a
// control's code runs after it, neither DLL detach code nor static destructors.
[[noreturn]] void end_process_now(int exit_code) noexcept;

// Marks a call into a hosted control made while it is torn down ("Close"): the name the line at
// the bound gives. `name` is static text; GUI thread only.
class guarded_call {
public:
    explicit guarded_call(const wchar_t* name) noexcept;
    guarded_call(const guarded_call&) = delete;
    guarded_call& operator=(const guarded_call&) = delete;
    ~guarded_call();
    // The innermost call running now, or nullptr.
    static const wchar_t* current() noexcept;

private:
    const wchar_t* outer_;
};

class end_guard {
public:
    // What happens at the bound, given the call then running (or nullptr) and the exit code.
    using at_bound = std::function<void(const wchar_t* call, int exit_code)>;

    // Throws orva::error when its thread cannot be made. By default the bound traces the call and
    // ends the process.
    explicit end_guard(DWORD bound_ms = end_bound_ms, at_bound action = {});
    end_guard(const end_guard&) = delete;
    end_guard& operator=(const end_guard&) = delete;
    // Stops the guard's thread (tests; the program never gets here); once armed, that takes until
    // the teardown finishes or the bound.
    ~end_guard();

    // From any thread: the end has been asked for, with this exit code. The bound counts from the
    // first call; the latest exit code is the one used.
    void arm(int exit_code) noexcept;
    // The teardown has finished: what follows is not bounded (the shell's consent prompt waits
    // for the user).
    void lift() noexcept;

private:
    static DWORD WINAPI run(void* self) noexcept;
    void wait_and_act() noexcept;

    DWORD bound_ms_;
    at_bound action_;
    unique_kernel_handle armed_;
    unique_kernel_handle lifted_;
    unique_kernel_handle stop_;
    std::atomic<ULONGLONG> armed_at_{0};
    std::atomic<int> exit_code_{0};
    unique_kernel_handle thread_;
};

} // namespace orva
