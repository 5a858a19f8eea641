#pragma once
// What a design object becomes: a named component owned by its form.
#include "platform/window/design.h"
#include "platform/window/form_ambience.h"
#include "platform/window/handler_registry.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace orva {

class component {
public:
    explicit component(std::wstring name) : name_(std::move(name)) {}
    virtual ~component() = default;
    component(const component&) = delete;
    component& operator=(const component&) = delete;
    const std::wstring& name() const noexcept { return name_; }
    // The form's window has been shown: hosted controls finish their set-up here.
    virtual void form_shown() {}
    // The form is unloading: from now on nothing of this component may call the form's
    // handlers (timers stop, controls' events go nowhere). Other components still exist.
    virtual void detach_handlers() noexcept {}

private:
    std::wstring name_;
};

// What a component's factory gets besides its design object.
struct component_context {
    HWND form_window;
    const handler_registry& handlers;
    const form_ambience& ambience;
};

using component_factory = std::function<std::unique_ptr<component>(const design_object&, const component_context&)>;

// Binds an "On..." property of `object` to its handler, or returns an empty handler when unset.
template <typename Params>
bound_handler bind_event(property_reader& reader, const design_object& object, const wchar_t* event,
                         const Params& params, const handler_registry& handlers)
{
    const auto handler = reader.identifier(event);
    if (handler.empty())
        return {};
    return handlers.bind(handler, params, object.name + L"." + event);
}

} // namespace orva
