#pragma once
// Appends the trace's batches to the log file, bounded: once a batch would take the file past
// its bound, the file becomes the earlier one (the one before is deleted) and a new one begins.
// Launchers of one user write one file: a named lock of that user takes turns per batch, the file
// is opened, appended and closed each time, so each keeps whole lines and none is lost.
//
// One failed append costs that batch, not the log: a file held by a viewer or a scanner, a full
// disk, a rotation that another program's handle refuses (the file then grows on, up to a hard
// cap) are tried again with the next batch. Only a folder that cannot be made or a file that can
// never be opened there (a path too long, a file where the folder goes) is given up for the rest
// of the session, without a word. A batch begins on a line of its own, so a line a full disk cut
// short is never glued to the next one.
#include "platform/basics/deadline.h"
#include "platform/trace/log_format.h"
#include "platform/trace/trace_writer.h"
#include "platform/basics/unique_handle.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orva {

// How long a batch waits for another launcher's turn at the file; then it appends all the same.
inline constexpr DWORD log_lock_wait_ms = 1000;
// How far a file whose rotation fails may grow, in bounds.
inline constexpr unsigned log_hard_cap_bounds = 4;

// The file system as the log uses it: the system's in the program, one that fails where it is
// told to in tests. Each call gives 0 or the Win32 error code.
struct log_file_system {
    // The lock by which the user's launchers take turns at the file; empty when it cannot be made.
    std::function<unique_kernel_handle()> make_lock;
    // 0 when the folder exists afterwards.
    std::function<DWORD(const std::wstring& folder)> make_folder;
    // Opens the file to append to and to read, making it when missing.
    std::function<DWORD(const std::wstring& path, unique_file_handle& file)> open;
    // Renames `from` to `to`, replacing `to`.
    std::function<DWORD(const std::wstring& from, const std::wstring& to)> replace;
    // Appends `bytes`; `written` tells how many went in, also when the call failed.
    std::function<DWORD(HANDLE file, std::string_view bytes, DWORD& written)> append;
};
const log_file_system& system_log_file_system();

class log_file {
public:
    explicit log_file(std::wstring folder, unsigned bound_bytes = log_bound_bytes,
                      log_file_system files = system_log_file_system(), DWORD lock_wait_ms = log_lock_wait_ms);

    // Waits for the lock no longer than `until` allows. True when the batch is in the file; false
    // when it is not, and from then on without trying once the folder has been given up.
    bool append(const std::vector<trace_entry>& batch, deadline until = deadline::none()) noexcept;
    bool given_up() const noexcept { return given_up_; }

private:
    enum class outcome { written, passing, lasting };
    outcome append_chunks(const std::vector<std::string>& chunks, deadline until);
    outcome write_chunk(unique_file_handle& file, const std::string& chunk);
    outcome reopen(unique_file_handle& file);

    std::wstring folder_;
    std::wstring path_;
    std::wstring earlier_path_;
    unsigned bound_;
    log_file_system files_;
    DWORD lock_wait_ms_;
    bool folder_made_ = false;
    bool given_up_ = false;
    unique_kernel_handle lock_;
};

} // namespace orva
