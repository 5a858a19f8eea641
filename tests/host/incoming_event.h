/*
 * Packs a list of typed arguments into VARIANTs and delivers them to a sink through
 * IDispatch::Invoke. The helper functions each make one incoming whose type tells fill which
 * member holds the payload. incoming_event keeps the VARIANTs and whatever they point at, so the
 * object has to stay alive for the whole of raise.
 */
#pragma once
// Events as a control raises them: typed arguments packed into DISPPARAMS, last one first.
#include "platform/basics/com_values.h"

#include <oaidl.h>

#include <deque>
#include <vector>

namespace orva::test {

// One argument as a control would pass it.
struct incoming {
    VARTYPE type;
    long number = 0;
    float real = 0;
    const wchar_t* text = nullptr;
    unsigned long long wide = 0; // VT_UI4, VT_UI8
};
inline incoming i4(long n)
{
    return {VT_I4, n};
}
inline incoming ui4(unsigned long n)
{
    // The value travels in wide because long has 32 bits on Windows and could not hold the upper
    // half of the unsigned range.
    return {VT_UI4, 0, 0, nullptr, n};
}
inline incoming ui8(unsigned long long n)
{
    return {VT_UI8, 0, 0, nullptr, n};
}
inline incoming i2(short n)
{
    return {VT_I2, n};
}
inline incoming r4(float f)
{
    return {VT_R4, 0, f};
}
inline incoming text(const wchar_t* s)
{
    return {VT_BSTR, 0, 0, s};
}
inline incoming i4_by_reference(long n)
{
    return {VT_I4 | VT_BYREF, n};
}
inline incoming text_in_variant_by_reference(const wchar_t* s)
{
    return {VT_VARIANT | VT_BYREF, 0, 0, s};
}

// The DISPPARAMS of one event, last argument first, owning what it points at.
class incoming_event {
public:
    explicit incoming_event(const std::vector<incoming>& args) : values_(args.size())
    {
        // Arguments come in declared order and are stored reversed: of {0, 333, 1}, 0 lands in
        // values_[2] and 1 in values_[0].
        for (size_t i = 0; i < args.size(); ++i)
            fill(args[i], values_[args.size() - 1 - i]);
        // values_ got its final size in the initializer list and is not resized, so this pointer
        // stays valid.
        params_.rgvarg = values_.data();
        params_.cArgs = static_cast<UINT>(values_.size());
    }
    HRESULT raise(IDispatch& sink, DISPID id, UINT* arg_error)
    {
        return sink.Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params_, nullptr, nullptr, arg_error);
    }

private:
    void fill(const incoming& arg, VARIANT& value)
    {
        // The type must match the union member written below it; a VT_BYREF value holds only a
        // pointer, so its target is kept in a deque of this object.
        value.vt = arg.type;
        switch (arg.type) {
        case VT_I4: value.lVal = arg.number; break;
        case VT_I2: value.iVal = static_cast<SHORT>(arg.number); break;
        case VT_UI4: value.ulVal = static_cast<ULONG>(arg.wide); break;
        case VT_UI8: value.ullVal = arg.wide; break;
        case VT_R4: value.fltVal = arg.real; break;
        case VT_BSTR: value.bstrVal = ::SysAllocString(arg.text); break;
        case VT_I4 | VT_BYREF: value.plVal = &numbers_.emplace_back(arg.number); break;
        case VT_VARIANT | VT_BYREF: {
            auto& inner = referenced_.emplace_back();
            inner.vt = VT_BSTR;
            inner.bstrVal = ::SysAllocString(arg.text);
            value.pvarVal = &inner;
            break;
        }
        }
    }

    // A deque leaves its elements in place when emplace_back adds more; in a vector, growth would
    // leave earlier plVal and pvarVal pointers dangling.
    std::deque<long> numbers_;
    std::deque<unique_variant> referenced_;
    std::vector<unique_variant> values_;
    DISPPARAMS params_{};
};

} // namespace orva::test
