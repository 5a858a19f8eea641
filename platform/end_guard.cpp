#include "platform/end_guard.h"

#include "platform/error.h"
#include "platform/text.h"
#include "platform/trace.h"

namespace orva {
namespace {

std::atomic<const wchar_t*> call_running{nullptr};

// Long enough for a listener that reads, short enough to keep the end's bound: a stalled one
// costs the trace's one wait, and the log file is written before the channel.
constexpr unsigned end_flush_ms = 500;

void trace_exit(int exit_code) noexcept
try {
    trace(L"exit code " + decimal(exit_code));
} catch (...) {
}

void cut_short(const wchar_t* call, int exit_code, DWORD bound_ms) noexcept
{
    try {
        const std::wstring what = call ? L"the control's " + std::wstring(call) + L" did not return"
                                       : std::wstring(L"the teardown did not finish");
        trace(L"the end was cut short: " + what + L" within " + decimal(static_cast<long>(bound_ms / 1000)) + L" s");
    } catch (...) {
    }
    end_process_now(exit_code);
}

unique_kernel_handle manual_event()
{
    unique_kernel_handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event)
        throw_last_error();
    return event;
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
    trace_flush(end_flush_ms);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(exit_code));
    for (;;)
        ::Sleep(INFINITE);  // TerminateProcess of our own process does not return
}

guarded_call::guarded_call(const wchar_t* name) noexcept : outer_(call_running.exchange(name)) {}

guarded_call::~guarded_call()
{
    call_running = outer_;
}

const wchar_t* guarded_call::current() noexcept
{
    return call_running;
}

end_guard::end_guard(DWORD bound_ms, at_bound action)
    : bound_ms_(bound_ms), action_(std::move(action)), armed_(manual_event()), lifted_(manual_event()),
      stop_(manual_event())
{
    if (!action_)
        action_ = [bound_ms](const wchar_t* call, int exit_code) { cut_short(call, exit_code, bound_ms); };
    // A small stack: the thread only waits, and at most writes one line.
    thread_.reset(::CreateThread(nullptr, 64 * 1024, &end_guard::run, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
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

void end_guard::lift() noexcept
{
    ::SetEvent(lifted_.get());
}

DWORD WINAPI end_guard::run(void* self) noexcept
{
    static_cast<end_guard*>(self)->wait_and_act();
    return 0;
}

void end_guard::wait_and_act() noexcept
{
    // An end request seen together with the stop still counts: the bound is kept either way.
    const HANDLE until_armed[] = {armed_.get(), stop_.get()};
    if (::WaitForMultipleObjects(2, until_armed, FALSE, INFINITE) != WAIT_OBJECT_0)
        return;
    // Counted from the end request, not from when this thread got to run.
    const ULONGLONG spent = ::GetTickCount64() - armed_at_;
    const DWORD left = spent >= bound_ms_ ? 0 : static_cast<DWORD>(bound_ms_ - spent);
    if (::WaitForSingleObject(lifted_.get(), left) == WAIT_TIMEOUT)
        action_(guarded_call::current(), exit_code_);
}

} // namespace orva
