#include "tests/support/standard_icon.h"

#include "tests/support/screen_image.h"

#include <limits>
#include <optional>

namespace orva::test {

namespace {

struct standard_icon {
    box_icon kind;
    LPCWSTR id;
};
// The icons MessageBoxW loads for MB_ICONHAND, MB_ICONEXCLAMATION, MB_ICONASTERISK, MB_ICONQUESTION.
const standard_icon standard_icons[] = {
    {box_icon::error, IDI_HAND},
    {box_icon::warning, IDI_EXCLAMATION},
    {box_icon::information, IDI_ASTERISK},
    {box_icon::question, IDI_QUESTION},
};

// Drawn by two processes of the same system the pixels agree exactly; the margin only
// absorbs blending that may differ between drivers.
constexpr double same_icon_margin = 2.0;

std::optional<HICON> shown_icon(HWND icon_control)
{
    DWORD_PTR icon = 0;
    if (!::SendMessageTimeoutW(icon_control, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 2000, &icon))
        return std::nullopt;
    return reinterpret_cast<HICON>(icon);
}

// Windows shares the standard icons between processes, so the handle alone may tell.
std::optional<box_icon> icon_by_handle(HICON icon)
{
    for (const auto& standard : standard_icons)
        if (::LoadIconW(nullptr, standard.id) == icon)
            return standard.kind;
    return std::nullopt;
}

RECT client_area_on_screen(HWND window)
{
    RECT area{};
    ::GetClientRect(window, &area);
    ::MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&area), 2);
    return area;
}

// Wine gives each process its own icon handles, so compare what is on the screen with each
// standard icon drawn here the same way.
box_icon icon_by_pixels(const screen_image& shown)
{
    const auto background = shown.at(0, 0); // the standard icons leave their corners clear
    box_icon best = box_icon::unknown;
    double best_difference = std::numeric_limits<double>::max();
    for (const auto& standard : standard_icons) {
        const auto drawn = draw_icon(::LoadIconW(nullptr, standard.id), shown.width, shown.height, background);
        const double difference = mean_difference(shown, drawn);
        if (difference < best_difference) {
            best_difference = difference;
            best = standard.kind;
        }
    }
    return best_difference <= same_icon_margin ? best : box_icon::unknown;
}

} // namespace

box_icon identify_icon(HWND icon_control, std::chrono::milliseconds patience)
{
    const auto icon = shown_icon(icon_control);
    if (!icon)
        return box_icon::unknown;
    if (!*icon)
        return box_icon::none;
    if (const auto kind = icon_by_handle(*icon))
        return *kind;

    // A box that has just appeared may not have painted its icon yet.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const auto shown = capture_screen(client_area_on_screen(icon_control));
        if (!shown.uniform())
            return icon_by_pixels(shown);
        if (std::chrono::steady_clock::now() >= deadline)
            return box_icon::unknown;
        ::Sleep(30);
    }
}

} // namespace orva::test
