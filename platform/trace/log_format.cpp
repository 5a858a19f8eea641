#include "platform/trace/log_format.h"

#include "platform/basics/text.h"

namespace orva {
namespace {

std::wstring padded(unsigned value, int digits)
{
    std::wstring text = decimal(value);
    if (static_cast<int>(text.size()) < digits)
        text.insert(0, static_cast<size_t>(digits) - text.size(), L'0');
    return text;
}

// The line's fixed start: 'd' a digit, anything else itself; then the process id and the text.
constexpr std::string_view time_pattern = "dddd-dd-dd dd:dd:dd.ddd ";

bool matches_time_pattern(std::string_view line)
{
    if (line.size() < time_pattern.size())
        return false;
    for (size_t i = 0; i < time_pattern.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (time_pattern[i] == 'd' ? !digit : line[i] != time_pattern[i])
            return false;
    }
    return true;
}

// The digits from `at` to `end`, which matches_time_pattern or the caller has checked.
unsigned long long number_in(std::string_view line, size_t at, size_t end)
{
    unsigned long long value = 0;
    for (size_t i = at; i < end; ++i)
        value = value * 10 + static_cast<unsigned>(line[i] - '0');
    return value;
}

} // namespace

std::optional<std::wstring> log_folder()
{
    // From the environment Windows gives every process of the user at logon, not from the shell's
    // known-folder call: that would load the shell's DLLs (a dozen, over a megabyte) into every
    // waiting launcher for one lookup. Not created or checked here: the writer gives the folder up
    // when it cannot be made. Only a full path counts; a relative one would follow the current folder.
    wchar_t local[MAX_PATH + 1];
    const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return std::nullopt;
    const bool drive = length >= 3 && local[1] == L':' && (local[2] == L'\\' || local[2] == L'/');
    const bool share = length >= 3 && local[0] == L'\\' && local[1] == L'\\';
    if (!drive && !share)
        return std::nullopt;
    std::wstring folder(local, length);
    if (folder.back() != L'\\')
        folder += L'\\';
    return folder + log_folder_name;
}

std::wstring local_time_text(const SYSTEMTIME& t)
{
    return padded(t.wYear, 4) + L"-" + padded(t.wMonth, 2) + L"-" + padded(t.wDay, 2) + L" " + padded(t.wHour, 2) +
           L":" + padded(t.wMinute, 2) + L":" + padded(t.wSecond, 2);
}

std::string log_line(const log_record& record)
{
    std::wstring line = local_time_text(record.local_time) + L"." + padded(record.local_time.wMilliseconds, 3) + L" " +
                        decimal(record.pid) + L" ";
    line.append(record.text, 0, log_text_max_chars);
    if (record.text.size() > log_text_max_chars)
        line += L"...";
    line += L"\r\n";
    return narrow(line);
}

std::optional<log_record> parse_log_line(std::string_view line)
{
    if (!matches_time_pattern(line))
        return std::nullopt;
    const size_t pid_at = time_pattern.size();
    const size_t pid_end = line.find(' ', pid_at);
    if (pid_end == std::string_view::npos || pid_end == pid_at || pid_end - pid_at > 10 ||
        line.find_first_not_of("0123456789", pid_at) < pid_end)
        return std::nullopt;
    const auto pid = number_in(line, pid_at, pid_end);
    if (pid > 0xFFFFFFFFULL)
        return std::nullopt;
    log_record record{};
    auto field = [&](size_t at, size_t digits) { return static_cast<WORD>(number_in(line, at, at + digits)); };
    record.local_time = {field(0, 4),  field(5, 2),  0,           field(8, 2), field(11, 2),
                         field(14, 2), field(17, 2), field(20, 3)};
    record.pid = static_cast<DWORD>(pid);
    record.text = widen(line.substr(pid_end + 1));
    return record;
}

} // namespace orva
