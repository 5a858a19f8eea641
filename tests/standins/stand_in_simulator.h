#pragma once
// A stand-in simulator owned by a test: copied into its own folder under a simulator's
// process name, logging to a file there, and ended with the test.
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <string>
#include <string_view>

namespace orva::test {

class stand_in_simulator {
public:
    // Starts it with `options` on pipe `index` and waits until it serves.
    explicit stand_in_simulator(const std::wstring& options = {}, long index = 0);

    std::string log() const;
    // Whether the log has this exact line.
    bool logged(std::string_view line) const;
    child_process& process() { return process_; }

private:
    temp_folder folder_;
    child_process process_;
};

bool simulator_pipe_serves(long index);

} // namespace orva::test
