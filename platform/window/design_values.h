#pragma once
// A property's value in a design: integer, 'quoted text', identifier, set [a, b] or binary {0A1B}.
#include "platform/window/design.h"

namespace orva {

class design_tokens;

// Reads the value that starts at the character at hand.
design_value read_design_value(design_tokens& tokens);

} // namespace orva
