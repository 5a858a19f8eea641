#pragma once
// A message-loop timer: ticks call the handler on the GUI thread; an error raised by the
// handler goes to the application's error reporting and the timer keeps going.
#include "platform/window/component.h"
#include "platform/basics/unique_handle.h"

#include <functional>

namespace orva {

class timer : public component {
public:
    explicit timer(std::wstring name);
    ~timer() override;

    void set_interval(UINT milliseconds);
    UINT interval() const noexcept { return interval_; }
    void set_enabled(bool enabled);
    bool enabled() const noexcept { return enabled_; }
    void set_handler(std::function<void()> on_tick) { on_tick_ = std::move(on_tick); }
    // Stops for good: disarmed, and the handler dropped.
    void detach_handlers() noexcept override;

    // The design class "TTimer": Enabled, Interval, OnTimer.
    static std::unique_ptr<component> from_design(const design_object& object, const component_context& context);

private:
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l) noexcept;
    void update();
    void tick() noexcept;

    unique_window window_;
    UINT interval_ = 1000;
    bool enabled_ = false;
    std::function<void()> on_tick_;
};

} // namespace orva
