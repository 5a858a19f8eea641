#pragma once
// Ctrl+C, Ctrl+Break and closing the console window, turned into an event for as long as the
// object lives, so that a long command can end cleanly instead of being cut off.
#include <windows.h>

namespace orva::setup {

class console_stop {
public:
    console_stop();
    ~console_stop();
    console_stop(const console_stop&) = delete;
    console_stop& operator=(const console_stop&) = delete;
    // Signalled once the user asked to stop.
    HANDLE event() const noexcept;
};

} // namespace orva::setup
