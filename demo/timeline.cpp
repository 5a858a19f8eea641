/*
 * Prints stamped lines from the program and from child processes on one stdout. A relayed_output
 * pairs a pipe with a thread that cuts the incoming bytes into lines and passes each to say, whose
 * lock keeps lines whole.
 */
#include "demo/timeline.h"

#include "platform/basics/error.h"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace orva::demo {
namespace {

// Set during static initialisation, before wmain runs, so stamps count from about the program's
// start.
const auto demo_start = std::chrono::steady_clock::now();
std::mutex output_lock;

} // namespace

std::string stamp()
{
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - demo_start;
    char text[32];
    std::snprintf(text, sizeof(text), "[%6.2f s]", elapsed.count());
    return text;
}

void say(std::string_view text)
{
    // Held while the stamp is taken as well, so stamps never run backwards down the output.
    const std::lock_guard<std::mutex> lock(output_lock);
    std::printf("%s %.*s\n", stamp().c_str(), static_cast<int>(text.size()), text.data());
    std::fflush(stdout);
}

relayed_output::relayed_output()
{
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, &inherit, 0))
        throw_last_error();
    read_.reset(read);
    write_.reset(write);
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    reader_ = std::thread([this] {
        // Keeps an unfinished line between reads: after "ab\ncd" it says "ab" and holds "cd" until
        // its newline arrives.
        std::string pending;
        char buffer[512];
        DWORD got = 0;
        while (::ReadFile(read_.get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) {
            pending.append(buffer, got);
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                auto line = pending.substr(0, end);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                say(line);
                pending.erase(0, end + 1);
            }
        }
    });
}

relayed_output::~relayed_output()
{
    // Closing our write end lets the reader finish once every child holding it has ended.
    write_.reset();
    if (reader_.joinable())
        reader_.join();
}

} // namespace orva::demo
