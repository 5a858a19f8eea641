/*
 * Turns the command line into simulator_options by looking each argument up in two tables. One
 * maps switches to the bool they set; the other maps options with a value to a function that
 * converts, checks and stores it. The parse loop therefore knows no option by name, and a new one
 * needs a field, a table entry and a line in the usage text. Any mistake throws usage_error, so a
 * caller gets either a complete set of options or none.
 */
#include "stand_ins/simulator/options.h"

#include "platform/basics/text.h"

#include <cwchar>
#include <functional>
#include <map>

namespace orva::stand_in {
namespace {

// Accepts the text only if the whole of it is a number within the limits, both ends included.
// '12x' fails because wcstol stops at the x. Empty text needs its own test: wcstol returns 0 for
// it and leaves `end` on the terminator, which would pass as a valid 0.
long to_number(const std::wstring& option, const std::wstring& text, long minimum, long maximum)
{
    wchar_t* end = nullptr;
    const long value = std::wcstol(text.c_str(), &end, 10);
    if (text.empty() || *end != L'\0' || value < minimum || value > maximum)
        throw usage_error(narrow(option) + " needs a number from " + std::to_string(minimum) + " to " +
                          std::to_string(maximum) + ", not '" + narrow(text) + "'");
    return value;
}

using value_setter = std::function<void(simulator_options&, const std::wstring& option, const std::wstring& value)>;

// The lambda captures by copy because it is kept in a static table and runs long after this call
// has returned.
value_setter number(long simulator_options::*field, long minimum, long maximum)
{
    return [=](simulator_options& o, const std::wstring& option, const std::wstring& value) {
        o.*field = to_number(option, value, minimum, maximum);
    };
}

// Field is std::string or an optional of it. Assigning to an optional also marks the option as
// given, which is what the simulator tests.
template <typename Field>
value_setter utf8_text(Field simulator_options::*field)
{
    return [=](simulator_options& o, const std::wstring&, const std::wstring& value) { o.*field = narrow(value); };
}

// Keeps the text wide, as CreateEventW takes the event name.
template <typename Field>
value_setter wide_text(Field simulator_options::*field)
{
    return [=](simulator_options& o, const std::wstring&, const std::wstring& value) { o.*field = value; };
}

const std::map<std::wstring, value_setter>& options_with_value()
{
    constexpr long most = 0x7fffffff;
    // Built on the first call and then reused, so an iterator from one call can be compared with
    // end() from another. The limits here are the only range checks these numbers get in parsing.
    static const std::map<std::wstring, value_setter> table = {
        {L"--index", number(&simulator_options::index, 0, most)},
        {L"--group", number(&simulator_options::group, -most, most)},
        {L"--sim", number(&simulator_options::sim, 0, 1)},
        {L"--refuse-ms", number(&simulator_options::refuse_ms, 0, most)},
        {L"--refuse-opens", number(&simulator_options::refuse_opens, 0, most)},
        {L"--open-delay-ms", number(&simulator_options::open_delay_ms, 0, 1500)},
        {L"--opened-count", number(&simulator_options::opened_count, 0, 1000)},
        {L"--lifetime-s", number(&simulator_options::lifetime_s, 1, 86400)},
        {L"--open-error", utf8_text(&simulator_options::open_error)},
        {L"--subscribe-error", utf8_text(&simulator_options::subscribe_error)},
        {L"--script", utf8_text(&simulator_options::script)},
        {L"--log", wide_text(&simulator_options::log_file)},
        {L"--stop-event", wide_text(&simulator_options::stop_event)},
    };
    return table;
}

const std::map<std::wstring, bool simulator_options::*>& switches()
{
    static const std::map<std::wstring, bool simulator_options::*> table = {
        {L"--exit-on-eof", &simulator_options::exit_on_eof},
        {L"--quiet", &simulator_options::quiet},
    };
    return table;
}

} // namespace

// Kept in step by hand with the two tables above, the defaults in simulator_options and the verbs
// in commands.cpp.
const char* const usage_text =
    "usage: stand_in_simulator [options]\n"
    "  --index N             serve \\\\.\\pipe\\orva-stand-in-simulator-N (default 0)\n"
    "  --sim 0|1             initial Sim state (default 0)\n"
    "  --group N             group id of the Sim events (default 0)\n"
    "  --refuse-ms N         refuse opens during the first N ms\n"
    "  --refuse-opens N      refuse the first N opens\n"
    "  --open-delay-ms N     answer each open N ms late (at most 1500: the control waits 2 s)\n"
    "  --open-error TEXT     answer opens with this error\n"
    "  --subscribe-error TEXT  answer subscriptions with this error\n"
    "  --opened-count N      OnOpened pushes per open (default 1)\n"
    "  --script \"cmd; ...\"   commands run in order from start\n"
    "  --log FILE            append parseable lines to FILE\n"
    "  --lifetime-s N        exit after N s (default 600)\n"
    "  --stop-event NAME     exit when the named event is signalled\n"
    "  --exit-on-eof         exit at the end of stdin\n"
    "  --quiet               no timeline on stdout\n"
    "commands (script and stdin): wait MS | wait-subscribed | wait-subscriptions N | wait-go N | sim 0|1 |\n"
    "  event G ID DATA | opened | flood N | quit\n";

// Starts at 1 to skip the program name. When an option is repeated, the last one wins.
simulator_options parse_options(int argc, wchar_t** argv)
{
    simulator_options options;
    for (int i = 1; i < argc; ++i) {
        const std::wstring option = argv[i];
        if (const auto s = switches().find(option); s != switches().end()) {
            options.*(s->second) = true;
            // A switch takes no value, so the next argument is read as an option again.
            continue;
        }
        const auto setter = options_with_value().find(option);
        if (setter == options_with_value().end())
            throw usage_error("unknown option '" + narrow(option) + "'");
        // Must come before the ++i below, which would otherwise step past the last argument.
        if (i + 1 >= argc)
            throw usage_error(narrow(option) + " needs a value");
        // The value is taken as it stands, even if it looks like an option: '--script --quiet'
        // makes '--quiet' the script. For '--sim 1 --quiet', i moves from 1 to 2 here and the loop
        // goes on at 3.
        setter->second(options, option, argv[++i]);
    }
    return options;
}

} // namespace orva::stand_in
