#include "setup/status/log_tail.h"

#include "platform/basics/unique_handle.h"

#include <algorithm>

namespace orva::setup {
namespace {

log_chunk read_system_file(const std::wstring& path, unsigned long long offset, size_t count)
{
    log_chunk chunk;
    // Every sharing allowed: a launcher may append or turn the file over meanwhile.
    const unique_file_handle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !::GetFileSizeEx(file.get(), &size)) {
        chunk.error = ::GetLastError();
        return chunk;
    }
    chunk.size = static_cast<unsigned long long>(size.QuadPart);
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (count == 0 || offset >= chunk.size)
        return chunk;
    if (!::SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN)) {
        chunk.error = ::GetLastError();
        return chunk;
    }
    chunk.bytes.resize(count);
    size_t got_all = 0;
    while (got_all < count) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), chunk.bytes.data() + got_all, static_cast<DWORD>(count - got_all), &got, nullptr)) {
            chunk.error = ::GetLastError();
            break;
        }
        if (got == 0)
            break; // the file is shorter by now
        got_all += got;
    }
    chunk.bytes.resize(got_all);
    return chunk;
}

bool is_line_end(char c)
{
    return c == '\r' || c == '\n';
}

// The separators of "dddd-dd-dd dd:dd:dd.ddd ", looked at before the full parse.
bool looks_like_line_start(std::string_view line, size_t at)
{
    constexpr size_t shortest = 24 + 2; // the time, a digit of the process id and its space
    if (line.size() - at < shortest)
        return false;
    const char* c = line.data() + at;
    return c[4] == '-' && c[7] == '-' && c[10] == ' ' && c[13] == ':' && c[16] == ':' && c[19] == '.' && c[23] == ' ';
}

bool line_starts_at(std::string_view line, size_t at)
{
    // The time, up to 10 digits of process id and its space are enough to tell.
    return looks_like_line_start(line, at) && parse_log_line(line.substr(at, 24 + 11)).has_value();
}

} // namespace

const log_file_reader& system_log_reader()
{
    static const log_file_reader reader{&read_system_file};
    return reader;
}

std::vector<log_record> records_in_line(std::string_view line)
{
    std::vector<size_t> starts;
    for (size_t at = 0; at < line.size(); ++at) {
        if (line_starts_at(line, at))
            starts.push_back(at);
    }
    std::vector<log_record> records;
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : line.size();
        if (auto record = parse_log_line(line.substr(starts[i], end - starts[i])))
            records.push_back(std::move(*record));
    }
    return records;
}

log_scan read_newest_first(const std::wstring& path, const log_file_reader& reader, unsigned long long& budget,
                           const std::function<bool(log_record&&)>& take)
{
    const auto opened = reader.read(path, 0, 0);
    if (opened.error != ERROR_SUCCESS)
        return {opened.error, false};
    unsigned long long end = opened.size;
    std::string later;           // the start of a line whose rest was read with the block after
    bool unfinished_last = true; // the file's last line has no line end yet (decided on the first block)
    bool first_block = true;
    while (end > 0) {
        if (budget == 0)
            return {ERROR_SUCCESS, true};
        const size_t count = static_cast<size_t>(std::min<unsigned long long>({log_block_bytes, end, budget}));
        const unsigned long long start = end - count;
        auto chunk = reader.read(path, start, count);
        if (chunk.error != ERROR_SUCCESS)
            return {chunk.error, false};
        budget -= count;
        if (chunk.bytes.size() < count)
            return {}; // turned over meanwhile: what was read so far stands
        if (first_block)
            unfinished_last = !is_line_end(chunk.bytes.back());
        first_block = false;
        std::string text = std::move(chunk.bytes);
        text += later;
        later.clear();
        // The lines from the block's end back; the piece before the block's first line end goes on
        // with the block before it.
        size_t line_end = text.size();
        while (true) {
            const size_t brk = line_end == 0 ? std::string::npos : text.find_last_of("\r\n", line_end - 1);
            if (brk == std::string::npos && start > 0) {
                later = text.substr(0, line_end);
                break;
            }
            const size_t line_start = brk == std::string::npos ? 0 : brk + 1;
            if (line_end > line_start) {
                if (unfinished_last) {
                    unfinished_last = false;
                } else {
                    auto records = records_in_line(std::string_view(text).substr(line_start, line_end - line_start));
                    for (auto record = records.rbegin(); record != records.rend(); ++record) {
                        if (!take(std::move(*record)))
                            return {};
                    }
                }
            }
            if (brk == std::string::npos)
                break;
            line_end = brk;
        }
        end = start;
    }
    return {};
}

} // namespace orva::setup
