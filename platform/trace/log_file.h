#pragma once
// Appends the trace's batches to the log file, bounded: once a batch would take the file past
// its bound, the file becomes the earlier one (the one before is deleted) and a new one begins.
// Launchers of one user write one file: a named lock of that user takes turns per batch, the file
// is opened, appended and closed each time, so each keeps whole lines and none is lost. A folder
// that cannot be made or written is given up for the rest of the session, without a word.
#include "platform/trace/log_format.h"
#include "platform/trace/trace_writer.h"
#include "platform/basics/unique_handle.h"

#include <string>
#include <vector>

namespace orva {

class log_file {
public:
    explicit log_file(std::wstring folder, unsigned bound_bytes = log_bound_bytes);

    // False once the folder has been given up (and from then on without trying).
    bool append(const std::vector<trace_entry>& batch) noexcept;

private:
    bool append_chunks(const std::vector<std::string>& chunks);
    bool write_chunk(unique_file_handle& file, const std::string& chunk);
    unique_file_handle open_for_append() const;

    std::wstring folder_;
    std::wstring path_;
    std::wstring earlier_path_;
    unsigned bound_;
    bool folder_made_ = false;
    bool given_up_ = false;
    unique_kernel_handle lock_;
};

} // namespace orva
