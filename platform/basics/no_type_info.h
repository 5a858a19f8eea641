#pragma once
// IDispatch's type-information answers for an object of ours that has none: callers know its
// members by DispID already.
#include <oaidl.h>

namespace orva {

inline HRESULT no_type_info_count(UINT* count) noexcept
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

// `refusal` is what the object has always answered: callers may tell the codes apart.
inline HRESULT no_type_info(ITypeInfo** info, HRESULT refusal) noexcept
{
    if (info)
        *info = nullptr;
    return refusal;
}

} // namespace orva
