#pragma once
// Room platform/ole_host/, the top floor: the OLE container that hosts the connection control
// on a form. For the launcher, connection/ and the host tests; it stands on every other room.
//
// Hosts one ActiveX control in a window: a minimal OLE container that knows the control only
// through its control_description. Calls into the control are made from the GUI thread only;
// its events may come from any thread and are handled on the GUI thread.
#include "platform/ole_host/container_ambience.h"
#include "platform/ole_host/control_description.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orva {

using event_handler = std::function<void(const event_arguments&)>;
using method_argument = std::variant<long, std::wstring>;

class ole_control {
public:
    // Creates the control by class id and prepares its site and event sink; the control is
    // sited, loaded and activated on first use. Throws orva::error with the system's text.
    ole_control(const control_description& description, std::vector<std::uint8_t> persisted_state, HWND parent,
                RECT place, container_ambience ambience = {});
    // Detaches the handlers, then deactivates and closes the control, unadvises, takes the site
    // back and releases it: at once, or, when one of the control's own calls is still running
    // (this is reached from inside it), as soon as the outermost one has returned.
    ~ole_control();
    ole_control(ole_control&&) noexcept;
    ole_control& operator=(ole_control&&) noexcept; // a moved-from control may only be destroyed

    // Binds the handler of event slot `slot` (position in description().events); empty clears.
    void set_event_handler(size_t slot, event_handler handler);
    // Drops every handler: from now on the control's events reach nothing. The first step of
    // a form's unloading, before any control is closed.
    void detach_handlers() noexcept;

    // Sites, loads and in-place activates the control once; later calls do nothing. When this
    // fails the control is torn down and every later use throws the same error.
    void ensure_initialized();
    // Whether initialisation was tried and failed (its error went to whoever triggered it).
    bool initialization_failed() const noexcept;

    // Calls a method of the default dispatch interface; arguments in declaration order.
    // Throws orva::error with the control's description of the failure, or the system's text.
    bool invoke_bool(DISPID id, std::initializer_list<method_argument> args);

    const control_description& description() const noexcept;

private:
    struct state;
    std::shared_ptr<state> state_; // shared with the calls still running into the control
};

// Slot of an event by its design name ("OnEvent"), or nullopt.
std::optional<size_t> event_slot(const control_description& description, std::wstring_view event_name);

// Slot of an event by its DispID, or nullopt.
std::optional<size_t> event_slot_of_dispid(const control_description& description, DISPID id);

} // namespace orva
