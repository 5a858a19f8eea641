/*
 * Turns command text into command values and carries them out on the simulator. A script is cut at
 * each ';', and each piece is split into words, matched against a table of verbs and checked for
 * the right count of numbers. Bad text therefore throws while parsing, before the command runs.
 * Running a command waits, calls the simulator or signals the stop event, and the waits watch that
 * same event so that shutdown is not held up.
 */
#include "stand_ins/simulator/commands.h"

#include "platform/basics/unique_handle.h"
#include "stand_ins/protocol/messages.h"
#include "stand_ins/simulator/simulator.h"

#include <charconv>
#include <string>

namespace orva::stand_in {
namespace {

struct verb_shape {
    std::string_view verb;
    command::kind what;
    int numbers;
};
constexpr verb_shape verbs[] = {
    {"wait", command::kind::wait, 1},
    {"wait-subscribed", command::kind::wait_subscribed, 0},
    {"wait-subscriptions", command::kind::wait_subscriptions, 1},
    {"wait-go", command::kind::wait_go, 1},
    {"sim", command::kind::sim, 1},
    {"event", command::kind::event, 3},
    {"opened", command::kind::opened, 0},
    {"flood", command::kind::flood, 1},
    {"quit", command::kind::quit, 0},
};

// The words are views into `line`, so they last only as long as its text does.
std::vector<std::string_view> words_of(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        const auto start = line.find_first_not_of(" \t\r\n", at);
        if (start == std::string_view::npos)
            break;
        // The last word has no blank after it, and min turns the resulting npos into the end of
        // the line.
        const auto end = std::min(line.find_first_of(" \t\r\n", start), line.size());
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

long number_of(std::string_view word, std::string_view line)
{
    long value = 0;
    const auto [end, failure] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The second test catches trailing text: '12x' parses as 12 but stops at the x. A number too
    // large for a long sets `failure`.
    if (failure != std::errc() || end != word.data() + word.size())
        throw command_error("'" + std::string(word) + "' is not a number in '" + std::string(line) + "'");
    return value;
}

// Needs at least one word, because words[0] is read unchecked; parse_command_line returns early
// for blank text.
command parse_words(const std::vector<std::string_view>& words, std::string_view line)
{
    for (const auto& shape : verbs) {
        if (shape.verb != words[0])
            continue;
        if (static_cast<int>(words.size()) != shape.numbers + 1)
            throw command_error("'" + std::string(shape.verb) + "' takes " + std::to_string(shape.numbers) +
                                " number(s): '" + std::string(line) + "'");
        command c{shape.what};
        // Numbers are stored by position: 'event 0 5 1' gives a = 0, b = 5, c = 1. Fields that a
        // verb does not use stay 0.
        long* fields[] = {&c.a, &c.b, &c.c};
        for (int i = 0; i < shape.numbers; ++i)
            *fields[i] = number_of(words[static_cast<size_t>(i) + 1], line);
        return c;
    }
    throw command_error("unknown command '" + std::string(line) + "'");
}

} // namespace

std::vector<command> parse_command_line(std::string_view line)
{
    const auto words = words_of(line);
    if (words.empty())
        return {};
    const auto c = parse_words(words, line);
    if (c.what == command::kind::sim && c.a != 0 && c.a != 1)
        throw command_error("sim takes 0 or 1");
    return {c};
}

std::vector<command> parse_script(std::string_view script)
{
    std::vector<command> commands;
    size_t at = 0;
    // With <=, a script ending in ';' gets one last empty piece, which yields no command. 'sim 1;'
    // has size 6, so `at` goes 0, 6, 7.
    while (at <= script.size()) {
        const auto end = std::min(script.find(';', at), script.size());
        for (const auto& c : parse_command_line(script.substr(at, end - at)))
            commands.push_back(c);
        at = end + 1;
    }
    return commands;
}

void run_command(const command& c, simulator& sim, HANDLE stop)
{
    switch (c.what) {
    // Negative numbers become 0, since -1 cast to DWORD would be INFINITE.
    case command::kind::wait: ::WaitForSingleObject(stop, static_cast<DWORD>(std::max(c.a, 0L))); break;
    case command::kind::wait_subscribed: sim.wait_until_subscribed(stop); break;
    case command::kind::wait_subscriptions: sim.wait_until_subscribed(stop, c.a); break;
    case command::kind::wait_go: {
        // Creates the event or opens the one a test already made. It is manual-reset, so a signal
        // given before this wait still counts while the test keeps its handle open.
        const unique_kernel_handle go(::CreateEventW(nullptr, TRUE, FALSE, go_event_name(c.a).c_str()));
        const HANDLE either[] = {stop, go.get()};
        if (go)
            ::WaitForMultipleObjects(2, either, FALSE, INFINITE);
        break;
    }
    case command::kind::sim: sim.set_sim_state(c.a); break;
    case command::kind::event: sim.push_event(c.a, c.b, c.c); break;
    case command::kind::opened: sim.push_opened(); break;
    case command::kind::flood: sim.flood(c.a); break;
    case command::kind::quit:
        sim.say("quit");
        ::SetEvent(stop);
        break;
    }
}

} // namespace orva::stand_in
