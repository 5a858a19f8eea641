#pragma once
// Integer arguments as controls really send them: any integer type, by value or by reference,
// read as the 32-bit value it denotes. The system's VariantChangeType refuses some of them
// (VT_UI4 0xFFFFFFFF, the simulators' usual "no group", overflows a VT_I4), so integers are
// converted here and everything else is left to the system.
#include <oaidl.h>

#include <string>

namespace orva {

// Whether `value` holds an integer type (VT_I1 to VT_UINT, VT_I8, VT_UI8), directly, by
// reference, or inside a VARIANT passed by reference.
bool holds_integer(const VARIANT& value) noexcept;

// The 32-bit value of an integer VARIANT. Unsigned 32-bit values keep their bits (VT_UI4
// 0xFFFFFFFF is -1); a 64-bit value must fit in 32 bits, signed or unsigned. S_OK, or
// DISP_E_OVERFLOW, DISP_E_TYPEMISMATCH (no integer) or E_POINTER (a null reference).
HRESULT int32_from_integer(const VARIANT& value, long& result) noexcept;

// "VT_UI4", "VT_I4|VT_BYREF", "VT_0x4242": the type as a trace names it.
std::wstring vartype_name(VARTYPE type);

} // namespace orva
