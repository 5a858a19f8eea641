/*
 * Retries a file operation with growing pauses while its error code blames another program's open
 * handle.
 */
#include "setup/file_safety/hold_wait.h"

#include <algorithm>

namespace orva::setup {

bool held_by_another_program(DWORD code)
{
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_UNABLE_TO_REMOVE_REPLACED ||
           code == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

std::optional<DWORD> waited_out(const std::function<bool()>& step, const file_system& files,
                                const std::filesystem::path& fresh)
{
    const ULONGLONG start = ::GetTickCount64();
    const ULONGLONG bound = static_cast<ULONGLONG>(files.hold_wait.count());
    // Pauses run 25, 50, 100, then 200 ms, cut to the time left; with a zero `hold_wait`, `step`
    // still runs once.
    for (DWORD pause = 25;; pause = std::min<DWORD>(pause * 2, 200)) {
        if (step())
            return std::nullopt;
        // Taken before any other call can overwrite it, so `step` must leave its failure's code as
        // the last error.
        const DWORD code = ::GetLastError();
        const ULONGLONG waited = ::GetTickCount64() - start;
        if (!held_by_another_program(code) || waited >= bound)
            return code;
        files.reached(replace_moment::retrying, fresh);
        ::Sleep(static_cast<DWORD>(std::min<ULONGLONG>(pause, bound - waited)));
    }
}

} // namespace orva::setup
