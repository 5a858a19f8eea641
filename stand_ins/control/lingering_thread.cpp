#include "stand_ins/control/lingering_thread.h"

#include "connection/sim_connect_description.h"
#include "stand_ins/control/call_rules.h"
#include "stand_ins/control/debug_note.h"
#include "stand_ins/control/dispatch_arguments.h"

#include <windows.h>

#include <atomic>

namespace orva::stand_in::lingering_thread {
namespace {

// Plain globals: nothing here may be destroyed while the thread runs.
std::atomic<bool> started{false};
IDispatch* given_sink = nullptr;
void* sink_vtable = nullptr; // as it was given; a deleted sink's memory soon holds something else
std::atomic<bool> released{false};
HANDLE called_after_release = nullptr;

// Each call checks that the sink still is the object it was given: a host that deleted it
// would otherwise see a crash only sometimes, wherever the freed memory happens to lead.
void raise_once(IDispatch& sink)
{
    if (*reinterpret_cast<void* const*>(&sink) != sink_vtable)
        fail_hard(L"lingering thread: the event sink it still calls has been deleted");
    outgoing_arguments arguments;
    arguments.add(0L).add(334L).add(1L); // an event id the launcher ignores
    auto params = arguments.params();
    const HRESULT hr = sink.Invoke(sim_connect::event_event, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                   nullptr, nullptr, nullptr);
    if (FAILED(hr))
        fail_hard(L"lingering thread: the event sink refused an event");
}

DWORD WINAPI receive(void*) noexcept
{
    bool told = false;
    for (;;) {
        const bool after_release = released.load();
        try {
            raise_once(*given_sink);
        } catch (...) {
        }
        if (after_release && !told) {
            told = true;
            // Tests read this to know the calls after the end really happened.
            note(L"its own thread still calls the event sink after Close and Release");
            ::SetEvent(called_after_release);
        }
        // Once the control has gone, as fast as it can: the host's end comes within moments.
        ::Sleep(after_release ? 0 : 20);
    }
}

} // namespace

void start(IDispatch& sink) noexcept
{
    if (started.exchange(true))
        return;
    given_sink = &sink;
    sink_vtable = *reinterpret_cast<void* const*>(&sink);
    called_after_release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE thread = ::CreateThread(nullptr, 0, &receive, nullptr, 0, nullptr);
    if (!thread || !called_after_release)
        fail_hard(L"lingering thread: cannot start");
    ::CloseHandle(thread);
}

void control_released() noexcept
{
    if (!started.load())
        return;
    released = true;
    ::WaitForSingleObject(called_after_release, 10000);
}

void module_unloading() noexcept
{
    if (started.load())
        fail_hard(L"lingering thread: the DLL is unloaded while its thread still runs in it");
}

} // namespace orva::stand_in::lingering_thread
