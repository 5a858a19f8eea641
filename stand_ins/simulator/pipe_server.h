#pragma once
// Serves the simulator pipe: accepts any number of clients, each read on its own thread.
#include "platform/basics/unique_handle.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace orva::stand_in {

class simulator;
struct client;

class pipe_server {
public:
    // Creates the first pipe instance at once (so a second simulator on the same index fails
    // here) and accepts clients until `stop` is signalled.
    pipe_server(long index, simulator& sim, HANDLE stop);
    pipe_server(const pipe_server&) = delete;
    pipe_server& operator=(const pipe_server&) = delete;
    // Waits for every thread; `stop` must be signalled first.
    ~pipe_server();

private:
    struct session {
        std::shared_ptr<client> who;
        std::thread reader;
        std::atomic<bool> finished{false};
    };

    void accept_clients();
    void serve(session& s);
    void join_finished_sessions();
    unique_file_handle new_instance(bool first) const;

    const long index_;
    simulator& sim_;
    const HANDLE stop_;
    unique_file_handle next_instance_;
    std::list<session> sessions_; // only the accepting thread touches the list
    std::thread acceptor_;
};

} // namespace orva::stand_in
