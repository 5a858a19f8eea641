#pragma once
// The messages of the stand-in pipe. Each pipe message (message mode) is one UTF-8 line:
//   control -> simulator:  "open <client name>"            "subscribe <event id> <event name>"
//   simulator -> control:  replies "ok" | "refused" | "error <text>", one per request, in order;
//                          pushed "opened <10 numbers> <application name>" | "event <group> <id> <data>"
// A broken pipe means the simulator (or the control) is gone.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orva::stand_in {

// The pipe of simulator instance `index`.
std::wstring simulator_pipe_name(long index);
// The named event that the simulator's `wait-go N` waits for: a test signals it when it is ready.
std::wstring go_event_name(long number);

struct open_request {
    std::string client_name;
};
struct subscribe_request {
    long event_id;
    std::string event_name;
};
using request = std::variant<open_request, subscribe_request>;

struct reply_ok {};
struct reply_refused {};
struct reply_error {
    std::string text;
};
// The ten numbers after the name, in the order of the OnOpened event: application version
// major, minor, build major, build minor, connection version major, minor, build major,
// build minor, two reserved.
using opened_numbers = std::array<long, 10>;
struct opened_message {
    std::string application_name;
    opened_numbers numbers;
};
struct event_message {
    long group;
    long id;
    long data;
};
using simulator_message = std::variant<reply_ok, reply_refused, reply_error, opened_message, event_message>;

std::string format_message(const request& r);
std::string format_message(const simulator_message& m);

// Nothing when the text is not a well-formed message of that direction.
std::optional<request> parse_request(std::string_view text);
std::optional<simulator_message> parse_simulator_message(std::string_view text);

// A reply answers a request; everything else is pushed.
inline bool is_reply(const simulator_message& m)
{
    return !std::holds_alternative<opened_message>(m) && !std::holds_alternative<event_message>(m);
}

} // namespace orva::stand_in
