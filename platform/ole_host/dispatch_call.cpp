/*
 * Packs typed arguments into VARIANTs, invokes the method and reads its result as a boolean. The
 * wrappers own the arguments, result and exception strings, so they are freed on a throw too.
 */
#include "platform/ole_host/dispatch_call.h"

#include "platform/basics/com_values.h"
#include "platform/basics/error.h"

#include <vector>

namespace orva {
namespace {

static_assert(sizeof(unique_variant) == sizeof(VARIANT), "DISPPARAMS indexes the owners as VARIANTs");

void set_argument(VARIANT& target, const method_argument& value)
{
    if (const auto* number = std::get_if<long>(&value)) {
        target.vt = VT_I4;
        target.lVal = *number;
    } else {
        // The type is set only after the string exists: if the allocation throws, the variant is
        // still empty and its cleanup frees nothing.
        target.bstrVal = unique_bstr(std::get<std::wstring>(value)).release();
        target.vt = VT_BSTR;
    }
}

[[noreturn]] void throw_control_exception(unique_excepinfo& exception)
{
    exception.fill_in();
    // A control may raise an exception without a failure code in scode; the error must still carry
    // one.
    const HRESULT code = FAILED(exception.scode) ? exception.scode : DISP_E_EXCEPTION;
    const UINT length = ::SysStringLen(exception.bstrDescription);
    if (length == 0)
        throw_hresult(code);
    throw error(std::wstring(exception.bstrDescription, length), code);
}

bool as_bool(VARIANT& result)
{
    if (result.vt == VT_EMPTY)
        return false;
    unique_variant converted;
    throw_if_failed(::VariantChangeType(converted.put(), &result, 0, VT_BOOL));
    return converted.boolVal != VARIANT_FALSE;
}

} // namespace

bool invoke_bool_method(IDispatch& target, DISPID id, std::initializer_list<method_argument> args)
{
    // DISPPARAMS lists the arguments last to first.
    std::vector<unique_variant> arguments(args.size());
    // Filled from the back: of two arguments, the first lands in arguments[1] and the second in
    // arguments[0].
    size_t position = args.size();
    for (const method_argument& value : args)
        set_argument(arguments[--position], value);

    DISPPARAMS params{};
    params.rgvarg = arguments.data();
    params.cArgs = static_cast<UINT>(arguments.size());

    unique_variant result;
    unique_excepinfo exception;
    UINT arg_error = 0;
    const HRESULT hr =
        target.Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, &exception, &arg_error);
    // Handled ahead of the general check, which would lose the control's description.
    if (hr == DISP_E_EXCEPTION)
        throw_control_exception(exception);
    throw_if_failed(hr);
    return as_bool(result);
}

} // namespace orva
