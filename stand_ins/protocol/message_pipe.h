#pragma once
// One end of a message-mode named pipe opened for overlapped I/O, so one thread can wait for
// the next message while others send (a synchronous pipe handle would serialise the two).
#include "platform/basics/unique_handle.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orva::stand_in {

class message_pipe {
public:
    // Takes a connected pipe handle opened with FILE_FLAG_OVERLAPPED in message read mode.
    explicit message_pipe(unique_file_handle pipe);
    message_pipe(const message_pipe&) = delete;
    message_pipe& operator=(const message_pipe&) = delete;

    // Sends one message from any thread; false when the pipe is broken or the other end
    // has not taken the message within a few seconds.
    bool send(std::string_view message) noexcept;

    // Waits for the next whole message; nothing when the pipe broke or `stop` was signalled.
    // One thread at a time.
    std::optional<std::string> receive(HANDLE stop);

    HANDLE handle() const noexcept { return pipe_.get(); }

private:
    unique_file_handle pipe_;
    unique_kernel_handle read_done_;
    unique_kernel_handle write_done_;
    std::mutex write_lock_;
};

// Connects to the simulator pipe of `index`; an empty handle when no simulator serves it
// within `wait_ms`.
unique_file_handle connect_to_simulator_pipe(long index, DWORD wait_ms);

} // namespace orva::stand_in
