#pragma once
// The steps that put a new version of a simulator file in its place: the new bytes written beside
// it under a name of this run's own, the old file kept under a backup name (a second name of the
// same file where the volume makes them, else a copy), then one move of the new file over the old
// name. Whatever stops the tool between two steps, the name holds the old file or the new one.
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
    std::function<BOOL(const wchar_t* from, const wchar_t* to, DWORD flags)> move;
    // A second name `name` for the file `existing` (a hard link), and a copy of `from` at `to`.
    std::function<BOOL(const wchar_t* name, const wchar_t* existing)> link;
    std::function<BOOL(const wchar_t* from, const wchar_t* to, BOOL fail_if_exists)> copy;
    // Whether the process with this id still runs: its new files beside a simulator file are its own.
    std::function<bool(DWORD process_id)> process_runs;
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

// `fresh` takes the place of `file` in one move, `backup` (made before) keeping the old file. On a
// failure the file is as it was (throws write_refused). The move is retried while another program
// (a scanner) has either file open.
void swap_in(const std::filesystem::path& file, fresh_file& fresh, const file_system& files);

// `fresh` becomes `file`, which does not exist yet; false when it exists by now.
bool put_new(const std::filesystem::path& file, fresh_file& fresh, const file_system& files);

// `file` becomes a new backup, whose name is returned, so that it is gone and nothing is lost.
std::filesystem::path move_aside(const std::filesystem::path& file, const file_system& files);

// A backup of `file` as it is now, whose name is returned: a second name of the file where the
// volume makes them (the backup then keeps the file's ACL, owner and streams), else a copy.
std::filesystem::path back_up(const std::filesystem::path& file, const file_system& files);

// `backup` goes back to being `file`, replacing what is there now; throws not_taken_back.
void put_back(const std::filesystem::path& file, const std::filesystem::path& backup, const file_system& files);

// The names this run's new files beside `file` have, and the process that made one, by its name.
bool is_fresh_name_of(const std::filesystem::path& file, const std::wstring& name);
std::optional<DWORD> maker_of_fresh(const std::wstring& name);

// The bytes of an open file from its start.
std::string read_all(HANDLE file, const std::filesystem::path& name);

} // namespace orva::setup
