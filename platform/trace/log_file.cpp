#include "platform/trace/log_file.h"

#include "platform/basics/mutex_turn.h"
#include "platform/basics/same_user_security.h"

namespace orva {
namespace {

// The batch's lines, grouped so that no group is more than an eighth of the bound: a file grows
// past its bound by no group.
std::vector<std::string> chunks_of(const std::vector<trace_entry>& batch, unsigned bound)
{
    const DWORD pid = ::GetCurrentProcessId();
    std::vector<std::string> chunks(1);
    for (const auto& entry : batch) {
        std::string line = log_line({entry.local_time, pid, entry.text});
        if (!chunks.back().empty() && chunks.back().size() + line.size() > bound / 8)
            chunks.emplace_back();
        chunks.back() += line;
    }
    return chunks;
}

// What a later batch may not meet: a program that holds the file for a while (a viewer that
// opened it without write sharing, a scanner, a file being deleted), or a disk that is full now.
bool passes(DWORD code)
{
    switch (code) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_ACCESS_DENIED:
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return true;
    default: return false;
    }
}

bool size_of(HANDLE file, unsigned long long& size)
{
    LARGE_INTEGER read{};
    if (!::GetFileSizeEx(file, &read))
        return false;
    size = static_cast<unsigned long long>(read.QuadPart);
    return true;
}

// The line break a batch begins with when the file ends inside a line (a write a full disk cut
// short): the cut line stays apart, and the batch's first line whole. Unknown counts as inside:
// an empty line costs nothing.
std::string_view line_break_before(HANDLE file, unsigned long long size)
{
    if (size == 0)
        return {};
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(size - 1);
    at.OffsetHigh = static_cast<DWORD>((size - 1) >> 32);
    char last = 0;
    DWORD read = 0;
    const bool ends_a_line = ::ReadFile(file, &last, 1, &read, &at) && read == 1 && last == '\n';
    return ends_a_line ? std::string_view() : std::string_view("\r\n");
}

DWORD made_folder(const std::wstring& folder)
{
    if (::CreateDirectoryW(folder.c_str(), nullptr))
        return 0;
    const DWORD code = ::GetLastError();
    if (code != ERROR_ALREADY_EXISTS)
        return code;
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ERROR_DIRECTORY;
}

// Append access: every write goes to the file's end, whoever else writes; read access for its
// last byte. Readers, writers and the rename of a rotation are let in.
DWORD opened_for_append(const std::wstring& path, unique_file_handle& file)
{
    file.reset(::CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    return file ? 0 : ::GetLastError();
}

} // namespace

const log_file_system& system_log_file_system()
{
    static const log_file_system files{
        [] { return create_same_user_mutex(L"Local\\ORVALauncher.log"); }, &made_folder, &opened_for_append,
        [](const std::wstring& from, const std::wstring& to) -> DWORD {
            return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : ::GetLastError();
        },
        [](HANDLE file, std::string_view bytes, DWORD& written) -> DWORD {
            written = 0;
            return ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)
                       ? 0
                       : ::GetLastError();
        }};
    return files;
}

log_file::log_file(std::wstring folder, unsigned bound_bytes, log_file_system files, DWORD lock_wait_ms)
    : folder_(std::move(folder)), path_(folder_ + L"\\" + log_file_name),
      earlier_path_(folder_ + L"\\" + earlier_log_file_name), bound_(bound_bytes), files_(std::move(files)),
      lock_wait_ms_(lock_wait_ms), lock_(files_.make_lock())
{
}

bool log_file::append(const std::vector<trace_entry>& batch, deadline until) noexcept
try {
    if (given_up_)
        return false;
    if (!folder_made_) {
        given_up_ = files_.make_folder(folder_) != 0;
        folder_made_ = !given_up_;
    }
    if (given_up_ || batch.empty())
        return !given_up_;
    const outcome result = append_chunks(chunks_of(batch, bound_), until);
    given_up_ = result == outcome::lasting;
    return result == outcome::written;
} catch (...) {
    return false; // out of memory: this batch is lost, the next one is tried
}

log_file::outcome log_file::append_chunks(const std::vector<std::string>& chunks, deadline until)
{
    // Without the lock (no lock, or a launcher that holds it too long) the lines still go in:
    // each append is whole; only a rotation at the same moment as another's could cost lines.
    const mutex_turn turn(lock_.get(), until.cap(lock_wait_ms_));
    unique_file_handle file;
    if (const outcome opened = reopen(file); opened != outcome::written)
        return opened;
    for (const auto& chunk : chunks) {
        if (const outcome result = write_chunk(file, chunk); result != outcome::written)
            return result;
    }
    return outcome::written;
}

log_file::outcome log_file::reopen(unique_file_handle& file)
{
    const DWORD code = files_.open(path_, file);
    if (code == 0)
        return outcome::written;
    return passes(code) ? outcome::passing : outcome::lasting;
}

// Once the file is open, every failure is the batch's alone.
log_file::outcome log_file::write_chunk(unique_file_handle& file, const std::string& chunk)
{
    unsigned long long size = 0;
    if (!size_of(file.get(), size))
        return outcome::passing;
    std::string_view line_break = line_break_before(file.get(), size);
    if (size > 0 && size + line_break.size() + chunk.size() > bound_) {
        file.reset();
        const DWORD turned = files_.replace(path_, earlier_path_);
        if (const outcome reopened = reopen(file); reopened != outcome::written)
            return reopened == outcome::lasting ? outcome::passing : reopened;
        if (!size_of(file.get(), size))
            return outcome::passing;
        line_break = line_break_before(file.get(), size);
        // A file that cannot be turned over (another program holds the earlier one, or this one
        // without delete sharing) grows on, up to its hard cap.
        if (turned != 0 &&
            size + line_break.size() + chunk.size() > static_cast<unsigned long long>(bound_) * log_hard_cap_bounds)
            return outcome::passing;
    }
    std::string bytes(line_break);
    bytes += chunk;
    DWORD written = 0;
    const DWORD code = files_.append(file.get(), bytes, written);
    return code == 0 && written == bytes.size() ? outcome::written : outcome::passing;
}

} // namespace orva
