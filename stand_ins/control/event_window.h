#pragma once
// A message-only window on the thread that creates it. Worker threads wake it with
// PostMessage; it then calls its owner on that thread, where raising COM events is allowed.
#include "platform/basics/unique_handle.h"

namespace orva::stand_in {

class event_window_owner {
public:
    // Called on the window's thread for each wake. May end the owner, and with it the window.
    virtual void on_wake() noexcept = 0;

protected:
    ~event_window_owner() = default;
};

class event_window {
public:
    explicit event_window(event_window_owner& owner);
    event_window(const event_window&) = delete;
    event_window& operator=(const event_window&) = delete;
    ~event_window();

    // From any thread.
    void wake() const noexcept;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) noexcept;
    unique_window window_;
};

} // namespace orva::stand_in
