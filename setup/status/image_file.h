#pragma once
// What a program file on disk is, read from its headers without running any of it: for the
// connection control's server and for the launcher beside the tool.
#include <optional>
#include <string>

namespace orva::setup {

enum class image_machine { not_an_image, x86, x64, other };

struct image_file {
    image_machine machine = image_machine::not_an_image;
    std::wstring version; // the version resource's file version; empty when it has none
};

// Nothing when the file cannot be opened; `error` (when given) then holds the system's reason.
std::optional<image_file> read_image_file(const std::wstring& path, unsigned long* error = nullptr);

// "32-bit image (x86)", "64-bit image (x64)", …
std::wstring describe(image_machine machine);
// "32-bit", "64-bit"; for other machines their description.
std::wstring bitness(image_machine machine);

// The machine this program runs as.
constexpr image_machine own_machine = sizeof(void*) == 4 ? image_machine::x86 : image_machine::x64;

} // namespace orva::setup
