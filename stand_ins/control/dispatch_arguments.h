#pragma once
// Arguments in and out of IDispatch::Invoke. DISPPARAMS hold them last first: rgvarg[0] is
// the last argument. Both classes take positions in declaration order and do the reversal.
#include <windows.h>

#include "platform/basics/com_values.h"

#include <optional>
#include <string>
#include <vector>

namespace orva::stand_in {

// Thrown while reading the arguments of a call; Invoke returns `code` and, when there is one,
// tells the caller which rgvarg entry was at fault.
struct dispatch_failure {
    HRESULT code;
    std::optional<UINT> rgvarg_index;
};

class incoming_arguments {
public:
    // Throws DISP_E_NONAMEDARGS or DISP_E_BADPARAMCOUNT unless there are `count` positional ones.
    incoming_arguments(const DISPPARAMS& params, UINT count);

    // The argument at `position` coerced (by reference or not) to the type asked for; throws
    // DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW or DISP_E_PARAMNOTOPTIONAL for that argument.
    std::wstring text(UINT position) const;
    long number(UINT position) const;

private:
    void coerce(UINT position, VARTYPE type, VARIANT& out) const;
    const DISPPARAMS& params_;
};

// Event arguments, built in declaration order and freed with the object.
class outgoing_arguments {
public:
    outgoing_arguments() = default;
    outgoing_arguments(const outgoing_arguments&) = delete;
    outgoing_arguments& operator=(const outgoing_arguments&) = delete;
    ~outgoing_arguments();

    outgoing_arguments& add(long value);
    outgoing_arguments& add(std::wstring_view text);
    // Valid until the next add.
    DISPPARAMS params();

private:
    std::vector<VARIANTARG> in_order_;
    std::vector<VARIANTARG> reversed_;
};

} // namespace orva::stand_in
