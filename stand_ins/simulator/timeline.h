#pragma once
// What the simulator tells: a readable timeline on stdout (for people watching a demo) and
// parseable lines in the log file (for tests). Both may be written from any thread.
#include "platform/basics/unique_handle.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orva::stand_in {

class timeline {
public:
    timeline(const std::optional<std::wstring>& log_file, bool quiet);

    // "[simulator] <text>" on stdout, flushed at once.
    void say(std::string_view text);
    // One line appended to the log file, when there is one.
    void log(std::string_view line);

private:
    unique_file_handle log_;
    bool quiet_;
    std::mutex lock_;
};

} // namespace orva::stand_in
