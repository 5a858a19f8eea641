/*
 * Reduces an integer VARIANT to 32 bits in steps: look through an outer VARIANT reference, find
 * the data, read it at its own width, check the range and keep the low 32 bits. The test and the
 * conversion share the same unwrapping and type list, so they agree on what counts as an integer.
 * The type naming stands apart and only produces text.
 */
#include "platform/ole_host/variant_integer.h"

#include "platform/basics/text.h"

#include <cstdint>
#include <optional>

namespace orva {
namespace {

// The value behind an integer type as a 64-bit number, or nothing for other types.
std::optional<long long> signed_value(VARTYPE type, const void* data)
{
    // VT_UI8 is left out because its upper half does not fit a signed 64-bit number; the
    // conversion handles it before calling here.
    switch (type) {
    case VT_I1: return *static_cast<const signed char*>(data);
    case VT_UI1: return *static_cast<const unsigned char*>(data);
    case VT_I2: return *static_cast<const short*>(data);
    case VT_UI2: return *static_cast<const unsigned short*>(data);
    case VT_I4:
    case VT_INT: return *static_cast<const std::int32_t*>(data);
    case VT_UI4:
    case VT_UINT: return *static_cast<const std::uint32_t*>(data);
    case VT_I8: return *static_cast<const std::int64_t*>(data);
    default: return std::nullopt;
    }
}

// The accepted range joins both 32-bit readings: -1 and 4294967295 both pass and both give -1,
// while 4294967296 overflows.
constexpr long long int32_low = INT32_MIN;
constexpr long long uint32_high = UINT32_MAX;

// Where the value of `v` lies and its type without VT_BYREF; a VARIANT by reference is
// looked into once (it may not hold another reference to a VARIANT).
const VARIANT* unwrap(const VARIANT& v) noexcept
{
    // The result is null when the reference itself is null, so callers check it before reading the
    // type.
    if (V_VT(&v) == (VT_VARIANT | VT_BYREF))
        return V_VARIANTREF(&v);
    return &v;
}

bool is_integer_type(VARTYPE type) noexcept
{
    // Only the reference flag is masked off, so an array of VT_I4 matches no case and is not an
    // integer.
    switch (type & ~VT_BYREF) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8: return true;
    default: return false;
    }
}

struct named_type {
    VARTYPE type;
    const wchar_t* name;
};
constexpr named_type type_names[] = {
    {VT_EMPTY, L"VT_EMPTY"},     {VT_NULL, L"VT_NULL"},
    {VT_I2, L"VT_I2"},           {VT_I4, L"VT_I4"},
    {VT_R4, L"VT_R4"},           {VT_R8, L"VT_R8"},
    {VT_CY, L"VT_CY"},           {VT_DATE, L"VT_DATE"},
    {VT_BSTR, L"VT_BSTR"},       {VT_DISPATCH, L"VT_DISPATCH"},
    {VT_ERROR, L"VT_ERROR"},     {VT_BOOL, L"VT_BOOL"},
    {VT_VARIANT, L"VT_VARIANT"}, {VT_UNKNOWN, L"VT_UNKNOWN"},
    {VT_DECIMAL, L"VT_DECIMAL"}, {VT_I1, L"VT_I1"},
    {VT_UI1, L"VT_UI1"},         {VT_UI2, L"VT_UI2"},
    {VT_UI4, L"VT_UI4"},         {VT_I8, L"VT_I8"},
    {VT_UI8, L"VT_UI8"},         {VT_INT, L"VT_INT"},
    {VT_UINT, L"VT_UINT"},       {VT_RECORD, L"VT_RECORD"},
};

} // namespace

// Looks at the type alone: a VT_I4 reference with a null pointer still counts here, and the
// conversion then answers E_POINTER.
bool holds_integer(const VARIANT& value) noexcept
{
    const VARIANT* inner = unwrap(value);
    return inner && is_integer_type(V_VT(inner));
}

HRESULT int32_from_integer(const VARIANT& value, long& result) noexcept
{
    const VARIANT* inner = unwrap(value);
    if (!inner)
        return E_POINTER;
    const VARTYPE type = V_VT(inner);
    if (!is_integer_type(type))
        return DISP_E_TYPEMISMATCH;
    const bool by_reference = (type & VT_BYREF) != 0;
    // The value members of a VARIANT share one address, so the address of the VT_I1 member serves
    // every width; the plain type decides how many bytes are read.
    const void* data = by_reference ? V_BYREF(inner) : static_cast<const void*>(&V_I1(inner));
    if (!data)
        return E_POINTER;
    const VARTYPE plain = type & ~VT_BYREF;
    // Compared as unsigned: read as signed, 0xFFFFFFFFFFFFFFFF would become -1 and slip through
    // the range check below.
    if (plain == VT_UI8) {
        const auto number = *static_cast<const std::uint64_t*>(data);
        if (number > static_cast<std::uint64_t>(uint32_high))
            return DISP_E_OVERFLOW;
        result = static_cast<long>(static_cast<std::int32_t>(static_cast<std::uint32_t>(number)));
        return S_OK;
    }
    // The optional holds a value here, since other types and VT_UI8 have already returned. A type
    // added to is_integer_type needs a case in signed_value too.
    const long long number = *signed_value(plain, data);
    if (number < int32_low || number > uint32_high)
        return DISP_E_OVERFLOW;
    // Two's complement: values above INT32_MAX are unsigned 32-bit patterns, kept bit for bit.
    result = static_cast<long>(static_cast<std::int32_t>(static_cast<std::uint32_t>(number)));
    return S_OK;
}

std::wstring vartype_name(VARTYPE type)
{
    // The flags are split off for the lookup and appended afterwards, array before reference: a
    // VT_I4 array by reference reads "VT_I4|VT_ARRAY|VT_BYREF".
    const VARTYPE plain = type & VT_TYPEMASK;
    std::wstring name;
    for (const auto& t : type_names) {
        if (t.type == plain)
            name = t.name;
    }
    if (name.empty())
        name = L"VT_0x" + hexadecimal(plain);
    if (type & VT_ARRAY)
        name += L"|VT_ARRAY";
    if (type & VT_BYREF)
        name += L"|VT_BYREF";
    return name;
}

} // namespace orva
