#pragma once
// A control event's arguments as a form's handler receives them: each converted to the type
// the event declares (integers and enumerations as long, floats as float, text as wstring).
#include <string>
#include <variant>
#include <vector>

namespace orva {

using event_value = std::variant<long, float, std::wstring>;
using event_arguments = std::vector<event_value>;

} // namespace orva
