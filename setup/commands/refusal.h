#pragma once
// What a command made of a file, and the refusals that leave a file as it was.
#include "platform/basics/error.h"

#include <string>
#include <utility>

namespace orva::setup {

enum class outcome : int {
    done = 0,            // or nothing to do
    failed = 1,          // wrong usage, an I/O error, a file that cannot be edited safely
    not_well_formed = 2, // left untouched
    not_written = 3,     // read-only or locked; left untouched
    not_taken_back = 4,  // a change could not be undone; the user's bytes are in a backup the tool names
};

// Thrown when a file is left as it was: the line said after the file's name, and the outcome the
// file counts as. Each kind of refusal derives from it.
class refusal : public error {
public:
    refusal(outcome counts_as, std::wstring text) : error(std::move(text)), counts_as_(counts_as) {}
    outcome counts_as() const noexcept { return counts_as_; }

private:
    outcome counts_as_;
};

} // namespace orva::setup
