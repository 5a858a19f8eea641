#pragma once
// Room platform/end/: the process's end and its bound, used by the launcher's window kit
// (platform/window/) and the tests; it stands on platform/trace/ and below.
//
// The end has a bound: once the end has been asked for, the process is gone within a few
// seconds, whatever a hosted control does while it is torn down (a Close that never returns, a
// thread of its own that waits for the GUI thread). A thread of the guard's own, made at start so
// that the end needs no resources, waits for the end request and then for the teardown; at the
// bound it says which call was cut short and ends the process with the exit code decided.
//
// The same thread keeps the launcher from outliving its simulator while the GUI thread is stuck in
// a call into the control (an Open that never returns stops the watchdog timer, pumping or not):
// once a period it takes a fresh look at the process list while the same call is still running,
// and ends the process once every simulator has gone.
#include "platform/basics/srw_mutex.h"
#include "platform/basics/unique_handle.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace orva {

class trace_writer;

inline constexpr DWORD end_bound_ms = 5000;
// How often the guard looks for a call into the control that does not return.
inline constexpr DWORD stuck_look_period_ms = 1000;
// How long the queued trace lines may take to go out before the process ends at once: as long as
// a batch may wait for the log's lock and the channel's listener.
inline constexpr unsigned end_trace_flush_ms = 1500;
// How long the guard lets its last step (the shell start, with its consent prompt) run before it
// ends the process all the same: longer than a user takes to answer a prompt they have seen, and
// still an end for a step stuck in the loader, whose lock a control stuck in Close may hold.
inline constexpr DWORD last_step_bound_ms = 10 * 60 * 1000;

// Traces the exit code and ends this process at once (TerminateProcess of itself): nothing of a
// control's code runs after it, neither DLL detach code nor static destructors.
[[noreturn]] void end_process_now(int exit_code) noexcept;

// Marks a call into a hosted control ("Open", "Close"): the name the guard's lines give when it
// does not return. `name` is static text; GUI thread only.
class guarded_call {
public:
    explicit guarded_call(const wchar_t* name) noexcept;
    guarded_call(const guarded_call&) = delete;
    guarded_call& operator=(const guarded_call&) = delete;
    ~guarded_call();
    // The innermost call running now, or nullptr.
    static const wchar_t* current() noexcept;
    // Tells calls apart: a different number for each call made, 0 when none runs.
    static unsigned long current_serial() noexcept;

private:
    const wchar_t* outer_;
    unsigned long outer_serial_;
};

// Why the guard ends the process.
enum class end_cause {
    bound,          // the teardown did not finish within the bound
    simulator_gone, // every simulator has gone while a call into the control did not return
};

class end_guard {
public:
    // Ends the process, given why, the call then running (or nullptr) and the exit code.
    using action = std::function<void(end_cause cause, const wchar_t* call, int exit_code)>;
    // A fresh look at the process list: true only when it could be read and holds no simulator.
    using simulator_look = std::function<bool()>;

    // Throws orva::error when its thread cannot be made. By default the process ends at once
    // (end_process_now); the line that says why is traced before, whatever the action. With
    // `served_trace`, its thread also writes that trace's lines out (it must outlive the guard).
    // The last step runs on a thread of its own, for at most `step_bound_ms`.
    explicit end_guard(DWORD bound_ms = end_bound_ms, action act = {}, DWORD look_period_ms = stuck_look_period_ms,
                       trace_writer* served_trace = nullptr, DWORD step_bound_ms = last_step_bound_ms);
    end_guard(const end_guard&) = delete;
    end_guard& operator=(const end_guard&) = delete;
    // Stops the guard's thread (tests; the program never gets here); once armed, that takes until
    // the teardown finishes or the bound.
    ~end_guard();

    // From any thread: the end has been asked for, with this exit code. The bound counts from the
    // first call; the latest exit code is the one used.
    void arm(int exit_code) noexcept;
    // The teardown has finished: what follows is not bounded (the shell's consent prompt waits
    // for the user). False when the guard had already begun to end the process (the bound and the
    // lift came together): the caller must do nothing more, the last step included, and the call
    // waits until the guard is done, which in the program is the end of the process.
    bool lift() noexcept;

    // A step that must come before the process ends, however it ends (the shell start of an
    // add-on that asks for administrator rights): if the guard ends the process, it takes this
    // step first, on a thread of its own that it waits for at most the step's bound (whatever the
    // step waits for, the process still ends); once lifted, the caller takes it. What the step
    // needs of the loader is best loaded before (the loader's lock may be held for good by then).
    // Any thread.
    void set_last_step(std::function<void()> step);
    // Where the guard looks for a simulator while a call into the control does not return; without
    // one it never looks. Any thread.
    void watch_stuck_calls(simulator_look look);
    // Tests: runs on the guard's thread right before it decides to end the process, so that a lift
    // can be put at that very moment.
    void before_deciding(std::function<void()> hook);

private:
    enum class decision { open, lifted, ending };
    enum class woke_by { end_request, lift, stop, trace_lines, time };

    static DWORD WINAPI run(void* self) noexcept;
    void watch() noexcept;
    woke_by wait_for_work(bool armed, DWORD wait_ms) noexcept;
    void serve_trace_until_stopped() noexcept;
    bool wait_serving_trace(HANDLE done, DWORD max_ms) noexcept;
    DWORD left_of_bound() const noexcept;
    bool simulator_gone_in_stuck_call(unsigned long& seen) noexcept;
    bool end_process(end_cause cause) noexcept;
    void take_last_step(std::function<void()> step) noexcept;

    DWORD bound_ms_;
    action action_;
    DWORD look_period_ms_;
    trace_writer* served_trace_;
    DWORD step_bound_ms_;
    unique_kernel_handle armed_;
    unique_kernel_handle lifted_;
    unique_kernel_handle stop_;
    std::atomic<ULONGLONG> armed_at_{0};
    std::atomic<int> exit_code_{0};
    std::atomic<decision> decision_{decision::open};
    srw_mutex lock_; // the three below
    std::function<void()> last_step_;
    simulator_look look_;
    std::function<void()> before_deciding_;
    unique_kernel_handle thread_;
};

} // namespace orva
