#pragma once
// The "lingering-thread" mode: a receive thread of the control's own, as connection libraries
// keep, that Close does not stop. It holds the event sink it was given as a plain pointer (no
// reference of its own) and goes on raising an event the launcher ignores into it after Close,
// Unadvise and the control's last Release, until the process ends. It runs in this DLL's code
// and holds no lock on the DLL, so unloading the DLL under it would crash it.
#include <oaidl.h>

namespace orva::stand_in::lingering_thread {

// Starts the thread, once per process, raising into `sink`.
void start(IDispatch& sink) noexcept;

// After the control's last Release: waits (at most 10 s) until the thread has raised one event
// since, and said so on the debug channel, so that every run shows a call after the end.
void control_released() noexcept;

// From DllMain: the DLL is unloaded while the process goes on. With the thread running that is
// the crash a real control would have; the stand-in ends the process and says why.
void module_unloading() noexcept;

} // namespace orva::stand_in::lingering_thread
