#pragma once
// The simulator's command line.
#include <optional>
#include <stdexcept>
#include <string>

namespace orva::stand_in {

struct simulator_options {
    long index = 0;                             // --index: which pipe to serve
    long group = 0;                             // --group: group of the Sim events
    long sim = 0;                               // --sim: initial Sim state
    long refuse_ms = 0;                         // --refuse-ms: refuse opens this long after start
    long refuse_opens = 0;                      // --refuse-opens: refuse this many opens first
    long open_delay_ms = 0;                     // --open-delay-ms: answer each open this late
    long opened_count = 1;                      // --opened-count: OnOpened pushes per open
    std::optional<std::string> open_error;      // --open-error: answer every open with this error
    std::optional<std::string> subscribe_error; // --subscribe-error
    std::string script;                         // --script: "cmd; cmd; ..."
    std::optional<std::wstring> log_file;       // --log
    long lifetime_s = 600;                      // --lifetime-s
    std::optional<std::wstring> stop_event;     // --stop-event: a named event that ends the simulator
    bool exit_on_eof = false;                   // --exit-on-eof
    bool quiet = false;                         // --quiet
};

struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws usage_error with the reason.
simulator_options parse_options(int argc, wchar_t** argv);

extern const char* const usage_text;

} // namespace orva::stand_in
