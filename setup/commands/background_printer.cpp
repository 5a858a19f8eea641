/*
 * Passes lines from the posting thread to a printing thread through a bounded queue guarded by
 * lock_. post() returns without waiting for the printing, next() takes lines off for run(), and
 * finish() lets the queue drain, joins the thread and hands over a printing failure.
 */
#include "setup/commands/background_printer.h"

#include "platform/basics/text.h"

#include <utility>

namespace orva::setup {
namespace {

std::wstring dropped_note(size_t dropped)
{
    return decimal(static_cast<long long>(dropped)) + L" line(s) not printed here: the console took none for too long";
}

} // namespace

background_printer::background_printer(report print, size_t capacity)
    : print_(std::move(print)), capacity_(capacity), thread_([this] { run(); })
{
}

background_printer::~background_printer()
{
    try {
        finish();
    } catch (...) {
        // The printing failed: nothing more can be said.
    }
}

void background_printer::post(std::wstring line)
{
    {
        const std::lock_guard guard(lock_);
        if (waiting_.size() >= capacity_) {
            ++dropped_;
            return;
        }
        // Where the lines went missing.
        if (dropped_ > 0)
            waiting_.push_back(dropped_note(std::exchange(dropped_, 0)));
        // With a note before it, this line can take the queue one past the capacity: at capacity
        // 3, with two lines waiting and five dropped, note and line make four.
        waiting_.push_back(std::move(line));
    }
    posted_.notify_one();
}

void background_printer::finish()
{
    if (thread_.joinable()) {
        {
            const std::lock_guard guard(lock_);
            if (dropped_ > 0)
                waiting_.push_back(dropped_note(std::exchange(dropped_, 0)));
            finishing_ = true;
        }
        posted_.notify_one();
        thread_.join();
    }
    // After the join failure_ needs no lock; clearing it keeps a later finish(), such as the
    // destructor's, from throwing it again.
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
}

// The next line to print; false once finishing and nothing waits.
bool background_printer::next(std::wstring& line)
{
    std::unique_lock guard(lock_);
    posted_.wait(guard, [this] { return finishing_ || !waiting_.empty(); });
    if (waiting_.empty())
        return false;
    line = std::move(waiting_.front());
    waiting_.pop_front();
    return true;
}

void background_printer::run() noexcept
{
    std::wstring line;
    while (next(line)) {
        // Draining goes on after a failure, since next() ends the thread only once the queue is
        // empty.
        if (failure_)
            continue; // the rest is taken off the queue unprinted
        try {
            print_(line);
        } catch (...) {
            failure_ = std::current_exception();
        }
    }
}

} // namespace orva::setup
