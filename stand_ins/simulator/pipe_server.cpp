#include "stand_ins/simulator/pipe_server.h"

#include "platform/basics/error.h"
#include "stand_ins/protocol/messages.h"
#include "stand_ins/simulator/simulator.h"

namespace orva::stand_in {
namespace {

constexpr DWORD pipe_buffer_bytes = 64 * 1024;

// Waits for a client on `instance`; false when `stop` came first or the instance failed.
bool wait_for_client(HANDLE instance, HANDLE stop)
{
    unique_kernel_handle connected(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!connected)
        throw_last_error();
    OVERLAPPED done{};
    done.hEvent = connected.get();
    if (::ConnectNamedPipe(instance, &done))
        return true;
    switch (::GetLastError()) {
    case ERROR_PIPE_CONNECTED: return true;
    case ERROR_IO_PENDING: break;
    default: return false;
    }
    const HANDLE waits[] = {connected.get(), stop};
    DWORD ignored = 0;
    if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0)
        return ::GetOverlappedResult(instance, &done, &ignored, FALSE) != FALSE;
    ::CancelIoEx(instance, &done);
    ::GetOverlappedResult(instance, &done, &ignored, TRUE);
    return false;
}

// Whether some process already serves the pipe. FILE_FLAG_FIRST_PIPE_INSTANCE says so on
// Windows, but Wine ignores that flag, so ask first.
bool already_served(const std::wstring& name)
{
    // One millisecond, not zero: zero asks for the pipe's default wait.
    return ::WaitNamedPipeW(name.c_str(), 1) || ::GetLastError() != ERROR_FILE_NOT_FOUND;
}

} // namespace

pipe_server::pipe_server(long index, simulator& sim, HANDLE stop)
    : index_(index), sim_(sim), stop_(stop), next_instance_(new_instance(true))
{
    acceptor_ = std::thread([this] { accept_clients(); });
}

pipe_server::~pipe_server()
{
    acceptor_.join();
    for (auto& s : sessions_)
        s.reader.join();
}

unique_file_handle pipe_server::new_instance(bool first) const
{
    const auto name = simulator_pipe_name(index_);
    if (first && already_served(name))
        throw error(L"Another simulator already serves index " + std::to_wstring(index_) + L".");
    const DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    unique_file_handle pipe(
        ::CreateNamedPipeW(name.c_str(), open_mode, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                           PIPE_UNLIMITED_INSTANCES, pipe_buffer_bytes, pipe_buffer_bytes, 0, nullptr));
    if (!pipe) {
        const DWORD failure = ::GetLastError();
        if (first && failure == ERROR_ACCESS_DENIED)
            throw error(L"Another simulator already serves index " + std::to_wstring(index_) + L".");
        throw_hresult(HRESULT_FROM_WIN32(failure));
    }
    return pipe;
}

void pipe_server::accept_clients()
{
    try {
        while (::WaitForSingleObject(stop_, 0) == WAIT_TIMEOUT) {
            if (!wait_for_client(next_instance_.get(), stop_)) {
                // A client that came and went before we saw it leaves the instance unusable.
                if (::WaitForSingleObject(stop_, 0) == WAIT_TIMEOUT)
                    next_instance_ = new_instance(false);
                continue;
            }
            auto& s = sessions_.emplace_back();
            s.who = std::make_shared<client>(std::exchange(next_instance_, new_instance(false)));
            s.reader = std::thread([this, &s] { serve(s); });
            join_finished_sessions();
        }
    } catch (const std::exception& e) {
        sim_.say(std::string("cannot accept clients: ") + e.what());
        ::SetEvent(stop_);
    }
}

void pipe_server::serve(session& s)
{
    sim_.add_client(s.who);
    while (const auto message = s.who->pipe.receive(stop_))
        sim_.handle(*s.who, *message);
    sim_.remove_client(s.who);
    // Closing our end here, not at shutdown, lets the client see the break at once.
    s.who.reset();
    s.finished = true;
}

void pipe_server::join_finished_sessions()
{
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->finished) {
            it->reader.join();
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace orva::stand_in
