#pragma once
// A top-level window built from a design: the root object sets up the window, each nested
// object becomes a component of a registered class, and events bind to the form's handlers.
#include "platform/window/component.h"
#include "platform/basics/error.h"
#include "platform/basics/unique_handle.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orva {

class form {
public:
    explicit form(std::wstring class_name);
    virtual ~form();
    form(const form&) = delete;
    form& operator=(const form&) = delete;

    // Builds the window and the components in design order, then runs the OnCreate handler.
    // Malformed designs, unknown classes, properties and handlers throw; an error raised by
    // OnCreate itself goes to the application's error reporting and the form still stands.
    void load(std::wstring_view design_text);

    // Shows the window without activating it, then lets components that need a shown
    // parent (hosted controls) finish their set-up.
    void show();

    // Unloads the form in one step, before any member of a derived form is destroyed (call it
    // first in the derived destructor): every component stops calling handlers (timers
    // disarmed, control events detached), the handlers are unbound, then the components are
    // destroyed in the reverse order of the design (hosted controls are closed and released),
    // then the window. A control that pumps messages while it closes finds a whole form that
    // calls nothing. Later calls do nothing.
    void unload() noexcept;

    HWND window() const noexcept { return window_.get(); }

    // What closing the window (WM_CLOSE) asks for: the application's end request, so that it
    // ends the way every other end does. Without one, the thread's loop is asked to quit.
    void set_close_request(std::function<void()> request) { close_request_ = std::move(request); }

    template <typename T>
    T& find(const std::wstring& name) const
    {
        for (const auto& c : components_) {
            if (c->name() == name) {
                if (auto* typed = dynamic_cast<T*>(c.get()))
                    return *typed;
                throw error(L"The component " + name + L" has an unexpected class");
            }
        }
        throw error(L"The design has no component " + name);
    }

protected:
    void register_class(std::wstring class_name, component_factory factory);
    handler_registry& handlers() noexcept { return handlers_; }
    // Called once every component exists and before OnCreate: bind fields to components here.
    virtual void components_loaded() {}

private:
    struct window_settings;
    window_settings read_window_settings(const design_object& root, bound_handler& on_create) const;
    void create_window(const window_settings& settings);
    void create_component(const design_object& object);
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l) noexcept;

    std::wstring class_name_;
    handler_registry handlers_;
    std::map<std::wstring, component_factory, std::less<>> classes_;
    form_ambience ambience_;
    unique_window window_;
    std::vector<std::unique_ptr<component>> components_; // declared after the window: destroyed first
    std::function<void()> close_request_;
    bool unloaded_ = false;
};

} // namespace orva
