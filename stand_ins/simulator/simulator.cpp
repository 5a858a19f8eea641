/*
 * Plays the simulator's side of the conversation: it answers open and subscribe requests and
 * pushes events to the connected clients. Requests arrive on one thread per client while commands
 * come from the script and stdin threads, so each public entry point takes the one lock that
 * guards the clients, their subscriptions and the Sim state. The private helpers expect that lock
 * to be held already. A client must open before it can subscribe or be sent anything but replies,
 * and the options can make either request fail on purpose.
 */
#include "stand_ins/simulator/simulator.h"

#include "stand_ins/protocol/qpc_clock.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace orva::stand_in {
namespace {

constexpr char application_name[] = "Stand-in Simulator";
// Application 4.5.0.0, connection 4.5.0.0, two reserved zeros.
constexpr opened_numbers opened_versions = {4, 5, 0, 0, 4, 5, 0, 0, 0, 0};
// The flood's harmless events: another id, and Sim reported as still off.
constexpr long flood_other_id = 334;

// Ignores case but compares the whole name: 'SIM' matches, 'simulate' does not. The cast matters
// because tolower is undefined for negative char values.
bool is_sim(std::string_view name)
{
    constexpr std::string_view sim = "sim";
    return std::equal(name.begin(), name.end(), sim.begin(), sim.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::string quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

} // namespace

simulator::simulator(const simulator_options& options, timeline& out)
    : options_(options), out_(out), started_ms_(::GetTickCount64()), sim_state_(options.sim)
{
}

void simulator::add_client(const std::shared_ptr<client>& c)
{
    std::lock_guard lock(lock_);
    clients_.push_back(c);
}

// Once this returns, no push can reach the client, so its session may let go of the pipe.
void simulator::remove_client(const std::shared_ptr<client>& c)
{
    std::lock_guard lock(lock_);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), c), clients_.end());
    out_.say("client gone" + (c->name.empty() ? std::string() : " (" + quoted(c->name) + ")"));
    out_.log("client gone t_us=" + std::to_string(qpc_microseconds()));
}

void simulator::handle(client& c, std::string_view message)
{
    // Held for the whole request, so a Sim change cannot slip in between storing a subscription
    // and sending it the current state.
    std::lock_guard lock(lock_);
    const auto r = parse_request(message);
    if (!r) {
        out_.say("unknown request " + quoted(message));
        // Even an unreadable request gets its one reply, or the client would match later replies
        // to the wrong requests.
        reply(c, reply_error{"unknown request"});
    } else if (const auto* open = std::get_if<open_request>(&*r)) {
        answer_open(c, *open);
    } else {
        answer_subscribe(c, std::get<subscribe_request>(*r));
    }
}

void simulator::answer_open(client& c, const open_request& r)
{
    out_.log("open name=" + r.client_name + " index=" + std::to_string(options_.index));
    // The lock stays held during the sleep, so other clients and commands wait too.
    if (options_.open_delay_ms > 0)
        ::Sleep(static_cast<DWORD>(options_.open_delay_ms)); // a slow simulator: the client's Open blocks
    // Tested before the refusals, so opens answered this way do not use up --refuse-opens.
    if (options_.open_error) {
        out_.say("open " + quoted(r.client_name) + " answered with error " + quoted(*options_.open_error));
        reply(c, reply_error{*options_.open_error});
        return;
    }
    // By count, not only by time: a test that must see refusals gets them however slowly the
    // client starts.
    const bool refused_by_count = opens_refused_ < options_.refuse_opens && ++opens_refused_ <= options_.refuse_opens;
    // Either reason is enough. With --refuse-opens 2 the count goes to 1, then 2, and the third
    // open is refused only if the --refuse-ms period is still running.
    if (refused_by_count || ::GetTickCount64() - started_ms_ < static_cast<ULONGLONG>(options_.refuse_ms)) {
        out_.say("open " + quoted(r.client_name) + " refused (still starting)");
        reply(c, reply_refused{});
        return;
    }
    c.name = r.client_name;
    c.opened = true;
    reply(c, reply_ok{});
    out_.say("client opened (" + quoted(r.client_name) + ")");
    // The reply has gone out first, so the client sees its open succeed before any OnOpened. A
    // count of 0 leaves the push out.
    for (long i = 0; i < options_.opened_count; ++i)
        send_opened(c);
}

void simulator::answer_subscribe(client& c, const subscribe_request& r)
{
    out_.log("subscribe id=" + std::to_string(r.event_id) + " name=" + r.event_name);
    if (!c.opened) {
        reply(c, reply_error{"not opened"});
        return;
    }
    if (options_.subscribe_error) {
        out_.say("subscribe " + std::to_string(r.event_id) + " " + quoted(r.event_name) + " answered with error " +
                 quoted(*options_.subscribe_error));
        reply(c, reply_error{*options_.subscribe_error});
        return;
    }
    // Duplicates are kept: a client that subscribes to Sim twice gets each change twice.
    c.subscriptions.push_back({r.event_id, r.event_name});
    reply(c, reply_ok{});
    out_.say("subscribed " + std::to_string(r.event_id) + " " + quoted(r.event_name));
    if (!is_sim(r.event_name))
        return;
    // A Sim subscriber learns the current state at once, then every change.
    send_event(c, options_.group, r.event_id, sim_state_);
    out_.say("Sim = " + std::to_string(sim_state_) + " sent (current state)");
    // Counts Sim subscriptions since the start and does not drop when a client leaves, so a client
    // that reconnects and subscribes again counts twice.
    ++sim_subscriptions_;
    subscribed_.notify_all();
}

void simulator::set_sim_state(long state)
{
    std::lock_guard lock(lock_);
    // Only a real change is sent; repeating the current state reaches no one.
    if (state == sim_state_) {
        out_.say("Sim is already " + std::to_string(state));
        return;
    }
    sim_state_ = state;
    const int sent = send_to_sim_subscribers(state);
    out_.say("Sim = " + std::to_string(state) + " sent to " + std::to_string(sent) + " subscription(s)");
}

// Goes to every opened client, whatever it subscribed to, and leaves the stored Sim state alone.
void simulator::push_event(long group, long id, long data)
{
    std::lock_guard lock(lock_);
    for (const auto& c : clients_)
        if (c->opened)
            send_event(*c, group, id, data);
    out_.say("event " + std::to_string(group) + " " + std::to_string(id) + " " + std::to_string(data) + " sent");
}

void simulator::push_opened()
{
    std::lock_guard lock(lock_);
    for (const auto& c : clients_)
        if (c->opened)
            send_opened(*c);
    out_.say("OnOpened sent");
}

void simulator::flood(long count)
{
    std::lock_guard lock(lock_);
    for (long i = 0; i < count; ++i) {
        // Even rounds send the other id to opened clients, odd rounds send Sim 0 to Sim
        // subscribers. A flood of 3 is other, Sim, other. The stored state is neither read nor
        // changed.
        if (i % 2 == 0) {
            for (const auto& c : clients_)
                if (c->opened)
                    send_event(*c, options_.group, flood_other_id, 1);
        } else {
            send_to_sim_subscribers(0);
        }
    }
    out_.say("flood of " + std::to_string(count) + " event(s) sent");
}

void simulator::wait_until_subscribed(HANDLE stop, long count)
{
    std::unique_lock lock(lock_);
    // The condition variable cannot be woken by the stop event, so the loop looks at it every 100
    // ms. wait_for releases the lock meanwhile, which lets subscriptions come in.
    while (sim_subscriptions_ < count && ::WaitForSingleObject(stop, 0) == WAIT_TIMEOUT)
        subscribed_.wait_for(lock, std::chrono::milliseconds(100));
}

// Returns the number of matching subscriptions, not of clients, and counts one even if its send
// fails.
int simulator::send_to_sim_subscribers(long data)
{
    int sent = 0;
    for (const auto& c : clients_)
        for (const auto& s : c->subscriptions)
            if (is_sim(s.name)) {
                send_event(*c, options_.group, s.id, data);
                ++sent;
            }
    return sent;
}

void simulator::reply(client& c, const simulator_message& m)
{
    c.pipe.send(format_message(m));
}

void simulator::send_event(client& c, long group, long id, long data)
{
    // Taken before the send, so a latency measured from it includes the time spent writing to the
    // pipe.
    const auto t_us = qpc_microseconds();
    if (c.pipe.send(format_message(event_message{group, id, data})))
        out_.log("sent event group=" + std::to_string(group) + " id=" + std::to_string(id) +
                 " data=" + std::to_string(data) + " t_us=" + std::to_string(t_us));
}

void simulator::send_opened(client& c)
{
    c.pipe.send(format_message(opened_message{application_name, opened_versions}));
}

} // namespace orva::stand_in
