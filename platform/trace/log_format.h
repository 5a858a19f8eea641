#pragma once
// The launcher's log file: where it lives, how big it may grow, and one line's form, shared by
// the launcher that writes it and the setup tool that tells it.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace orva {

inline constexpr wchar_t log_folder_name[] = L"ORVALauncher";
inline constexpr wchar_t log_file_name[] = L"launcher.log";
inline constexpr wchar_t earlier_log_file_name[] = L"launcher.1.log"; // the one earlier file kept
inline constexpr unsigned log_bound_bytes = 64 * 1024;                // each file's
inline constexpr size_t log_text_max_chars = 1000;                    // a longer text is cut

// The user's local application data folder with ours in it; nothing when the system has none.
std::optional<std::wstring> log_folder();

struct log_record {
    SYSTEMTIME local_time; // milliseconds included
    DWORD pid;
    std::wstring text;
};

// "2026-12-17 22:46:33": the local date and time as a log line starts with them, to the second.
std::wstring local_time_text(const SYSTEMTIME& t);

// "2026-12-17 22:46:33.123 4242 <text>" and CR LF, in UTF-8; `text` is one trace line's text.
std::string log_line(const log_record& record);
// One line as log_line writes it, without its line break; nothing for anything else.
std::optional<log_record> parse_log_line(std::string_view line);

} // namespace orva
