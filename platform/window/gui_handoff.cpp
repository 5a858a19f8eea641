#include "platform/window/gui_handoff.h"

#include "platform/basics/error.h"
#include "platform/report/error_reporting.h"
#include "platform/window/window_class.h"

#include <algorithm>
#include <vector>

namespace orva {
namespace {

constexpr wchar_t window_class[] = L"ORVA.GuiHandoff";
constexpr UINT wake_message = WM_APP + 1;

// Every hand-over that is not closed, for the watchdog tick. A closed one may live on (a
// control's thread still holds the sink that owns it) but has nothing to run.
srw_mutex open_handoffs_lock;
std::vector<gui_handoff*> open_handoffs;

void forget(gui_handoff* handoff) noexcept
{
    std::lock_guard guard(open_handoffs_lock);
    open_handoffs.erase(std::remove(open_handoffs.begin(), open_handoffs.end(), handoff), open_handoffs.end());
}

} // namespace

gui_handoff::gui_handoff(wake_poster poster)
    : gui_thread_(::GetCurrentThreadId()), poster_(poster),
      window_(make_message_window(window_class, &gui_handoff::window_proc, this))
{
    std::lock_guard guard(open_handoffs_lock);
    open_handoffs.push_back(this);
}

gui_handoff::~gui_handoff()
{
    close();
}

void gui_handoff::run_all_queued() noexcept
{
    std::vector<gui_handoff*> ours;
    try {
        std::lock_guard guard(open_handoffs_lock);
        for (auto* handoff : open_handoffs) {
            if (handoff->on_gui_thread())
                ours.push_back(handoff);
        }
    } catch (...) {
        return; // no memory for the list: the next tick tries again
    }
    // Outside the registry's lock, since a work item may make or close a hand-over: each one is
    // looked up again before it runs, so that one closed meanwhile is left alone.
    for (auto* handoff : ours) {
        {
            std::lock_guard guard(open_handoffs_lock);
            if (std::find(open_handoffs.begin(), open_handoffs.end(), handoff) == open_handoffs.end())
                continue;
        }
        handoff->run_queued();
    }
}

// One wake message stands for everything queued until the GUI thread takes it: a burst of
// events from a control's thread while the GUI thread is busy cannot fill the thread's message
// queue (10,000 messages), where timers, the end request and boxes need room too.
bool gui_handoff::post(std::function<void()> work) noexcept
try {
    std::lock_guard guard(lock_);
    if (closed_)
        return false;
    queue_.push_back(std::move(work));
    // Under the lock: close() takes the window away under it too.
    if (!wake_pending_)
        wake_pending_ = poster_(window_.get(), wake_message, 0, 0) != FALSE;
    // A wake that could not be posted only delays the work: the next post tries again, and the
    // watchdog tick runs it anyway (run_all_queued).
    return true;
} catch (...) {
    return false;
}

void gui_handoff::close() noexcept
{
    forget(this);
    std::deque<std::function<void()>> dropped;
    unique_window window;
    {
        std::lock_guard guard(lock_);
        closed_ = true;
        dropped.swap(queue_);
        window = std::move(window_);
    }
    dropped.clear(); // outside the lock: what the work holds may call back when released
    if (!window)
        return;
    if (on_gui_thread()) {
        window.reset();
    } else {
        // Only its own thread may destroy the window: it stays until that thread ends, but a
        // wake still queued for it finds nobody.
        ::SetWindowLongPtrW(window.get(), GWLP_USERDATA, 0);
        window.release();
    }
}

void gui_handoff::wake_taken() noexcept
{
    std::lock_guard guard(lock_);
    wake_pending_ = false;
}

bool gui_handoff::take(std::function<void()>& work)
{
    std::lock_guard guard(lock_);
    if (queue_.empty())
        return false;
    work = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

// Runs one item at a time; an item that pumps messages lets the next wake run the next item,
// as events raised on the GUI thread itself would.
void gui_handoff::run_queued() noexcept
{
    // From here on a post needs a wake of its own: this run may stop before reaching it.
    wake_taken();
    for (;;) {
        std::function<void()> work;
        if (!take(work))
            return;
        try {
            work();
        } catch (...) {
            report_error(std::current_exception());
        }
    }
}

LRESULT CALLBACK gui_handoff::window_proc(HWND window, UINT message, WPARAM w, LPARAM l) noexcept
{
    auto* self = window_owner<gui_handoff>(window, message, l);
    if (message == wake_message) {
        if (self)
            self->run_queued();
        return 0;
    }
    return ::DefWindowProcW(window, message, w, l);
}

} // namespace orva
