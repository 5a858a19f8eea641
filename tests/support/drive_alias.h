#pragma once
// A second drive letter for a folder, as `subst`, a mapped drive or a junction gives users:
// one folder, two spellings. On Windows it is a subst drive (DefineDosDeviceW); Wine keeps its
// drive letters as links in the prefix's dosdevices folder, and ignores DefineDosDeviceW for
// files, so there it is made through Wine's mount manager, as its drive settings make one.
#include <filesystem>
#include <string>
#include <vector>

namespace orva::test {

class drive_alias {
public:
    // Throws orva::error when no letter is free or the system refuses.
    explicit drive_alias(const std::filesystem::path& folder);
    ~drive_alias();
    drive_alias(const drive_alias&) = delete;
    drive_alias& operator=(const drive_alias&) = delete;

    // "P:\" when the letter is P.
    std::filesystem::path root() const;

private:
    void remove() noexcept;

    wchar_t letter_ = 0;
    bool through_wine_ = false;
};

// Removes every drive letter that stands for a folder inside `folder` (the aliases a test that
// was ended before its own clean-up left behind); returns the letters removed. Throws
// orva::error when the system refuses.
std::vector<wchar_t> remove_drive_aliases_inside(const std::filesystem::path& folder);

// Returns once every Wine process reads the drive letters anew (at most about a second): until
// then a process may still give a removed alias's letter to a new folder of another test (see
// drive_alias.cpp). Returns at once off Wine.
void wait_until_wines_drive_lists_are_read_anew();

} // namespace orva::test
