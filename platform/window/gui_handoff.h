#pragma once
// Work handed to the GUI thread from any thread: queued under a lock and run from the GUI
// thread's message loop through a message-only window. A control that raises its events on a
// worker thread, and an end request made there, reach the GUI thread this way.
#include "platform/basics/srw_mutex.h"
#include "platform/basics/unique_handle.h"

#include <deque>
#include <functional>
#include <mutex>

namespace orva {

class gui_handoff {
public:
    // How the wake message is posted (PostMessageW); replaceable in tests. It fails when the
    // thread's posted-message quota is used up or the desktop heap is exhausted.
    using wake_poster = BOOL(WINAPI*)(HWND window, UINT message, WPARAM w, LPARAM l);

    // On the GUI thread: the thread that will run the work.
    explicit gui_handoff(wake_poster poster = &::PostMessageW);
    gui_handoff(const gui_handoff&) = delete;
    gui_handoff& operator=(const gui_handoff&) = delete;
    ~gui_handoff();

    bool on_gui_thread() const noexcept { return ::GetCurrentThreadId() == gui_thread_; }
    DWORD gui_thread() const noexcept { return gui_thread_; }

    // From any thread: queues `work` and wakes the GUI thread, with one message for all the
    // work queued until the GUI thread takes it. False when closed (the work is dropped) or
    // when there is no memory for it.
    bool post(std::function<void()> work) noexcept;

    // On the GUI thread: drops what is queued and refuses what comes later. A failure of a
    // work item goes to the application's error reporting.
    void close() noexcept;

    // On the GUI thread (its watchdog tick): runs the work queued in every open hand-over of
    // this thread. A wake that could not be posted strands the work only until then.
    static void run_all_queued() noexcept;

private:
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l) noexcept;
    void run_queued() noexcept;
    void wake_taken() noexcept;
    bool take(std::function<void()>& work);

    DWORD gui_thread_;
    wake_poster poster_;
    srw_mutex lock_;
    std::deque<std::function<void()>> queue_;
    bool closed_ = false;
    bool wake_pending_ = false; // a wake message is queued and not yet taken
    unique_window window_;      // guarded by lock_ as well: post() uses it from any thread
};

} // namespace orva
