/*
 * Creates a named event and publishes its name in this process's environment, where child
 * processes inherit it, then signals the event to release whoever waits on it.
 */
#include "bench/addon_hold.h"

#include "platform/basics/error.h"
#include "platform/basics/text.h"

#include <atomic>
#include <string>

namespace orva::bench {
namespace {

// Unique on the machine, so two bench runs never release each other's add-ons.
std::wstring fresh_event_name()
{
    static std::atomic<unsigned long> made{0};
    return L"Local\\orva-bench-hold-" + decimal(::GetCurrentProcessId()) + L"-" + decimal(++made);
}

} // namespace

addon_hold::addon_hold()
{
    const auto name = fresh_event_name();
    // Manual reset and initially unsignalled: one SetEvent frees all current waiters and stays set
    // for later ones.
    release_.reset(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    if (!release_)
        throw_last_error();
    if (!::SetEnvironmentVariableW(addon_hold_variable, name.c_str()))
        throw_last_error();
}

addon_hold::~addon_hold()
{
    ::SetEnvironmentVariableW(addon_hold_variable, nullptr);
    let_go();
}

void addon_hold::let_go() noexcept
{
    ::SetEvent(release_.get());
}

} // namespace orva::bench
