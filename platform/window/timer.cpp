/*
 * Runs a handler at an interval through WM_TIMER messages sent to a message-only window of its
 * own. The two setters store their value and call update(), the one place that arms the system
 * timer; window_proc() passes a tick to tick(), which calls the handler.
 */
#include "platform/window/timer.h"

#include "platform/basics/error.h"
#include "platform/report/error_reporting.h"
#include "platform/window/window_class.h"

namespace orva {
namespace {

constexpr UINT_PTR timer_id = 1;
constexpr wchar_t window_class[] = L"ORVA.TimerWindow";

} // namespace

timer::timer(std::wstring name)
    : component(std::move(name)), window_(make_message_window(window_class, &timer::window_proc, this))
{
}

timer::~timer()
{
    if (window_)
        ::KillTimer(window_.get(), timer_id);
}

void timer::detach_handlers() noexcept
{
    enabled_ = false;
    if (window_)
        ::KillTimer(window_.get(), timer_id); // also drops a tick already queued
    on_tick_ = nullptr;
}

void timer::set_interval(UINT milliseconds)
{
    interval_ = milliseconds;
    update();
}

void timer::set_enabled(bool enabled)
{
    enabled_ = enabled;
    update();
}

void timer::update()
{
    ::KillTimer(window_.get(), timer_id);
    // Interval 0 or a missing handler leaves the timer disarmed, though enabled() may still say
    // true. Re-arming restarts the wait: setting 5000 four seconds into a 10-second interval puts
    // the next tick 5 seconds from now.
    if (enabled_ && interval_ != 0 && on_tick_) {
        if (!::SetTimer(window_.get(), timer_id, interval_, nullptr))
            throw_last_error();
    }
}

void timer::tick() noexcept
{
    try {
        if (on_tick_)
            on_tick_();
    } catch (...) {
        report_error(std::current_exception());
    }
}

LRESULT CALLBACK timer::window_proc(HWND window, UINT message, WPARAM w, LPARAM l) noexcept
{
    auto* self = window_owner<timer>(window, message, l);
    if (message == WM_TIMER && w == timer_id) {
        if (self)
            self->tick();
        return 0;
    }
    return ::DefWindowProcW(window, message, w, l);
}

std::unique_ptr<component> timer::from_design(const design_object& object, const component_context& context)
{
    property_reader reader(object);
    auto t = std::make_unique<timer>(object.name);
    const auto on_timer = bind_event(reader, object, L"OnTimer", std::initializer_list<VARTYPE>{}, context.handlers);
    // The handler goes in before set_enabled(): set_handler() does not call update(), and update()
    // arms nothing without a handler.
    if (on_timer)
        t->set_handler([on_timer] { on_timer({}); });
    t->set_interval(static_cast<UINT>(reader.integer(L"Interval", 1000)));
    t->set_enabled(reader.boolean(L"Enabled", true));
    reader.finish();
    return t;
}

} // namespace orva
