#include "platform/end/end_guard.h"

#include "platform/basics/error.h"
#include "platform/trace/log_file.h"
#include "platform/basics/text.h"
#include "platform/trace/trace.h"
#include "platform/trace/trace_writer.h"

#include <objbase.h>

#include <algorithm>
#include <memory>

namespace orva {
namespace {

static_assert(end_trace_flush_ms >= log_lock_wait_ms + channel_wait_ms,
              "the end's flush waits as long as a batch may, or a held lock costs the session's last lines");

std::atomic<const wchar_t*> call_running{nullptr};
std::atomic<unsigned long> call_serial{0};
std::atomic<unsigned long> calls_made{0};

void trace_exit(int exit_code) noexcept
try {
    trace(L"exit code " + decimal(exit_code));
} catch (...) {
}

std::wstring call_text(const wchar_t* call)
{
    return call ? L"the control's " + std::wstring(call) + L" did not return"
                : std::wstring(L"the teardown did not finish");
}

void trace_cause(end_cause cause, const wchar_t* call, DWORD bound_ms) noexcept
try {
    if (cause == end_cause::simulator_gone)
        trace(L"ending: the simulator has gone while " + call_text(call));
    else
        trace(L"the end was cut short: " + call_text(call) + L" within " + decimal(static_cast<long>(bound_ms / 1000)) +
              L" s");
} catch (...) {
}

unique_kernel_handle manual_event()
{
    unique_kernel_handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event)
        throw_last_error();
    return event;
}

// Stacks are reserved, not committed: the last step's thread runs the shell, which wants a whole one.
unique_kernel_handle start_thread(LPTHREAD_START_ROUTINE run, void* argument) noexcept
{
    return unique_kernel_handle(
        ::CreateThread(nullptr, 1024 * 1024, run, argument, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
}

// The shell, which a last step may ask, wants an apartment on the thread that calls it.
DWORD WINAPI run_step(void* owned) noexcept
{
    const std::unique_ptr<std::function<void()>> step(static_cast<std::function<void()>*>(owned));
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    try {
        (*step)();
    } catch (...) {
        trace(L"the last step before the end failed", describe_exception(std::current_exception()));
    }
    if (SUCCEEDED(com))
        ::CoUninitialize();
    return 0;
}

void trace_step_cut_short(DWORD bound_ms) noexcept
try {
    trace(L"the last step before the end did not finish within " + decimal(static_cast<long>(bound_ms / 1000)) +
          L" s: ending all the same");
} catch (...) {
}

} // namespace

// OleUninitialize would unload the control's DLL (the last apartment frees the libraries it
// loaded) and the C runtime's exit would run static destructors and every DLL's detach code, all
// while a thread of the control (a receive thread its Close did not stop) may still run in that
// code or call our sink: on Windows a crash at exit, with the system's error report, right after
// ORVA started. Nothing of ours is left to save but the trace's queued lines.
[[noreturn]] void end_process_now(int exit_code) noexcept
{
    trace_exit(exit_code);
    trace_flush(end_trace_flush_ms);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(exit_code));
    for (;;)
        ::Sleep(INFINITE); // TerminateProcess of our own process does not return
}

guarded_call::guarded_call(const wchar_t* name) noexcept
    : outer_(call_running.exchange(name)), outer_serial_(call_serial.exchange(++calls_made))
{
}

guarded_call::~guarded_call()
{
    call_running = outer_;
    call_serial = outer_serial_;
}

const wchar_t* guarded_call::current() noexcept
{
    return call_running;
}

unsigned long guarded_call::current_serial() noexcept
{
    return call_serial;
}

end_guard::end_guard(DWORD bound_ms, action act, DWORD look_period_ms, trace_writer* served_trace, DWORD step_bound_ms)
    : bound_ms_(bound_ms), action_(std::move(act)), look_period_ms_(look_period_ms), served_trace_(served_trace),
      step_bound_ms_(step_bound_ms), armed_(manual_event()), lifted_(manual_event()), stop_(manual_event())
{
    if (!action_)
        action_ = [](end_cause, const wchar_t*, int exit_code) { end_process_now(exit_code); };
    thread_ = start_thread(&end_guard::run, this);
    if (!thread_)
        throw_last_error();
}

end_guard::~end_guard()
{
    ::SetEvent(stop_.get());
    ::WaitForSingleObject(thread_.get(), INFINITE);
}

void end_guard::arm(int exit_code) noexcept
{
    exit_code_ = exit_code;
    ULONGLONG unarmed = 0;
    armed_at_.compare_exchange_strong(unarmed, ::GetTickCount64());
    ::SetEvent(armed_.get());
}

bool end_guard::lift() noexcept
{
    // One decision between the lift and the guard: whoever comes second does nothing, so the
    // process never ends during a shell call the lift allowed, and the last step is taken once.
    decision expected = decision::open;
    if (decision_.compare_exchange_strong(expected, decision::lifted) || expected == decision::lifted) {
        ::SetEvent(lifted_.get());
        return true;
    }
    ::WaitForSingleObject(thread_.get(), INFINITE);
    return false;
}

void end_guard::set_last_step(std::function<void()> step)
{
    const std::lock_guard hold(lock_);
    last_step_ = std::move(step);
}

void end_guard::watch_stuck_calls(simulator_look look)
{
    const std::lock_guard hold(lock_);
    look_ = std::move(look);
}

void end_guard::before_deciding(std::function<void()> hook)
{
    const std::lock_guard hold(lock_);
    before_deciding_ = std::move(hook);
}

DWORD WINAPI end_guard::run(void* self) noexcept
{
    static_cast<end_guard*>(self)->watch();
    return 0;
}

// Counted from the end request, not from when this thread got to run.
DWORD end_guard::left_of_bound() const noexcept
{
    const ULONGLONG spent = ::GetTickCount64() - armed_at_;
    return spent >= bound_ms_ ? 0 : static_cast<DWORD>(bound_ms_ - spent);
}

void end_guard::watch() noexcept
{
    bool armed = false;
    unsigned long seen = 0; // the call that ran at the last look
    ULONGLONG next_look = ::GetTickCount64() + look_period_ms_;
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        DWORD wait = next_look > now ? static_cast<DWORD>(next_look - now) : 0;
        if (armed) {
            const DWORD left = left_of_bound();
            if (left == 0) {
                if (!end_process(end_cause::bound))
                    serve_trace_until_stopped();
                return;
            }
            wait = std::min(wait, left);
        }
        switch (wait_for_work(armed, wait)) {
        case woke_by::end_request: armed = true; break;
        case woke_by::trace_lines:
            // Armed, a listener that does not take a line never pushes the end past its bound.
            served_trace_->write_queued(armed ? left_of_bound() : INFINITE);
            break;
        case woke_by::time:
            next_look = ::GetTickCount64() + look_period_ms_;
            if (simulator_gone_in_stuck_call(seen)) {
                if (!end_process(end_cause::simulator_gone))
                    serve_trace_until_stopped();
                return;
            }
            break;
        case woke_by::lift: serve_trace_until_stopped(); return;
        case woke_by::stop: return;
        }
    }
}

// Unarmed, an end request seen together with the stop still counts: the bound is kept either way.
// Armed, only the lift or the bound ends the guard's watch. The trace's lines come last: a flood of
// them never hides the others.
end_guard::woke_by end_guard::wait_for_work(bool armed, DWORD wait_ms) noexcept
{
    HANDLE handles[4];
    woke_by meaning[4];
    DWORD count = 0;
    const auto add = [&](HANDLE handle, woke_by why) {
        handles[count] = handle;
        meaning[count++] = why;
    };
    if (!armed) {
        add(armed_.get(), woke_by::end_request);
        add(stop_.get(), woke_by::stop);
    }
    add(lifted_.get(), woke_by::lift);
    if (served_trace_)
        add(served_trace_->work_event(), woke_by::trace_lines);
    const DWORD woke = ::WaitForMultipleObjects(count, handles, FALSE, wait_ms);
    if (woke == WAIT_TIMEOUT)
        return woke_by::time;
    return woke < WAIT_OBJECT_0 + count ? meaning[woke - WAIT_OBJECT_0] : woke_by::stop; // a wait that failed
}

// Once the teardown has finished (the lift came first, or won the race against the bound), the
// guard's work is done, but the trace's lines still go out from here: the shell's consent prompt
// may come next, and the process's last lines after it.
void end_guard::serve_trace_until_stopped() noexcept
{
    if (!served_trace_)
        return;
    const HANDLE handles[] = {stop_.get(), served_trace_->work_event()};
    while (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
        served_trace_->write_queued(INFINITE);
}

// One fresh look at the process list each time, nothing remembered of it: only the call that was
// already running at the last look counts as stuck.
bool end_guard::simulator_gone_in_stuck_call(unsigned long& seen) noexcept
{
    const unsigned long running = guarded_call::current_serial();
    const bool stuck = running != 0 && running == seen;
    seen = running;
    if (!stuck)
        return false;
    simulator_look look;
    {
        const std::lock_guard hold(lock_);
        look = look_;
    }
    try {
        return look && look();
    } catch (...) {
        return false; // a look that failed tells nothing
    }
}

// Serves the trace while it waits for `done`, at most `max_ms`; true when `done` came.
bool end_guard::wait_serving_trace(HANDLE done, DWORD max_ms) noexcept
{
    const ULONGLONG until = ::GetTickCount64() + max_ms;
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        const DWORD left = until > now ? static_cast<DWORD>(until - now) : 0;
        const HANDLE handles[] = {done, served_trace_ ? served_trace_->work_event() : nullptr};
        const DWORD woke = ::WaitForMultipleObjects(served_trace_ ? 2 : 1, handles, FALSE, left);
        if (woke != WAIT_OBJECT_0 + 1 || left == 0)
            return woke == WAIT_OBJECT_0;
        served_trace_->write_queued(std::min(left, channel_wait_ms));
    }
}

// False when the lift came first: the guard then does nothing, and the caller goes on serving the
// trace.
bool end_guard::end_process(end_cause cause) noexcept
{
    std::function<void()> hook;
    {
        const std::lock_guard hold(lock_);
        hook = before_deciding_;
    }
    if (hook)
        hook();
    decision expected = decision::open;
    if (!decision_.compare_exchange_strong(expected, decision::ending))
        return false; // lifted at the same moment: the teardown finished in time
    const wchar_t* call = guarded_call::current();
    trace_cause(cause, call, bound_ms_);
    std::function<void()> step;
    {
        const std::lock_guard hold(lock_);
        step = std::move(last_step_);
    }
    if (step)
        take_last_step(std::move(step));
    action_(cause, call, exit_code_);
    return true;
}

// On a thread of its own: the shell may load DLLs, and a control stuck in Close is often stuck in
// FreeLibrary, in a DllMain that waits for its own thread, holding the loader's lock for good. The
// guard's thread never waits for that lock, so its bound still ends the process.
void end_guard::take_last_step(std::function<void()> step) noexcept
{
    std::unique_ptr<std::function<void()>> owned;
    unique_kernel_handle thread;
    try {
        owned = std::make_unique<std::function<void()>>(std::move(step));
        thread = start_thread(&run_step, owned.get());
        if (!thread)
            throw_last_error();
    } catch (...) {
        trace(L"the last step before the end could not be taken", describe_exception(std::current_exception()));
        return;
    }
    static_cast<void>(owned.release()); // the step's thread owns it now
    if (!wait_serving_trace(thread.get(), step_bound_ms_))
        trace_step_cut_short(step_bound_ms_);
}

} // namespace orva
