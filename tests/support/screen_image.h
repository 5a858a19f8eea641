#pragma once
// Screen pixels as plain data: captured from the screen, drawn from an icon, or saved to a file.
// Message boxes live in another process, so the screen is the one place where we can see them.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace orva::test {

struct screen_image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0x00RRGGBB, rows top to bottom

    std::uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool uniform() const;
};

// What the screen shows inside `area` (screen coordinates) right now.
screen_image capture_screen(const RECT& area);

// `icon` drawn the way a static control draws it: stretched to the size over a plain background.
screen_image draw_icon(HICON icon, int width, int height, std::uint32_t background);

// Mean difference per colour channel (0–255); images of different size differ by 255.
double mean_difference(const screen_image& a, const screen_image& b);

// Saves as 24-bit BMP, or as PNG when the extension is ".png".
void save_image(const screen_image& image, const std::filesystem::path& file);

} // namespace orva::test
