// Integer event arguments of every width and form, read as the 32-bit value they denote; the
// system's own conversion refuses some of these, so the table is run against ours.
#include "platform/ole_host/variant_integer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// A VARIANT of `type` holding `bits` (the low bytes are what the type reads), or a reference to them.
struct integer_case {
    const char* name;
    VARTYPE type;
    // The raw pattern, not the value: 0xFF is -1 as VT_I1 but 255 as VT_UI1.
    std::uint64_t bits;
    HRESULT expected_result;
    // Compared only when expected_result is S_OK, so the refused rows leave it out.
    long expected = 0;
};

// With VT_BYREF the result points into `storage`, which is why it is taken by reference and must
// outlive the VARIANT. Nothing is allocated, so no VariantClear is needed.
VARIANT make(VARTYPE type, std::uint64_t& storage)
{
    VARIANT v;
    ::VariantInit(&v);
    V_VT(&v) = type;
    if (type & VT_BYREF)
        V_BYREF(&v) = &storage; // little-endian: every width reads its low bytes
    else
        V_UI8(&v) = storage;
    return v;
}

TEST(IntegerArguments, EveryIntegerTypeGivesTheValueItDenotes)
{
    // Unsigned 32-bit values keep their bits, so 0xFFFFFFFF reads as -1. The 64-bit types follow
    // the same rule: VT_I8 is accepted from INT32_MIN up to 0xFFFFFFFF, and one step beyond either
    // end is an overflow.
    const integer_case cases[] = {
        {"VT_I1 -1", VT_I1, 0xFF, S_OK, -1},
        {"VT_UI1 255", VT_UI1, 0xFF, S_OK, 255},
        {"VT_I2 -2", VT_I2, 0xFFFE, S_OK, -2},
        {"VT_UI2 65535", VT_UI2, 0xFFFF, S_OK, 65535},
        {"VT_I4 333", VT_I4, 333, S_OK, 333},
        {"VT_I4 INT32_MIN", VT_I4, 0x80000000, S_OK, INT32_MIN},
        {"VT_INT 1", VT_INT, 1, S_OK, 1},
        {"VT_UI4 0xFFFFFFFF, the usual 'no group', is -1", VT_UI4, 0xFFFFFFFF, S_OK, -1},
        {"VT_UINT 0x80000000", VT_UINT, 0x80000000, S_OK, INT32_MIN},
        {"VT_I8 -1", VT_I8, ~0ULL, S_OK, -1},
        {"VT_I8 0xFFFFFFFF", VT_I8, 0xFFFFFFFF, S_OK, -1},
        {"VT_I8 INT32_MIN", VT_I8, static_cast<std::uint64_t>(static_cast<std::int64_t>(INT32_MIN)), S_OK, INT32_MIN},
        {"VT_I8 2^32 does not fit", VT_I8, 0x100000000ULL, DISP_E_OVERFLOW},
        {"VT_I8 below INT32_MIN does not fit", VT_I8,
         static_cast<std::uint64_t>(static_cast<std::int64_t>(INT32_MIN) - 1), DISP_E_OVERFLOW},
        {"VT_UI8 0xFFFFFFFF", VT_UI8, 0xFFFFFFFF, S_OK, -1},
        {"VT_UI8 2^32 does not fit", VT_UI8, 0x100000000ULL, DISP_E_OVERFLOW},
        {"VT_UI8 all ones does not fit", VT_UI8, ~0ULL, DISP_E_OVERFLOW},
        {"VT_R8 is no integer", VT_R8, 0, DISP_E_TYPEMISMATCH},
        {"VT_BSTR is no integer", VT_BSTR, 0, DISP_E_TYPEMISMATCH},
    };
    for (const auto& c : cases) {
        // Each row runs twice, by value and by reference, and must give the same result.
        for (const VARTYPE form : {VARTYPE(0), VARTYPE(VT_BYREF)}) {
            SCOPED_TRACE(std::string(c.name) + (form ? " by reference" : ""));
            std::uint64_t storage = c.bits;
            VARIANT v = make(c.type | form, storage);
            // No row expects 12345, so a success that leaves the value unwritten is caught.
            long value = 12345;
            // A value too large to fit is still an integer: overflow rows expect true here, and
            // only a type mismatch expects false.
            const bool integer = c.expected_result != DISP_E_TYPEMISMATCH;
            EXPECT_EQ(orva::holds_integer(v), integer);
            EXPECT_EQ(orva::int32_from_integer(v, value), c.expected_result);
            if (c.expected_result == S_OK) {
                EXPECT_EQ(value, c.expected);
            }
        }
    }
}

TEST(IntegerArguments, AVariantByReferenceIsLookedInto)
{
    std::uint64_t storage = 0xFFFFFFFF;
    // The inner variant holds its value directly, so the reader must follow `outer` to `inner` and
    // then apply the VT_UI4 rule, giving -1.
    VARIANT inner = make(VT_UI4, storage);
    VARIANT outer;
    ::VariantInit(&outer);
    V_VT(&outer) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&outer) = &inner;
    long value = 0;
    EXPECT_TRUE(orva::holds_integer(outer));
    EXPECT_EQ(orva::int32_from_integer(outer, value), S_OK);
    EXPECT_EQ(value, -1);

    // A null reference must come back as E_POINTER instead of being read, both for a referenced
    // VARIANT and for a referenced integer.
    V_VARIANTREF(&outer) = nullptr;
    EXPECT_EQ(orva::int32_from_integer(outer, value), E_POINTER);
    V_VT(&outer) = VT_I4 | VT_BYREF;
    V_BYREF(&outer) = nullptr;
    EXPECT_EQ(orva::int32_from_integer(outer, value), E_POINTER);
}

TEST(IntegerArguments, TypesAreNamedAsTheTraceShowsThem)
{
    EXPECT_EQ(orva::vartype_name(VT_UI4), L"VT_UI4");
    EXPECT_EQ(orva::vartype_name(VT_I4 | VT_BYREF), L"VT_I4|VT_BYREF");
    // VT_TYPEMASK is 0xFFF, so 0x4242 becomes 0x242, a type without a name, which is shown in
    // hexadecimal.
    EXPECT_EQ(orva::vartype_name(0x4242 & VT_TYPEMASK), L"VT_0x242");
}

} // namespace
