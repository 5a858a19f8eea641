#pragma once
// The launcher's log read from its end, a block at a time: the newest sessions of a log of any
// length are found in bounded memory and time. Any line end counts (CR LF, LF, CR alone), and a
// line that a short write cut and the next batch glued on is split again at each line's start.
#include "platform/trace/log_format.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::setup {

// One read of a log file; a test passes its own.
struct log_chunk {
    DWORD error = ERROR_SUCCESS; // why the file could not be opened or read
    unsigned long long size = 0; // the file's length at this read
    std::string bytes;           // from the offset asked for; fewer than asked when the file shrank
};
struct log_file_reader {
    // Opens `path` as a launcher leaves it open (appending, turning it over) and reads `count`
    // bytes at `offset`.
    std::function<log_chunk(const std::wstring& path, unsigned long long offset, size_t count)> read;
};
const log_file_reader& system_log_reader();

inline constexpr size_t log_block_bytes = 64 * 1024;
// How much of the log status reads at most, over both files: the launcher keeps 64 KB each, so
// only a log that another program or an older build wrote comes near it.
inline constexpr unsigned long long log_read_budget = 4ull * 1024 * 1024;

struct log_scan {
    DWORD error = ERROR_SUCCESS; // ERROR_FILE_NOT_FOUND when there is no such file
    bool budget_spent = false;   // stopped before the file's start, with lines left unread
};

// Hands the file's records to `take`, newest first, until `take` answers false, the file's start
// or the end of `budget` (lowered by each byte read). A last line with no line end (still being
// written) is not handed on.
log_scan read_newest_first(const std::wstring& path, const log_file_reader& reader, unsigned long long& budget,
                           const std::function<bool(log_record&&)>& take);

// The records in one line of the file: one, as a rule; none for a fragment; more when a line was
// cut short and the next one glued to it ("2022026-12-18 08:41:07.107 312 started: ..." holds one,
// after the cut piece "202").
std::vector<log_record> records_in_line(std::string_view line);

} // namespace orva::setup
