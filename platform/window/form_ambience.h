#pragma once
// How a form looks, as its design says: what a container tells the controls it hosts through
// their ambient properties (colours as OLE_COLOR, the font).
#include <windows.h>
#include <olectl.h>

#include <string>

namespace orva {

// An OLE_COLOR that names a system colour (COLOR_BTNFACE...) rather than an RGB value.
constexpr OLE_COLOR system_ole_colour(int index) noexcept
{
    return 0x80000000u | static_cast<OLE_COLOR>(index);
}

struct form_ambience {
    OLE_COLOR back_colour = system_ole_colour(COLOR_BTNFACE);
    OLE_COLOR fore_colour = system_ole_colour(COLOR_WINDOWTEXT);
    std::wstring font_name = L"MS Sans Serif";
    long font_height = -11;    // pixels; negative: the characters' height without leading
    long pixels_per_inch = 96; // the design's, to turn the height into points
    BYTE font_charset = DEFAULT_CHARSET;
};

} // namespace orva
