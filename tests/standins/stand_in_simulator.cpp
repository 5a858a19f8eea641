/*
 * Runs the simulator program from a temporary folder, waits for its named pipe and answers
 * questions about its log.
 */
#include "tests/standins/stand_in_simulator.h"

#include <gtest/gtest.h>

#include <sstream>

namespace orva::test {
namespace {

using namespace std::chrono_literals;

std::wstring pipe_name(long index)
{
    return L"\\\\.\\pipe\\orva-stand-in-simulator-" + std::to_wstring(index);
}

// The log path is quoted because it may contain spaces. The lifetime option is passed on each
// start, ahead of the caller's options.
child_process start(const temp_folder& folder, const std::wstring& options, long index)
{
    const auto exe = copy_from_bin(L"stand_in_simulator.exe", folder.path(), L"prepar3d.exe");
    const auto log = folder / L"simulator.log";
    return child_process(exe, L"--quiet --lifetime-s 120 --index " + std::to_wstring(index) + L" --log \"" +
                                  log.wstring() + L"\" " + options);
}

} // namespace

bool simulator_pipe_serves(long index)
{
    // One millisecond, not zero: zero asks for the pipe's default wait.
    return ::WaitNamedPipeW(pipe_name(index).c_str(), 1) != FALSE;
}

// The folder is initialised before the process, which needs it to start, and is destroyed after
// it.
stand_in_simulator::stand_in_simulator(const std::wstring& options, long index)
    : folder_(L"simulator"), process_(start(folder_, options, index))
{
    // An early exit also ends the wait, sparing the full 20 seconds, so running() is checked again
    // below.
    const bool serving = eventually([&] { return !process_.running() || simulator_pipe_serves(index); }, 20s);
    EXPECT_TRUE(serving && process_.running()) << "the stand-in simulator does not serve its pipe";
}

std::string stand_in_simulator::log() const
{
    return read_file(folder_ / L"simulator.log");
}

// Reads the log afresh on each call and matches whole lines: "open" does not match "open 1".
bool stand_in_simulator::logged(std::string_view line) const
{
    std::istringstream lines(log());
    for (std::string l; std::getline(lines, l);)
        if (l == line)
            return true;
    return false;
}

} // namespace orva::test
