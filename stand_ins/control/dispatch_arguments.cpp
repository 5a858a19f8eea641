/*
 * Moves arguments between C++ values and the VARIANT array of IDispatch::Invoke. On the way in,
 * the constructor checks the count once; each read then copies one entry, converts the copy and
 * throws a dispatch_failure naming that entry if this fails. On the way out, values are appended
 * in declaration order, and params() lays out a reversed copy for the call.
 */
#include "stand_ins/control/dispatch_arguments.h"

#include <algorithm>

namespace orva::stand_in {
namespace {

// A caller leaves out an optional argument by passing this error value.
bool is_missing(const VARIANT& v)
{
    return V_VT(&v) == VT_ERROR && V_ERROR(&v) == DISP_E_PARAMNOTFOUND;
}

HRESULT as_argument_failure(HRESULT hr)
{
    return hr == DISP_E_OVERFLOW ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
}

} // namespace

incoming_arguments::incoming_arguments(const DISPPARAMS& params, UINT count) : params_(params)
{
    if (params.cNamedArgs != 0)
        throw dispatch_failure{DISP_E_NONAMEDARGS, std::nullopt};
    if (params.cArgs != count || (count != 0 && !params.rgvarg))
        throw dispatch_failure{DISP_E_BADPARAMCOUNT, std::nullopt};
}

void incoming_arguments::coerce(UINT position, VARTYPE type, VARIANT& out) const
{
    // With three arguments, position 0 is rgvarg[2] and position 2 is rgvarg[0]. The position must
    // be below the count, or the unsigned subtraction wraps.
    const UINT index = params_.cArgs - 1 - position;
    const VARIANT& given = params_.rgvarg[index];
    if (is_missing(given))
        throw dispatch_failure{DISP_E_PARAMNOTOPTIONAL, index};
    unique_variant value;
    // The API takes a non-const source but only reads it.
    HRESULT hr = ::VariantCopyInd(&value, const_cast<VARIANT*>(&given));
    if (SUCCEEDED(hr))
        hr = ::VariantChangeType(&out, &value, 0, type);
    if (FAILED(hr))
        throw dispatch_failure{as_argument_failure(hr), index};
}

std::wstring incoming_arguments::text(UINT position) const
{
    unique_variant value;
    coerce(position, VT_BSTR, value);
    // A null BSTR is a valid empty string; taking the stored length keeps embedded NULs.
    return V_BSTR(&value) ? std::wstring(V_BSTR(&value), ::SysStringLen(V_BSTR(&value))) : std::wstring();
}

long incoming_arguments::number(UINT position) const
{
    unique_variant value;
    coerce(position, VT_I4, value);
    return V_I4(&value);
}

outgoing_arguments::~outgoing_arguments()
{
    for (auto& v : in_order_)
        ::VariantClear(&v);
}

outgoing_arguments& outgoing_arguments::add(long value)
{
    VARIANTARG& v = in_order_.emplace_back();
    ::VariantInit(&v);
    V_VT(&v) = VT_I4;
    V_I4(&v) = value;
    return *this;
}

outgoing_arguments& outgoing_arguments::add(std::wstring_view text)
{
    // Allocated before the entry is added, so a throw here leaves the list as it was.
    unique_bstr copy(text);
    VARIANTARG& v = in_order_.emplace_back();
    ::VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = copy.release();
    return *this;
}

DISPPARAMS outgoing_arguments::params()
{
    // A bitwise copy: the strings still belong to in_order_, so only those entries are cleared.
    reversed_.assign(in_order_.rbegin(), in_order_.rend());
    return DISPPARAMS{reversed_.empty() ? nullptr : reversed_.data(), nullptr, static_cast<UINT>(reversed_.size()), 0};
}

} // namespace orva::stand_in
