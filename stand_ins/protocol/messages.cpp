/*
 * Turns requests and simulator messages into text and back, and builds the names of the pipes and
 * go events. Each text starts with a verb; numbers come next, and free text, which may contain
 * spaces, comes last. The parsers strip line ends, take the verb and let the helpers consume the
 * rest from the front; text of no known form gives nullopt. Formatters and parsers share the verbs
 * and the field order, so a change to one needs the same change in the other.
 */
#include "stand_ins/protocol/messages.h"

#include "platform/basics/overloaded.h"

#include <charconv>

namespace orva::stand_in {
namespace {

// Splits off the first space-separated word; `rest` keeps everything after that one space.
std::string_view take_word(std::string_view& rest)
{
    const auto space = rest.find(' ');
    const auto word = rest.substr(0, space);
    // The last word leaves rest empty. Without the test, npos + 1 would wrap to 0 and rest would
    // never shrink.
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    return word;
}

std::optional<long> take_number(std::string_view& rest)
{
    const auto word = take_word(rest);
    long value = 0;
    const auto [end, failure] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be a number: "12x" stops at the x and fails, as do an empty word and a
    // value too large for long.
    if (failure != std::errc() || end != word.data() + word.size() || word.empty())
        return std::nullopt;
    return value;
}

std::string_view without_line_end(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::optional<simulator_message> parse_opened(std::string_view rest)
{
    opened_message m;
    // The size of the array sets how many numbers the text must hold; one missing or malformed
    // number rejects the whole message.
    for (auto& n : m.numbers) {
        const auto value = take_number(rest);
        if (!value)
            return std::nullopt;
        n = *value;
    }
    m.application_name = std::string(rest);
    return m;
}

std::optional<simulator_message> parse_event(std::string_view rest)
{
    // Each call takes its number from the front of rest, so the order of these lines is the field
    // order. "event 1 2 3" gives group 1, id 2 and data 3, and a fourth word is rejected.
    const auto group = take_number(rest);
    const auto id = take_number(rest);
    const auto data = take_number(rest);
    if (!group || !id || !data || !rest.empty())
        return std::nullopt;
    return event_message{*group, *id, *data};
}

} // namespace

std::wstring simulator_pipe_name(long index)
{
    // connect_to_simulator_pipe opens this name, so the simulator must serve its pipe under the
    // same one. Index 2 gives a name ending in "simulator-2".
    return L"\\\\.\\pipe\\orva-stand-in-simulator-" + std::to_wstring(index);
}

std::wstring go_event_name(long number)
{
    return L"orva-stand-in-simulator-go-" + std::to_wstring(number);
}

std::string format_message(const request& r)
{
    // A type added to the request variant needs a lambda here as well.
    return std::visit(
        overloaded{
            [](const open_request& o) { return "open " + o.client_name; },
            [](const subscribe_request& s) { return "subscribe " + std::to_string(s.event_id) + " " + s.event_name; },
        },
        r);
}

std::string format_message(const simulator_message& m)
{
    return std::visit(overloaded{
                          [](const reply_ok&) { return std::string("ok"); },
                          [](const reply_refused&) { return std::string("refused"); },
                          [](const reply_error& e) { return "error " + e.text; },
                          [](const opened_message& o) {
                              std::string text = "opened";
                              for (const long n : o.numbers)
                                  text += " " + std::to_string(n);
                              // The space is written even when the name is empty; parse_opened
                              // then reads an empty name.
                              return text + " " + o.application_name;
                          },
                          [](const event_message& e) {
                              return "event " + std::to_string(e.group) + " " + std::to_string(e.id) + " " +
                                     std::to_string(e.data);
                          },
                      },
                      m);
}

std::optional<request> parse_request(std::string_view text)
{
    // Stripped before splitting, as a line end would otherwise become part of the client or event
    // name.
    auto rest = without_line_end(text);
    const auto verb = take_word(rest);
    if (verb == "open")
        return open_request{std::string(rest)};
    if (verb == "subscribe") {
        const auto id = take_number(rest);
        if (!id)
            return std::nullopt;
        // Everything after the id is the name: "subscribe 5 Pause" gives id 5 and "Pause".
        return subscribe_request{*id, std::string(rest)};
    }
    return std::nullopt;
}

std::optional<simulator_message> parse_simulator_message(std::string_view text)
{
    auto rest = without_line_end(text);
    const auto verb = take_word(rest);
    // ok and refused stand alone, so "ok then" is no reply, while error keeps whatever text
    // follows it.
    if (verb == "ok" && rest.empty())
        return reply_ok{};
    if (verb == "refused" && rest.empty())
        return reply_refused{};
    if (verb == "error")
        return reply_error{std::string(rest)};
    if (verb == "opened")
        return parse_opened(rest);
    if (verb == "event")
        return parse_event(rest);
    // An unknown verb is not treated as a failure of the link: simulator_link::take drops a
    // message that parses to nothing.
    return std::nullopt;
}

} // namespace orva::stand_in
