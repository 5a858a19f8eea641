#include "platform/trace/log_file.h"

#include "platform/basics/mutex_turn.h"
#include "platform/basics/same_user_security.h"

namespace orva {
namespace {

// Long enough for a launcher that is writing, short enough that a stuck one does not hold the
// log's lines back for long.
constexpr DWORD lock_wait_ms = 1000;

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

} // namespace

log_file::log_file(std::wstring folder, unsigned bound_bytes)
    : folder_(std::move(folder)), path_(folder_ + L"\\" + log_file_name),
      earlier_path_(folder_ + L"\\" + earlier_log_file_name), bound_(bound_bytes),
      lock_(create_same_user_mutex(L"Local\\ORVALauncher.log"))
{
}

bool log_file::append(const std::vector<trace_entry>& batch) noexcept
try {
    if (given_up_)
        return false;
    if (!folder_made_) {
        folder_made_ = ::CreateDirectoryW(folder_.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
        given_up_ = !folder_made_;
    }
    if (!given_up_ && !batch.empty())
        given_up_ = !append_chunks(chunks_of(batch, bound_));
    return !given_up_;
} catch (...) {
    given_up_ = true;
    return false;
}

bool log_file::append_chunks(const std::vector<std::string>& chunks)
{
    // Without the lock (no lock, or a launcher that holds it too long) the lines still go in:
    // each append is whole; only a rotation at the same moment as another's could cost lines.
    const mutex_turn turn(lock_.get(), lock_wait_ms);
    auto file = open_for_append();
    if (!file)
        return false;
    for (const auto& chunk : chunks) {
        if (!write_chunk(file, chunk))
            return false;
    }
    return true;
}

bool log_file::write_chunk(unique_file_handle& file, const std::string& chunk)
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size))
        return false;
    if (size.QuadPart > 0 && static_cast<unsigned long long>(size.QuadPart) + chunk.size() > bound_) {
        file.reset();
        if (!::MoveFileExW(path_.c_str(), earlier_path_.c_str(), MOVEFILE_REPLACE_EXISTING))
            return false; // a file that cannot be turned over would grow without bound
        file = open_for_append();
        if (!file)
            return false;
    }
    DWORD written = 0;
    return ::WriteFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr) &&
           written == chunk.size();
}

// Append access only: every write goes to the file's end, whoever else writes. Readers, writers
// and the rename of a rotation are let in.
unique_file_handle log_file::open_for_append() const
{
    return unique_file_handle(::CreateFileW(path_.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

} // namespace orva
