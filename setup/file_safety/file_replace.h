#pragma once
// The steps that put a new version of a simulator file in its place: the new bytes written beside
// it under a name of this run's own, then swapped in by ReplaceFileW, which keeps the file's
// attributes, ACL, owner and streams, the old file becoming the backup.
#include "setup/commands/refusal.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orva::setup {

// Thrown when the file could not be written (read-only, locked, a failed step); it is left as it was.
struct write_refused : refusal {
    explicit write_refused(const std::wstring& reason)
        : refusal(outcome::not_written, L"could not be written (" + reason + L"); left untouched")
    {
    }
};
// `step` failed with the system's `code` (said as win32_text says it).
[[noreturn]] void refuse(const std::wstring& step, DWORD code);

// Thrown when a change could not be undone: what the path holds now is not known to be what the
// user had; their bytes are at `backup` (none when the file did not exist before the run).
struct not_taken_back : refusal {
    not_taken_back(const std::wstring& reason, const std::optional<std::filesystem::path>& backup)
        : refusal(outcome::not_taken_back,
                  L"could not be taken back: " + reason +
                      (backup ? L"; your file is at " + backup->wstring()
                              : std::wstring(L"; it did not exist before this run: remove it by hand")))
    {
    }
};

// Where another program could act during a replace.
enum class replace_moment {
    before_check, // the new bytes are beside the file, which is about to be checked and replaced
    released,     // checked, and let go just before the swap (which cannot happen while we hold it)
    retrying,     // a step failed because another program has a file open, and is tried again
    swapped,      // the new file has taken the old one's place; `fresh` is the file's path now
};

// The calls that write and swap files, replaceable in tests: each can fail as a full disk, a
// locked file or another drive would, and at each moment a test can act as another program.
struct file_system {
    std::function<HANDLE(const wchar_t* name, DWORD access, DWORD sharing, DWORD disposition)> create;
    std::function<BOOL(HANDLE file, const void* bytes, DWORD size, DWORD* written)> write;
    std::function<BOOL(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup)> replace;
    std::function<BOOL(const wchar_t* from, const wchar_t* to, DWORD flags)> move;
    // `fresh` is the new file (none when a file is removed); Windows' own does nothing here.
    std::function<void(replace_moment, const std::filesystem::path& fresh)> reached;
    // How long a file another program holds is waited out before it counts as in use.
    std::chrono::milliseconds hold_wait{2000};
};
const file_system& system_files();

// A new file beside `file` under a name no other file has, holding `bytes`, flushed; removed again
// when dropped, unless it was moved into place.
class fresh_file {
public:
    fresh_file(const std::filesystem::path& file, const std::string& bytes, const file_system& files);
    fresh_file(const fresh_file&) = delete;
    fresh_file& operator=(const fresh_file&) = delete;
    ~fresh_file();
    const std::filesystem::path& path() const noexcept { return path_; }
    void moved() noexcept { path_.clear(); }

private:
    std::filesystem::path path_;
};

// `fresh` takes the place of `file`, and `file` becomes `backup` (a name reserved for it). On a
// failure both are as they were (throws write_refused), or, when the old file could not be put
// back under its name, it is at `backup` (throws not_taken_back). ReplaceFileW first, retried
// while another program (a scanner) has either file open; where the file system does not support
// it, a copy to `backup` and a move.
void swap_in(const std::filesystem::path& file, fresh_file& fresh, const std::filesystem::path& backup,
             const file_system& files);

// `fresh` becomes `file`, which does not exist yet; false when it exists by now.
bool put_new(const std::filesystem::path& file, fresh_file& fresh, const file_system& files);

// `file` becomes `backup` (a name reserved for it), so that it is gone and nothing is lost.
void move_aside(const std::filesystem::path& file, const std::filesystem::path& backup, const file_system& files);

// `backup` goes back to being `file`, replacing what is there now; throws not_taken_back.
void put_back(const std::filesystem::path& file, const std::filesystem::path& backup, const file_system& files);

// The bytes of an open file from its start.
std::string read_all(HANDLE file, const std::filesystem::path& name);

} // namespace orva::setup
