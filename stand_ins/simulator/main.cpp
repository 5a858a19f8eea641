// The stand-in simulator: serves the stand-in control's pipe, runs a script and stdin
// commands, and ends on quit, on its stop event, or when its lifetime is over.
#include "platform/basics/error.h"
#include "platform/basics/text.h"
#include "stand_ins/protocol/messages.h"
#include "stand_ins/simulator/commands.h"
#include "stand_ins/simulator/options.h"
#include "stand_ins/simulator/pipe_server.h"
#include "stand_ins/simulator/simulator.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orva::stand_in;

// Everything the script, stdin and pipe threads use together. Members are built in declaration
// order, so `out` must stay ahead of `sim`, which is constructed with a reference to it. `stop` is
// manual-reset: once signalled it stays so, and every thread that waits on it or polls it sees the
// end.
struct shared_state {
    explicit shared_state(const simulator_options& options)
        : out(options.log_file, options.quiet), sim(options, out), stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        if (!stop)
            orva::throw_last_error();
    }
    timeline out;
    simulator sim;
    orva::unique_kernel_handle stop;
};

void run_script(const std::vector<command>& script, shared_state& state)
{
    for (const auto& c : script) {
        // A zero timeout only polls. Without this check, the commands left after a quit would
        // still run, their waits cut short.
        if (::WaitForSingleObject(state.stop.get(), 0) != WAIT_TIMEOUT)
            return;
        run_command(c, state.sim, state.stop.get());
    }
}

// Reads commands until stdin ends. The thread is never joined (a read of stdin cannot be
// interrupted), so it shares ownership of what it uses.
void read_stdin(std::shared_ptr<shared_state> state, bool exit_on_eof)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        try {
            for (const auto& c : parse_command_line(line))
                run_command(c, state->sim, state->stop.get());
        } catch (const command_error& e) {
            // A mistyped line is reported and reading goes on, whereas a bad --script ends the
            // program before it serves anything.
            state->sim.say(e.what());
        }
    }
    if (exit_on_eof) {
        state->sim.say("end of input");
        ::SetEvent(state->stop.get());
    }
}

orva::unique_kernel_handle open_stop_event(const simulator_options& options)
{
    // An empty handle means there is no such event, and wait_for_the_end then leaves it out of its
    // list.
    if (!options.stop_event)
        return {};
    orva::unique_kernel_handle e(::CreateEventW(nullptr, TRUE, FALSE, options.stop_event->c_str()));
    if (!e)
        orva::throw_last_error();
    return e;
}

// Until quit, the stop event, or the end of the lifetime.
void wait_for_the_end(shared_state& state, HANDLE stop_event, long lifetime_s)
{
    // The order fixes the results below: `stop` is WAIT_OBJECT_0 and the named event WAIT_OBJECT_0
    // + 1.
    std::vector<HANDLE> ends = {state.stop.get()};
    if (stop_event)
        ends.push_back(stop_event);
    // --lifetime-s allows at most 86400, so the product is at most 86,400,000 ms and fits a DWORD.
    const DWORD why = ::WaitForMultipleObjects(static_cast<DWORD>(ends.size()), ends.data(), FALSE,
                                               static_cast<DWORD>(lifetime_s) * 1000);
    // `stop` adds no line here, since quit and the end of input have already said why.
    if (why == WAIT_TIMEOUT)
        state.out.say("lifetime over");
    else if (why == WAIT_OBJECT_0 + 1)
        state.out.say("stop event signalled");
}

// Options and script are parsed first, so a mistake in either is reported before the pipe exists.
int run(int argc, wchar_t** argv)
{
    const auto options = parse_options(argc, argv);
    const auto script = parse_script(options.script);
    const auto stop_event = open_stop_event(options);
    auto state = std::make_shared<shared_state>(options);

    // Declared after `state`, so its destructor joins the client threads while this function still
    // holds the simulator they use. That destructor needs `stop` signalled, which happens once the
    // wait below returns.
    pipe_server server(options.index, state->sim, state->stop.get());
    state->out.say("serving " + orva::narrow(simulator_pipe_name(options.index)) +
                   " (Sim = " + std::to_string(options.sim) + ")");
    std::thread script_runner([&] { run_script(script, *state); });
    std::thread(read_stdin, state, options.exit_on_eof).detach();

    wait_for_the_end(*state, stop_event.get(), options.lifetime_s);
    ::SetEvent(state->stop.get());
    // The runner uses `script` and `state` by reference, so it must finish before they go out of
    // scope.
    script_runner.join();
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // The two specific errors must be caught before std::exception, their base. Bad usage or a bad
    // script exits with 2, other failures with 1.
    try {
        return run(argc, argv);
    } catch (const usage_error& e) {
        std::fprintf(stderr, "stand_in_simulator: %s\n%s", e.what(), usage_text);
        return 2;
    } catch (const command_error& e) {
        std::fprintf(stderr, "stand_in_simulator: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stand_in_simulator: %s\n", e.what());
        return 1;
    }
}
