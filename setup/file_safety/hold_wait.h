#pragma once
// A file another program holds for a moment (a scanner, an indexer, a sync client) is waited
// out for a short, bounded time before the tool says it is in use.
#include "setup/file_safety/file_replace.h"

#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace orva::setup {

// The codes another program's open handle gives: a sharing or lock violation, or a replace
// that could not move a file because it is open.
bool held_by_another_program(DWORD code);

// Runs `step` (true on success) until it succeeds, fails for another reason, or the file has been
// held for `files.hold_wait`; returns the last failure's code, nothing for success. Each wait is
// announced as replace_moment::retrying, with `fresh`.
std::optional<DWORD> waited_out(const std::function<bool()>& step, const file_system& files,
                                const std::filesystem::path& fresh = {});

} // namespace orva::setup
