#pragma once
// Which DLLs a program library imports but the loader would not find: the usual reason a
// control that is registered and present still does not load.
#include <string>

namespace orva::setup {

// The names (", "-separated) of the DLLs that `library` imports directly and that are neither
// loaded, nor beside it, nor on the search path; empty when none is missing or the imports
// cannot be read. Only for a library of this program's own architecture.
std::wstring missing_dependencies(const std::wstring& library);

} // namespace orva::setup
