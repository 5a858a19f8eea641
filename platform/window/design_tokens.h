#pragma once
// The design text as a stream of characters and names, with the line it has reached for errors.
#include <string>
#include <string_view>

namespace orva {

bool is_design_name_char(wchar_t c);

class design_tokens {
public:
    explicit design_tokens(std::wstring_view text) : text_(text) {}

    bool at_end() const noexcept { return pos_ >= text_.size(); }
    // The character at hand, or L'\0' at the end.
    wchar_t current() const noexcept { return at_end() ? L'\0' : text_[pos_]; }
    // Takes the character at hand; a line break counts a line.
    wchar_t take();

    std::wstring peek_name() const;
    // Skips blanks, then takes a name; fails where none stands.
    std::wstring read_name();
    void expect_word(std::wstring_view word);
    void expect_char(wchar_t c);

    // Spaces and tabs on the line.
    void skip_blanks();
    // Any white space, line breaks included.
    void skip_space();

    int line() const noexcept { return line_; }
    [[noreturn]] void fail(const std::wstring& why) const;

private:
    std::wstring_view text_;
    size_t pos_ = 0;
    int line_ = 1;
};

} // namespace orva
