#pragma once
// Ways the stand-in control bends the rules, as controls in the field do, so that tests can show
// the host copes. Chosen when a control is created, from the environment variable
// ORVA_STAND_IN_MODES: a comma-separated list of the names below. Unknown names fail the
// creation, so a misspelt mode is never silently ignored.
#include <string>
#include <string_view>

namespace orva::stand_in {

inline constexpr wchar_t modes_variable[] = L"ORVA_STAND_IN_MODES";

struct misbehaviour {
    bool worker_thread_events = false; // "worker-thread-events": OnOpened and OnEvent raised on the pipe's
                                       // reader thread, straight into the sink, unmarshalled
    bool events_inside_calls = false;  // "events-inside-calls": OnOpened inside Open, the Sim state inside
                                       // SubscribeSystemEvent
    bool pumps_in_calls = false;       // "pump-in-calls": Open, SubscribeSystemEvent and Close run a message
                                       // loop of their own that swallows WM_QUIT
    bool old_thunk = false;            // "old-thunk": the window procedure runs through a thunk written
                                       // into read-write data memory (x86 only)
    bool strict_site = false;          // "strict-site": asks the site what control runtimes ask, and fails
                                       // when an answer is missing or wrong
    bool no_connection_point = false;  // "no-events": offers no connection point for its events
    bool rejects_state = false;        // "rejects-state": IPersistStreamInit::Load fails
    bool odd_name = false;             // "odd-name": the simulator's name carries a NUL and control characters
    bool lingering_thread = false;     // "lingering-thread": a thread of its own keeps calling the sink it
                                       // holds after Close and the last Release (lingering_thread.h)
    bool close_never_returns = false;  // "close-never-returns": Close waits for good, as a control whose
                                       // Close waits for a thread that waits for the GUI thread
    bool open_never_returns = false;   // "open-never-returns": Open connects, then waits for good without
                                       // pumping messages, as a control stuck in the simulator's handshake
    bool open_pumps_forever = false;   // "open-pumps-forever": Open connects, then runs a message loop of its
                                       // own for good that swallows WM_QUIT
    // While the control is being made, one call waits for good without pumping messages, as a
    // control stuck in its start (block_for_good):
    bool create_never_returns = false; // "create-never-returns": the class factory's CreateInstance
    bool site_never_returns = false;   // "set-client-site-never-returns": SetClientSite with a site
    bool load_never_returns = false;   // "load-never-returns": IPersistStreamInit::Load of the saved state
    bool advise_never_returns = false; // "advise-never-returns": the event connection point's Advise
    bool verb_never_returns = false;   // "do-verb-never-returns": DoVerb
};

// Throws orva::error naming an unknown mode.
misbehaviour parse_misbehaviour(std::wstring_view names);
misbehaviour misbehaviour_from_environment();

// Notes "<call> never returns", then waits for good without pumping messages.
[[noreturn]] void block_for_good(const wchar_t* call) noexcept;

} // namespace orva::stand_in
