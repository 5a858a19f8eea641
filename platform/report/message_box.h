#pragma once
// The program's two kinds of box: a plain message and the standard error box.
#include <string>

namespace orva {

// Modal, one OK button, no icon, centred on the screen.
void show_message(const std::wstring& caption, const std::wstring& text) noexcept;

// Modal, error icon, one OK button; the text gets a final period when it has none.
void show_error_box(const std::wstring& caption, const std::wstring& text) noexcept;

std::wstring with_final_period(std::wstring text);

} // namespace orva
