#include "setup/status/last_sessions.h"

#include "platform/basics/unique_handle.h"
#include "setup/status/launcher_sessions.h"

#include <windows.h>

#include <vector>

namespace orva::setup {
namespace {

// The file's bytes; empty when it is not there. Opened so that a launcher may append or turn it
// over meanwhile.
std::string read_whole(const std::wstring& path)
{
    const unique_file_handle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string bytes;
    if (!file)
        return bytes;
    char buffer[16 * 1024];
    DWORD got = 0;
    while (bytes.size() < 4 * log_bound_bytes && ::ReadFile(file.get(), buffer, sizeof(buffer), &got, nullptr) && got)
        bytes.append(buffer, got);
    return bytes;
}

void add_records(const std::string& bytes, std::vector<log_record>& records)
{
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            break; // a line still being written
        std::string_view line(bytes.data() + at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (auto record = parse_log_line(line))
            records.push_back(std::move(*record));
        at = end + 1;
    }
}

} // namespace

void say_last_sessions(const std::optional<std::wstring>& folder, const report& say)
{
    if (!folder) {
        say(L"last sessions of the launcher: none kept (this user has no local application data folder)");
        return;
    }
    const std::wstring current = *folder + L"\\" + log_file_name;
    std::vector<log_record> records;
    add_records(read_whole(*folder + L"\\" + earlier_log_file_name), records);
    add_records(read_whole(current), records);
    const auto sessions = sessions_in(records);
    if (sessions.empty()) {
        say(L"last sessions of the launcher: none yet; the launcher will keep them in " + current);
        return;
    }
    say(L"last sessions of the launcher, newest first (from " + current + L"):");
    size_t told = 0;
    for (auto session = sessions.rbegin(); session != sessions.rend() && told < sessions_told; ++session, ++told) {
        for (const auto& line : tell_session(*session))
            say(L"  " + line);
    }
}

} // namespace orva::setup
