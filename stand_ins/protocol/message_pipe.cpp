/*
 * Sends and receives whole messages over a named pipe with overlapped I/O, and opens the client
 * end. Reading and writing have separate events, so one of each can be pending at once; senders
 * take turns through write_lock_, while receive depends on having one caller at a time. Each
 * OVERLAPPED lives on the stack, so both methods let a pending operation finish, or cancel it and
 * wait, before they return.
 */
#include "stand_ins/protocol/message_pipe.h"

#include "platform/basics/error.h"
#include "stand_ins/protocol/messages.h"

namespace orva::stand_in {
namespace {

constexpr DWORD send_timeout_ms = 5000;
// The size of one read, not a limit on messages; receive joins as many pieces as it takes.
constexpr DWORD read_chunk = 4096;

unique_kernel_handle make_manual_reset_event()
{
    unique_kernel_handle e(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!e)
        throw_last_error();
    return e;
}

// Ends an operation that is still pending and waits until the system no longer uses `done`.
void cancel_and_drain(HANDLE pipe, OVERLAPPED& done) noexcept
{
    ::CancelIoEx(pipe, &done);
    DWORD ignored = 0;
    ::GetOverlappedResult(pipe, &done, &ignored, TRUE);
}

} // namespace

message_pipe::message_pipe(unique_file_handle pipe)
    : pipe_(std::move(pipe)), read_done_(make_manual_reset_event()), write_done_(make_manual_reset_event())
{
}

bool message_pipe::send(std::string_view message) noexcept
{
    std::lock_guard lock(write_lock_);
    OVERLAPPED done{};
    done.hEvent = write_done_.get();
    DWORD written = 0;
    if (::WriteFile(pipe_.get(), message.data(), static_cast<DWORD>(message.size()), &written, &done))
        return true;
    if (::GetLastError() != ERROR_IO_PENDING)
        return false;
    // The write is cancelled on a timeout because done and the message must outlive a pending
    // operation.
    if (::WaitForSingleObject(done.hEvent, send_timeout_ms) != WAIT_OBJECT_0) {
        cancel_and_drain(pipe_.get(), done);
        return false;
    }
    return ::GetOverlappedResult(pipe_.get(), &done, &written, FALSE) != FALSE;
}

std::optional<std::string> message_pipe::receive(HANDLE stop)
{
    std::string message;
    for (;;) {
        const auto offset = message.size();
        // The buffer grows by a full piece and is then cut to what arrived. A 5000-byte message
        // takes it to 4096, 8192 and finally 5000.
        message.resize(offset + read_chunk);
        OVERLAPPED done{};
        done.hEvent = read_done_.get();
        if (!::ReadFile(pipe_.get(), message.data() + offset, read_chunk, nullptr, &done)) {
            const DWORD started = ::GetLastError();
            if (started != ERROR_IO_PENDING && started != ERROR_MORE_DATA)
                return std::nullopt;
            const HANDLE waits[] = {done.hEvent, stop};
            // When both handles are signalled the lower index wins, so a message that has already
            // arrived is still returned.
            if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                cancel_and_drain(pipe_.get(), done);
                return std::nullopt;
            }
        }
        DWORD read = 0;
        const BOOL complete = ::GetOverlappedResult(pipe_.get(), &done, &read, FALSE);
        message.resize(offset + read);
        if (complete)
            return message;
        if (::GetLastError() != ERROR_MORE_DATA)
            return std::nullopt;
    }
}

unique_file_handle connect_to_simulator_pipe(long index, DWORD wait_ms)
{
    const auto name = simulator_pipe_name(index);
    // Fixed once, so that repeated attempts share wait_ms. With 0 there is a single attempt.
    const auto deadline = ::GetTickCount64() + wait_ms;
    for (;;) {
        unique_file_handle pipe(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_OVERLAPPED, nullptr));
        if (pipe) {
            // A client handle starts in byte mode. receive needs message mode, where a partly read
            // message is reported as ERROR_MORE_DATA.
            DWORD mode = PIPE_READMODE_MESSAGE;
            if (!::SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr))
                throw_last_error();
            return pipe;
        }
        // Every instance busy: the simulator is between accepting one client and offering
        // the next instance. Anything else means no simulator serves this pipe.
        const auto now = ::GetTickCount64();
        // Past this test at least 1 ms remains, so the unsigned subtraction below cannot wrap or
        // give 0, which WaitNamedPipeW takes as the pipe's default timeout.
        if (::GetLastError() != ERROR_PIPE_BUSY || now >= deadline)
            return {};
        ::WaitNamedPipeW(name.c_str(), static_cast<DWORD>(deadline - now));
    }
}

} // namespace orva::stand_in
