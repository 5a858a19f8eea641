#pragma once
// A fresh folder under %TEMP% that is removed with everything in it at the end of the test.
#include <filesystem>
#include <string_view>

namespace orva::test {

class temp_folder {
public:
    explicit temp_folder(std::wstring_view hint = L"orva");
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    ~temp_folder();
    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

private:
    std::filesystem::path path_;
};

// The folder of the running test exe: the build's bin folder, where all exes land.
std::filesystem::path bin_folder();

// Copies a file of the bin folder into `folder` under `new_name`; returns the new path.
std::filesystem::path copy_from_bin(std::wstring_view name, const std::filesystem::path& folder,
                                    std::wstring_view new_name);

std::string read_file(const std::filesystem::path& file);

} // namespace orva::test
