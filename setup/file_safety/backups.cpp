/*
 * Names, lists and prunes the backups that lie beside a file. The folder is the only record:
 * new_backup and prune_backups list it anew on each call, and the counts parsed from the names
 * give both the order and the next number. Making the backup itself is left to the caller's
 * `make`, which says through the thread's last error whether a name was merely taken. What
 * utc_stamp and new_backup write must stay readable by number_in, or backups drop out of the count
 * and the pruning.
 */
#include "setup/file_safety/backups.h"

#include "platform/basics/text.h"
#include "platform/basics/unique_handle.h"
#include "setup/file_safety/file_replace.h"
#include "setup/file_safety/folder_listing.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace orva::setup {
namespace {

namespace fs = std::filesystem;

// Keeps only the last two digits: 7 gives 07, 123 gives 23.
std::wstring two_digits(int n)
{
    return {static_cast<wchar_t>(L'0' + n / 10 % 10), static_cast<wchar_t>(L'0' + n % 10)};
}

std::wstring utc_stamp()
{
    SYSTEMTIME now;
    ::GetSystemTime(&now);
    // The year goes in as two halves, 2031 as 20 and 31. The fixed width of 15 characters is what
    // number_in checks for, and it makes stamps sort by time as plain text.
    return two_digits(now.wYear / 100) + two_digits(now.wYear % 100) + two_digits(now.wMonth) + two_digits(now.wDay) +
           L"-" + two_digits(now.wHour) + two_digits(now.wMinute) + two_digits(now.wSecond);
}

std::wstring prefix_of(const fs::path& file)
{
    return file.filename().wstring() + L".orva-";
}

struct backup {
    fs::path path;
    unsigned long long number = 0; // 0 for those named before backups were counted
};

bool all_digits(const std::wstring& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// `<stamp>` or `<stamp>-<n>`, the stamp `yyyymmdd-hhmmss`; nothing else is a backup of ours.
std::optional<unsigned long long> number_in(const std::wstring& middle)
{
    // The size is tested first, because the positions read after it need all 15 characters.
    if (middle.size() < 15 || !all_digits(middle.substr(0, 8)) || middle[8] != L'-' || !all_digits(middle.substr(9, 6)))
        return std::nullopt;
    if (middle.size() == 15)
        return 0;
    const auto digits = middle.substr(16);
    // At most 18 digits, so that stoull cannot overflow 64 bits. A trailing dash with no digits
    // after it fails all_digits.
    if (middle[15] != L'-' || !all_digits(digits) || digits.size() > 18)
        return std::nullopt;
    return std::stoull(digits);
}

// Oldest first.
std::vector<backup> numbered_backups_of(const fs::path& file)
{
    std::vector<backup> found;
    const auto prefix = prefix_of(file);
    for (const auto& name : file_names_in(file.parent_path())) {
        // The 4 is the length of `.bak`. The size test leaves at least one character between
        // prefix and ending, so the two cannot overlap.
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, L".bak") != 0)
            continue;
        if (const auto number = number_in(name.substr(prefix.size(), name.size() - prefix.size() - 4)))
            found.push_back({file.parent_path() / name, *number});
    }
    std::sort(found.begin(), found.end(), [](const backup& a, const backup& b) {
        // Uncounted backups share the number 0, so they come before all counted ones and are
        // ordered by their stamps.
        return a.number != b.number ? a.number < b.number : a.path.filename() < b.path.filename();
    });
    return found;
}

// Empty when it cannot be read: such a backup is judged as one with nothing in it.
std::string read_file_bytes(const fs::path& file)
{
    const unique_file_handle in(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
    try {
        // read_all throws on a file that is too large or read short; that is swallowed, so one bad
        // backup does not stop the pruning.
        return in ? read_all(in.get(), file) : std::string();
    } catch (...) {
        return {};
    }
}

} // namespace

std::vector<fs::path> backups_of(const fs::path& file)
{
    std::vector<fs::path> paths;
    for (auto& b : numbered_backups_of(file))
        paths.push_back(std::move(b.path));
    return paths;
}

fs::path new_backup(const fs::path& file, const std::function<bool(const fs::path& name)>& make, const std::wstring& step)
{
    const auto existing = numbered_backups_of(file);
    // The list is sorted, so its last entry has the highest count: 0, 0, 4 gives 5, and uncounted
    // backups alone give 1.
    auto number = existing.empty() ? 1 : existing.back().number + 1;
    for (int attempt = 0; attempt < 100; ++attempt, ++number) {
        auto name = file.parent_path() / (prefix_of(file) + utc_stamp() + L"-" + decimal(number) + L".bak");
        if (make(name))
            return name;
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
            refuse(step, code);
    }
    refuse(step, ERROR_FILE_EXISTS);
}

void prune_backups(const fs::path& file, const fs::path& just_made,
                   const std::function<bool(const std::string& bytes)>& may_prune)
{
    auto backups = numbered_backups_of(file);
    backups.erase(std::remove_if(backups.begin(), backups.end(),
                                 [&](const backup& b) { return b.path.filename() == just_made.filename(); }),
                  backups.end());
    // The two sides are added to rather than subtracted from, since size_t would wrap on a short
    // list. With five others, i runs over 0, 1 and 2, which leaves two and `just_made`: three in
    // all. A backup that may_prune refuses stays, and no newer one goes in its stead.
    for (size_t i = 0; i + kept_backups < backups.size() + 1; ++i) {
        if (!may_prune || may_prune(read_file_bytes(backups[i].path)))
            ::DeleteFileW(backups[i].path.c_str()); // an old backup that stays does no harm
    }
}

} // namespace orva::setup
