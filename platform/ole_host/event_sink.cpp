#include "platform/ole_host/event_sink.h"

#include "platform/com_values.h"
#include "platform/error.h"
#include "platform/error_reporting.h"

#include <optional>

namespace orva {
namespace {

std::wstring bstr_text(BSTR text)
{
    return text ? std::wstring(text, ::SysStringLen(text)) : std::wstring();
}

std::optional<event_value> convert_argument(VARIANT& source, VARTYPE type)
{
    // Controls written in some languages pass their arguments by reference (VT_I4 | VT_BYREF,
    // VT_VARIANT | VT_BYREF); the copy takes the value they point at.
    unique_variant value;
    unique_variant converted;
    if (FAILED(::VariantCopyInd(value.put(), &source)))
        return std::nullopt;
    if (FAILED(::VariantChangeType(converted.put(), &value, 0, type)))
        return std::nullopt;
    switch (type) {
    case VT_I4:
        return event_value{static_cast<long>(converted.lVal)};
    case VT_R4:
        return event_value{converted.fltVal};
    case VT_BSTR:
        return event_value{bstr_text(converted.bstrVal)};
    default:
        return std::nullopt;
    }
}

} // namespace

event_sink::event_sink(const control_description& description)
    : description_(description), handlers_(description.event_count)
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
    for (auto& handler : handlers_)
        handler = nullptr;
}

HRESULT event_sink::GetTypeInfoCount(UINT* count) noexcept
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT event_sink::GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

HRESULT event_sink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) noexcept
{
    return E_NOTIMPL;
}

HRESULT event_sink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                           UINT* arg_error) noexcept
try {
    const auto slot = event_slot_of_dispid(description_, id);
    if (!slot)
        return DISP_E_MEMBERNOTFOUND;
    if (!params)
        return E_INVALIDARG;
    // A handler may release the control and with it the last reference to this sink.
    const auto keep_alive = com_ptr<IDispatch>::copy_from(this);
    return dispatch_event(*slot, *params, arg_error);
} catch (...) {
    report_error(std::current_exception());
    return S_OK;  // the event was delivered; its failure went to the application
}

HRESULT event_sink::dispatch_event(size_t slot, const DISPPARAMS& params, UINT* arg_error)
{
    const control_event& event = description_.events[slot];
    if (params.cNamedArgs != 0)
        return DISP_E_NONAMEDARGS;
    if (params.cArgs != event.params.size())
        return DISP_E_BADPARAMCOUNT;

    event_arguments arguments;
    arguments.reserve(params.cArgs);
    UINT position = params.cArgs;  // rgvarg holds the arguments last to first
    for (const VARTYPE type : event.params) {
        --position;
        auto value = convert_argument(params.rgvarg[position], type);
        if (!value) {
            if (arg_error)
                *arg_error = position;
            return DISP_E_TYPEMISMATCH;
        }
        arguments.push_back(std::move(*value));
    }

    // A copy: the handler may rebind or clear its own slot while it runs.
    const event_handler handler = handlers_[slot];
    if (handler)
        handler(arguments);
    return S_OK;
}

void* event_sink::find_other_interface(REFIID iid) noexcept
{
    return iid == description_.event_iid ? static_cast<IDispatch*>(this) : nullptr;
}

} // namespace orva
