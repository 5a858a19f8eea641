#pragma once
// A form class's event handlers by name, so a design can bind "OnEvent = sc1Event".
// Each handler keeps its parameter types, and binding checks they fit the event.
#include "platform/basics/error.h"
#include "platform/window/event_arguments.h"

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace orva {

using bound_handler = std::function<void(const event_arguments&)>;

template <typename T>
struct handler_param;
template <>
struct handler_param<long> {
    static constexpr VARTYPE type = VT_I4;
};
template <>
struct handler_param<float> {
    static constexpr VARTYPE type = VT_R4;
};
template <>
struct handler_param<std::wstring> {
    static constexpr VARTYPE type = VT_BSTR;
};

class handler_registry {
public:
    template <typename Owner, typename... Args>
    void add(std::wstring name, Owner* owner, void (Owner::*method)(Args...))
    {
        entry e;
        e.params = {handler_param<std::decay_t<Args>>::type...};
        e.call = [owner, method](const event_arguments& args) {
            call_with(owner, method, args, std::index_sequence_for<Args...>{});
        };
        handlers_[std::move(name)] = std::move(e);
    }

    // The handler `name` for an event with parameter types `params`; throws when there is
    // no such handler or its parameters do not fit. `event` names the binding in the error.
    template <typename Params>
    bound_handler bind(const std::wstring& name, const Params& params, const std::wstring& event) const
    {
        const auto found = handlers_.find(name);
        if (found == handlers_.end())
            throw error(L"The handler " + name + L" bound to " + event + L" does not exist");
        if (!std::equal(found->second.params.begin(), found->second.params.end(), std::begin(params), std::end(params)))
            throw error(L"The handler " + name + L" does not fit the parameters of " + event);
        return found->second.call;
    }

    // Unbinds by name only: handlers already bound stay with whoever holds them.
    void clear() noexcept { handlers_.clear(); }

private:
    struct entry {
        std::vector<VARTYPE> params;
        bound_handler call;
    };

    template <typename Owner, typename... Args, size_t... I>
    static void call_with(Owner* owner, void (Owner::*method)(Args...), const event_arguments& args,
                          std::index_sequence<I...>)
    {
        (owner->*method)(std::get<std::decay_t<Args>>(args.at(I))...);
    }

    std::map<std::wstring, entry, std::less<>> handlers_;
};

} // namespace orva
