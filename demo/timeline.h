#pragma once
// Timestamped lines on stdout, from the demo itself and from the simulator's own output.
#include "platform/basics/unique_handle.h"

#include <string>
#include <string_view>
#include <thread>

namespace orva::demo {

// Seconds since the demo started, as "[ 12.34 s]".
std::string stamp();
void say(std::string_view text);

// A pipe whose write end a child inherits; every line that arrives is said with a stamp.
class relayed_output {
public:
    relayed_output();
    ~relayed_output();
    relayed_output(const relayed_output&) = delete;
    relayed_output& operator=(const relayed_output&) = delete;
    HANDLE child_end() const noexcept { return write_.get(); }

private:
    unique_file_handle read_;
    unique_file_handle write_;
    std::thread reader_;
};

} // namespace orva::demo
