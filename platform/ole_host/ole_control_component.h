#pragma once
// A hosted control as a design component: Left, Top, Width, Height, ControlData and one
// "On..." property per event of the control's description.
//
// `Wrapper` is the control's typed wrapper: constructible from (HWND parent, RECT place,
// std::vector<std::uint8_t> persisted_state, container_ambience) and giving its `ole_control`
// through host().
#include "platform/window/component.h"
#include "platform/report/error_reporting.h"
#include "platform/ole_host/ole_control.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orva {

// What a design says of a hosted control.
struct hosted_control_settings {
    RECT place{};
    std::vector<std::uint8_t> persisted_state;
    std::vector<std::pair<size_t, bound_handler>> bindings; // event slot -> handler
};

inline hosted_control_settings read_hosted_control(const control_description& description, const design_object& object,
                                                   const component_context& context)
{
    property_reader reader(object);
    hosted_control_settings s;
    const long left = reader.integer(L"Left", 0), top = reader.integer(L"Top", 0);
    s.place = {left, top, left + reader.integer(L"Width", 32), top + reader.integer(L"Height", 32)};
    s.persisted_state = reader.binary(L"ControlData");
    for (size_t slot = 0; slot < description.event_count; ++slot) {
        const auto& event = description.events[slot];
        if (auto handler = bind_event(reader, object, event.name, event.params, context.handlers))
            s.bindings.emplace_back(slot, std::move(handler));
    }
    reader.finish();
    return s;
}

template <typename Wrapper>
class ole_control_component : public component {
public:
    ole_control_component(std::wstring name, HWND parent, RECT place, std::vector<std::uint8_t> state,
                          const form_ambience& look)
        : component(name), control_(parent, place, std::move(state), container_ambience{std::move(name), look})
    {
    }

    Wrapper& control() noexcept { return control_; }

    void detach_handlers() noexcept override { control_.host().detach_handlers(); }

    void form_shown() override
    {
        // A failed initialisation was already reported by the call that tried it.
        if (control_.host().initialization_failed())
            return;
        try {
            control_.host().ensure_initialized();
        } catch (...) {
            report_error(std::current_exception());
        }
    }

    static component_factory factory(const control_description& description)
    {
        return [&description](const design_object& object, const component_context& context) {
            // The whole design object is checked before the control exists.
            auto s = read_hosted_control(description, object, context);
            auto result = std::make_unique<ole_control_component>(object.name, context.form_window, s.place,
                                                                  std::move(s.persisted_state), context.ambience);
            for (auto& [slot, handler] : s.bindings)
                result->control_.host().set_event_handler(slot, std::move(handler));
            return result;
        };
    }

private:
    Wrapper control_;
};

} // namespace orva
