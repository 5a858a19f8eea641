#include "platform/ole_host/event_sink.h"

#include "platform/basics/com_values.h"
#include "platform/basics/error.h"
#include "platform/report/error_reporting.h"
#include "platform/basics/no_type_info.h"
#include "platform/ole_host/variant_integer.h"
#include "platform/basics/text.h"
#include "platform/trace/trace.h"

namespace orva {
namespace {

std::wstring bstr_text(BSTR text)
{
    return text ? std::wstring(text, ::SysStringLen(text)) : std::wstring();
}

// Integers of any width are ours to read (the system refuses some that controls really send);
// the rest is the system's conversion. Controls written in some languages pass arguments by
// reference (VT_I4 | VT_BYREF, VT_VARIANT | VT_BYREF); the copy takes the value they point at.
HRESULT convert_argument(const VARIANT& source, VARTYPE type, event_value& out)
{
    if (type == VT_I4 && holds_integer(source)) {
        long number = 0;
        const HRESULT hr = int32_from_integer(source, number);
        if (SUCCEEDED(hr))
            out = number;
        return hr;
    }
    unique_variant value;
    unique_variant converted;
    HRESULT hr = ::VariantCopyInd(value.put(), const_cast<VARIANT*>(&source));
    if (SUCCEEDED(hr))
        hr = ::VariantChangeType(converted.put(), &value, 0, type);
    if (FAILED(hr))
        return hr;
    switch (type) {
    case VT_I4: out = static_cast<long>(converted.lVal); return S_OK;
    case VT_R4: out = converted.fltVal; return S_OK;
    case VT_BSTR: out = bstr_text(converted.bstrVal); return S_OK;
    default: return DISP_E_TYPEMISMATCH;
    }
}

// A refusal is traced the 1st, 10th, 100th... time for each event: a control that sends the same
// bad event every frame must not flood the trace.
bool worth_a_line(unsigned long count)
{
    while (count % 10 == 0)
        count /= 10;
    return count == 1;
}

std::wstring event_name(const control_event& event)
{
    return L"DispID " + decimal(event.id) + L" (" + event.name + L")";
}

} // namespace

event_sink::event_sink(const control_description& description, std::shared_ptr<gui_handoff> handoff)
    : description_(description), handoff_(std::move(handoff)), handlers_(description.event_count),
      refusals_(new std::atomic<unsigned long>[description.event_count]())
{
}

void event_sink::set_handler(size_t slot, event_handler handler)
{
    if (slot >= handlers_.size())
        throw error(L"Unknown event slot");
    handlers_[slot] = std::move(handler);
}

void event_sink::detach() noexcept
{
    handoff_->close();
    for (auto& handler : handlers_)
        handler = nullptr;
}

HRESULT event_sink::GetTypeInfoCount(UINT* count) noexcept
{
    return no_type_info_count(count);
}

HRESULT event_sink::GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept
{
    return no_type_info(info, E_NOTIMPL);
}

HRESULT event_sink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept
{
    return E_NOTIMPL;
}

HRESULT event_sink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT* arg_error) noexcept
try {
    const auto slot = event_slot_of_dispid(description_, id);
    if (!slot) {
        trace_refusal(unknown_refusals_, L"DispID " + decimal(id) + L", which is no event of the control");
        return DISP_E_MEMBERNOTFOUND;
    }
    if (!params) {
        trace_refusal(*slot, L"no arguments given");
        return E_INVALIDARG;
    }
    // A handler may release the control and with it the last reference to this sink.
    const auto keep_alive = com_ptr<IDispatch>::copy_from(this);
    event_arguments arguments;
    const HRESULT converted = convert_event(*slot, *params, arguments, arg_error);
    if (FAILED(converted))
        return converted;
    if (!handoff_->on_gui_thread())
        return hand_over(*slot, std::move(arguments));
    deliver(*slot, arguments);
    return S_OK;
} catch (...) {
    // Not the edge's mapping, on purpose. What lands here is ours: a handler that failed (the
    // add-on would not start, say), or copying the arguments or handing them over ran out of
    // memory. The control did its part and can do nothing about it, so the failure goes to the
    // application's error report and the control hears that its event arrived.
    report_error(std::current_exception());
    return S_OK;
}

HRESULT event_sink::convert_event(size_t slot, const DISPPARAMS& params, event_arguments& arguments, UINT* arg_error)
{
    const control_event& event = description_.events[slot];
    if (params.cNamedArgs != 0) {
        trace_refusal(slot, L"named arguments");
        return DISP_E_NONAMEDARGS;
    }
    if (params.cArgs != event.params.size()) {
        trace_refusal(slot,
                      decimal(params.cArgs) + L" arguments where " + decimal(event.params.size()) + L" were expected");
        return DISP_E_BADPARAMCOUNT;
    }
    arguments.reserve(params.cArgs);
    UINT position = params.cArgs; // rgvarg holds the arguments last to first
    for (const VARTYPE type : event.params) {
        --position;
        const VARIANT& source = params.rgvarg[position];
        event_value value;
        const HRESULT hr = convert_argument(source, type, value);
        if (FAILED(hr)) {
            if (arg_error)
                *arg_error = position;
            trace_refusal(slot, L"argument " + decimal(arguments.size() + 1) + L" is " + vartype_name(source.vt) +
                                    L", not " + vartype_name(type) + L": " + hresult_text(hr));
            return hr;
        }
        arguments.push_back(std::move(value));
    }
    return S_OK;
}

void event_sink::deliver(size_t slot, const event_arguments& arguments)
{
    // A copy: the handler may rebind or clear its own slot while it runs.
    const event_handler handler = handlers_[slot];
    if (handler)
        handler(arguments);
}

// The arguments are our own copies by now, so the control's may go as soon as we return.
HRESULT event_sink::hand_over(size_t slot, event_arguments arguments)
{
    if (!foreign_thread_traced_.exchange(true))
        trace(L"events come from thread " + decimal(::GetCurrentThreadId()) + L", not the GUI thread " +
              decimal(handoff_->gui_thread()) + L": each is handed over to the GUI thread (first: " +
              event_name(description_.events[slot]) + L")");
    auto self = com_ptr<event_sink>::copy_from(this);
    handoff_->post([self, slot, arguments = std::move(arguments)] { self->deliver(slot, arguments); });
    return S_OK;
}

void event_sink::trace_refusal(size_t slot, const std::wstring& why) noexcept
try {
    trace_refusal(refusals_[slot], event_name(description_.events[slot]) + L", " + why);
} catch (...) {
}

void event_sink::trace_refusal(std::atomic<unsigned long>& counter, const std::wstring& what) noexcept
try {
    const unsigned long count = ++counter;
    if (!worth_a_line(count))
        return;
    std::wstring line = L"event refused: " + what;
    if (count > 1)
        line += L" (refused " + decimal(count) + L" times so far)";
    trace(line);
} catch (...) {
}

void* event_sink::find_other_interface(REFIID iid) noexcept
{
    return iid == description_.event_iid ? static_cast<IDispatch*>(this) : nullptr;
}

} // namespace orva
