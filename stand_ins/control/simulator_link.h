#pragma once
// The control's connection to one stand-in simulator: requests wait for their reply; what
// the simulator pushes on its own is handed to a callback on the reader thread.
#include "platform/basics/unique_handle.h"
#include "stand_ins/protocol/message_pipe.h"
#include "stand_ins/protocol/messages.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

namespace orva::stand_in {

// The simulator went away (the pipe broke).
struct link_broken {};
using pushed_message = std::variant<opened_message, event_message, link_broken>;

class simulator_link {
public:
    using push_handler = std::function<void(pushed_message)>;

    // Connects to simulator `index`; nothing when none answers within `wait`.
    static std::unique_ptr<simulator_link> connect(long index, std::chrono::milliseconds wait, push_handler on_push);

    simulator_link(unique_file_handle pipe, push_handler on_push);
    simulator_link(const simulator_link&) = delete;
    simulator_link& operator=(const simulator_link&) = delete;
    // Stops the reader and waits for it; the handler is not called afterwards.
    ~simulator_link();

    // Sends `r` and waits for its reply; nothing when the pipe broke or no reply came within
    // `timeout`. After nothing the link is broken for good: a late reply would otherwise
    // answer the next request.
    std::optional<simulator_message> ask(const request& r, std::chrono::milliseconds timeout);

    bool broken() const;

private:
    void read_messages() noexcept;
    void take(std::string_view text);
    void mark_broken();

    message_pipe pipe_;
    push_handler on_push_;
    unique_kernel_handle stop_;
    mutable std::mutex lock_;
    std::condition_variable replied_;
    std::deque<simulator_message> replies_;
    bool broken_ = false;
    std::thread reader_;
};

} // namespace orva::stand_in
