// The control's automation: its members by name and DispID, argument checking, and the two
// methods that talk to the simulator.
#include "connection/sim_connect_description.h"
#include "platform/basics/error.h"
#include "platform/basics/no_type_info.h"
#include "platform/basics/scoped_flag.h"
#include "platform/basics/text.h"
#include "stand_ins/control/connection_control.h"
#include "stand_ins/control/debug_note.h"
#include "stand_ins/control/dispatch_arguments.h"
#include "stand_ins/control/message_pump.h"

#include <chrono>

namespace orva::stand_in {
namespace {

using namespace std::chrono_literals;

// How long Open waits for a busy simulator pipe, and any request for its reply.
constexpr auto connect_wait = 1000ms;
constexpr auto reply_wait = 2000ms;
// How long the pumping mode's own message loops run: Open's is longer than a watchdog period.
constexpr DWORD open_pump_ms = 1500;
constexpr DWORD subscribe_pump_ms = 300;

// As a control stuck in the simulator's handshake: the host gets its thread back only when the
// process ends.
[[noreturn]] void never_return_from_open(bool pumping) noexcept
{
    note(L"Open never returns");
    for (;;) {
        if (pumping)
            pump_messages_for(INFINITE, L"Open");
        else
            ::Sleep(INFINITE);
    }
}

enum class member_kind { method, property };
struct member {
    DISPID id;
    const wchar_t* name;
    member_kind kind;
};
constexpr member members[] = {
    {sim_connect::dispid_sim_connect_found, L"SimConnectFound", member_kind::property},
    {sim_connect::dispid_data_array_count, L"DataArrayCount", member_kind::property},
    {sim_connect::dispid_data_value_count, L"DataValueCount", member_kind::property},
    {sim_connect::dispid_open, L"Open", member_kind::method},
    {sim_connect::dispid_subscribe_system_event, L"SubscribeSystemEvent", member_kind::method},
};

const member* find_member(DISPID id)
{
    for (const auto& m : members)
        if (m.id == id)
            return &m;
    return nullptr;
}

const member* find_member(const wchar_t* name)
{
    for (const auto& m : members)
        if (name && ::CompareStringOrdinal(name, -1, m.name, -1, TRUE) == CSTR_EQUAL)
            return &m;
    return nullptr;
}

// Methods are called with DISPATCH_METHOD, properties read with DISPATCH_PROPERTYGET; some
// callers set both bits for either.
bool allows(const member& m, WORD flags)
{
    return (flags & (m.kind == member_kind::method ? DISPATCH_METHOD : DISPATCH_PROPERTYGET)) != 0;
}

void set_bool(VARIANT& v, bool value)
{
    V_VT(&v) = VT_BOOL;
    V_BOOL(&v) = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void set_long(VARIANT& v, long value)
{
    V_VT(&v) = VT_I4;
    V_I4(&v) = value;
}

void fill_exception(EXCEPINFO* exception, const std::wstring& text, HRESULT code) noexcept
{
    if (!exception)
        return;
    *exception = EXCEPINFO{};
    exception->bstrSource = ::SysAllocString(L"ORVA stand-in connection control");
    exception->bstrDescription = ::SysAllocString(text.c_str());
    exception->scode = code;
}

} // namespace

HRESULT connection_control::GetTypeInfoCount(UINT* count) noexcept
{
    return no_type_info_count(count);
}

HRESULT connection_control::GetTypeInfo(UINT, LCID, ITypeInfo** out) noexcept
{
    return no_type_info(out, DISP_E_BADINDEX);
}

HRESULT connection_control::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) noexcept
{
    if (iid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids || count == 0)
        return E_INVALIDARG;
    const member* m = find_member(names[0]);
    ids[0] = m ? m->id : DISPID_UNKNOWN;
    // Parameter names are not known, so named arguments cannot be used.
    for (UINT i = 1; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    return m && count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT connection_control::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT* argument_error) noexcept
{
    if (iid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (!params)
        return E_INVALIDARG;
    const call_rules::call running(rules_);
    try {
        VARIANT value;
        ::VariantInit(&value);
        invoke_member(id, flags, *params, value);
        if (result)
            *result = value;
        else
            ::VariantClear(&value);
        return S_OK;
    } catch (const dispatch_failure& f) {
        if (argument_error && f.rgvarg_index)
            *argument_error = *f.rgvarg_index;
        return f.code;
    } catch (...) {
        // A method that failed answers as automation does: DISP_E_EXCEPTION, with the text
        // and the code in EXCEPINFO.
        fill_exception(exception, describe_exception(std::current_exception()), hresult_from_caught_exception());
        return DISP_E_EXCEPTION;
    }
}

void connection_control::invoke_member(DISPID id, WORD flags, const DISPPARAMS& params, VARIANT& result)
{
    const member* m = find_member(id);
    if (!m || !allows(*m, flags))
        throw dispatch_failure{DISP_E_MEMBERNOTFOUND, std::nullopt};
    switch (id) {
    case sim_connect::dispid_open: {
        const incoming_arguments arguments(params, 2);
        // This control cannot take a second Open while its first one waits: a real one would
        // lose its connection state.
        if (opening_)
            fail_hard(L"Open called again while an Open still runs");
        const scoped_flag open_running(opening_);
        set_bool(result, open(arguments.text(0), arguments.number(1)));
        if (modes_.pumps_in_calls)
            pump_messages_for(open_pump_ms, L"Open");
        if (modes_.open_never_returns || modes_.open_pumps_forever)
            never_return_from_open(modes_.open_pumps_forever);
        break;
    }
    case sim_connect::dispid_subscribe_system_event: {
        const incoming_arguments arguments(params, 2);
        set_bool(result, subscribe_system_event(arguments.number(0), arguments.text(1)));
        if (modes_.pumps_in_calls)
            pump_messages_for(subscribe_pump_ms, L"SubscribeSystemEvent");
        break;
    }
    case sim_connect::dispid_sim_connect_found:
        incoming_arguments(params, 0);
        set_bool(result, connected());
        break;
    default: // the data counts: this stand-in defines no data
        incoming_arguments(params, 0);
        set_long(result, 0);
        break;
    }
}

bool connection_control::connected() const
{
    return link_ && !link_->broken();
}

bool connection_control::open(const std::wstring& client_name, long index)
{
    if (connected())
        return true;
    drop_link();
    events_window();
    auto link = simulator_link::connect(index, connect_wait, [this](pushed_message m) { push(std::move(m)); });
    if (!link)
        return false;
    const auto reply = link->ask(open_request{narrow(client_name)}, reply_wait);
    if (reply && std::holds_alternative<reply_ok>(*reply)) {
        link_ = std::move(link);
        if (modes_.lingering_thread)
            start_lingering_thread();
        if (modes_.events_inside_calls)
            deliver_inside_call(L"Open"); // OnOpened before Open returns
        return true;
    }
    // Whatever the refused link pushed goes with it.
    link.reset();
    drop_link();
    if (reply && std::holds_alternative<reply_error>(*reply))
        throw error(widen(std::get<reply_error>(*reply).text));
    return false;
}

bool connection_control::subscribe_system_event(long event_id, const std::wstring& event_name)
{
    if (!connected())
        return false;
    const auto reply = link_->ask(subscribe_request{event_id, narrow(event_name)}, reply_wait);
    if (!reply)
        return false;
    if (const auto* failure = std::get_if<reply_error>(&*reply))
        throw error(widen(failure->text));
    const bool subscribed = std::holds_alternative<reply_ok>(*reply);
    if (subscribed && modes_.events_inside_calls)
        deliver_inside_call(L"SubscribeSystemEvent"); // the current state before it returns
    return subscribed;
}

} // namespace orva::stand_in
