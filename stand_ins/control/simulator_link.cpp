/*
 * Runs requests and replies over one pipe that also carries messages nobody asked for. A reader
 * thread receives everything: take queues replies and gives the other messages to the handler,
 * while ask clears the queue, sends, and waits for the reader to queue a reply. lock_ guards the
 * queue and broken_, and is not held while sending or calling the handler. Once broken_ is set it
 * stays set.
 */
#include "stand_ins/control/simulator_link.h"

#include "platform/basics/error.h"

namespace orva::stand_in {

std::unique_ptr<simulator_link> simulator_link::connect(long index, std::chrono::milliseconds wait, push_handler on_push)
{
    auto pipe = connect_to_simulator_pipe(index, static_cast<DWORD>(wait.count()));
    if (!pipe)
        return nullptr;
    return std::make_unique<simulator_link>(std::move(pipe), std::move(on_push));
}

simulator_link::simulator_link(unique_file_handle pipe, push_handler on_push)
    : pipe_(std::move(pipe)), on_push_(std::move(on_push)), stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    if (!stop_)
        throw_last_error();
    // Started in the body, when the pipe, handler, event and queue that the reader uses have all
    // been constructed.
    reader_ = std::thread([this] { read_messages(); });
}

simulator_link::~simulator_link()
{
    ::SetEvent(stop_.get());
    // The reader uses the members until it returns. The handler must not destroy the link, or the
    // reader would join itself.
    reader_.join();
}

// Callers must take turns: a second ask at the same time could clear or take the first one's
// reply.
std::optional<simulator_message> simulator_link::ask(const request& r, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(lock_);
    if (broken_)
        return std::nullopt;
    replies_.clear();
    // Sending can block for seconds, and the reader needs the lock to queue replies meanwhile.
    lock.unlock();
    const bool sent = pipe_.send(format_message(r));
    lock.lock();
    // A break ends the wait early, but a reply queued before the break is still returned.
    if (!sent || !replied_.wait_for(lock, timeout, [this] { return broken_ || !replies_.empty(); }) || replies_.empty()) {
        broken_ = true;
        return std::nullopt;
    }
    auto reply = std::move(replies_.front());
    replies_.pop_front();
    return reply;
}

bool simulator_link::broken() const
{
    std::lock_guard lock(lock_);
    return broken_;
}

void simulator_link::read_messages() noexcept
{
    try {
        while (const auto text = pipe_.receive(stop_.get()))
            take(*text);
    } catch (...) {
        // Nothing more can be read; the link counts as broken below.
    }
    mark_broken();
    // A signalled stop event means the destructor is ending the reader, which is not reported as a
    // broken link.
    if (::WaitForSingleObject(stop_.get(), 0) == WAIT_TIMEOUT)
        on_push_(link_broken{});
}

void simulator_link::take(std::string_view text)
{
    auto message = parse_simulator_message(text);
    if (!message)
        return; // a newer simulator may say more than we know
    if (!is_reply(*message)) {
        if (auto* opened = std::get_if<opened_message>(&*message))
            on_push_(std::move(*opened));
        else
            on_push_(std::get<event_message>(*message));
        return;
    }
    std::lock_guard lock(lock_);
    replies_.push_back(std::move(*message));
    replied_.notify_all();
}

void simulator_link::mark_broken()
{
    std::lock_guard lock(lock_);
    broken_ = true;
    replied_.notify_all();
}

} // namespace orva::stand_in
