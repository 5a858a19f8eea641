#pragma once
// A simulator file held from the moment it is read until it is replaced: other programs may read
// it meanwhile, but not write, rename or delete it. Before the replace, what is on disk must still
// be what was read (a program that ignores the hold, on another system or a network share, is
// caught there, and once more right after the swap); else nothing is written.
#include "platform/unique_handle.h"

#include <filesystem>
#include <optional>
#include <string>

namespace orva::setup {

// Thrown when another program has the file open in a way that keeps us from reading or holding it.
struct in_use {
    bool readable = false;  // it can be read, but not held against writers
};
// Thrown when the file changed between our read and our replace; nothing of ours was written.
struct changed_meanwhile {};

enum class hold_for {
    reading,  // status: others may go on writing
    editing,  // register, unregister: others may only read until we are done
};

class held_file {
public:
    // Reads the file; no bytes when it does not exist. Throws in_use, orva::error.
    held_file(std::filesystem::path file, hold_for purpose);

    const std::filesystem::path& path() const noexcept { return file_; }
    const std::optional<std::string>& bytes() const noexcept { return bytes_; }

    // What a replace would meet before it changes anything: a read-only file, a folder that takes
    // no new file. Throws write_refused. A dry run stops here.
    void check_replaceable() const;

    // The file becomes `new_bytes`, the old one kept as a backup (the newest three stay). Throws
    // changed_meanwhile, write_refused; on any failure the file is as it was and no backup is made.
    void replace(const std::string& new_bytes);

    // The file is gone, with no backup: only for bytes that can be made again (ours). It is moved
    // aside first and compared there, so that what another program wrote meanwhile comes back.
    // Throws changed_meanwhile, write_refused.
    void remove();

private:
    void check_unchanged() const;
    std::filesystem::path file_;
    unique_file_handle handle_;
    std::optional<std::string> bytes_;
};

} // namespace orva::setup
