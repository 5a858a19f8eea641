#pragma once
// The simulator's state and its clients: answers their requests, pushes OnOpened and
// OnEvent to them, and remembers who subscribed to what.
#include "stand_ins/protocol/message_pipe.h"
#include "stand_ins/protocol/messages.h"
#include "stand_ins/simulator/options.h"
#include "stand_ins/simulator/timeline.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orva::stand_in {

struct subscription {
    long id;
    std::string name;
};

// One connected control. Its fields belong to the simulator's lock.
struct client {
    explicit client(unique_file_handle connected) : pipe(std::move(connected)) {}
    message_pipe pipe;
    std::string name; // the name it opened with
    bool opened = false;
    std::vector<subscription> subscriptions;
};

class simulator {
public:
    simulator(const simulator_options& options, timeline& out);

    void add_client(const std::shared_ptr<client>& c);
    void remove_client(const std::shared_ptr<client>& c);
    // Answers one message a client sent.
    void handle(client& c, std::string_view message);

    // Commands.
    void set_sim_state(long state);
    void push_event(long group, long id, long data);
    void push_opened();
    void flood(long count);
    // Until `count` subscriptions to Sim have been answered (one client may hold several) or `stop`
    // is signalled.
    void wait_until_subscribed(HANDLE stop, long count = 1);
    void say(std::string_view text) { out_.say(text); }

private:
    void answer_open(client& c, const open_request& r);
    void answer_subscribe(client& c, const subscribe_request& r);
    void reply(client& c, const simulator_message& m);
    void send_event(client& c, long group, long id, long data);
    void send_opened(client& c);
    // Sends `data` under each Sim subscription of every client; how many were sent.
    int send_to_sim_subscribers(long data);

    const simulator_options options_;
    timeline& out_;
    const ULONGLONG started_ms_;
    std::mutex lock_;
    std::condition_variable subscribed_;
    std::vector<std::shared_ptr<client>> clients_;
    long sim_state_;
    long sim_subscriptions_ = 0;
    std::atomic<long> opens_refused_{0};
};

} // namespace orva::stand_in
