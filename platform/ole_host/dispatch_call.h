#pragma once
// Calls a method of a dispatch interface by DispID and turns its failure into orva::error.
#include "platform/ole_host/ole_control.h"

#include <oaidl.h>

namespace orva {

// DISPATCH_METHOD, positional arguments only. The result is coerced to a boolean (nothing
// returned counts as false). Errors carry the control's own description when it gives one.
bool invoke_bool_method(IDispatch& target, DISPID id, std::initializer_list<method_argument> args);

} // namespace orva
