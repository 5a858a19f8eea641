/*
 * Walks a cursor over the design text and keeps the line count for errors. Line breaks are counted
 * in take() alone, so skip_space goes through it, while names, blanks and the expected punctuation
 * move the cursor directly because they hold no line break. The text is viewed, not copied, and
 * must outlive the stream.
 */
#include "platform/window/design_tokens.h"

#include "platform/window/design.h"

#include <cwctype>

namespace orva {

bool is_design_name_char(wchar_t c)
{
    return std::iswalnum(c) || c == L'_' || c == L'.';
}

wchar_t design_tokens::take()
{
    // No bounds check: the caller makes sure that at_end() is false.
    const wchar_t c = text_[pos_++];
    if (c == L'\n')
        ++line_;
    return c;
}

std::wstring design_tokens::peek_name() const
{
    size_t end = pos_;
    while (end < text_.size() && is_design_name_char(text_[end]))
        ++end;
    return std::wstring(text_.substr(pos_, end - pos_));
}

std::wstring design_tokens::read_name()
{
    skip_blanks();
    auto name = peek_name();
    if (name.empty())
        fail(L"a name was expected");
    pos_ += name.size();
    return name;
}

void design_tokens::expect_word(std::wstring_view word)
{
    if (read_name() != word)
        fail(L"'" + std::wstring(word) + L"' was expected");
}

void design_tokens::expect_char(wchar_t c)
{
    // At the end current() gives L'\0', so text that stops short fails here too.
    if (current() != c)
        fail(std::wstring(L"'") + c + L"' was expected");
    ++pos_;
}

void design_tokens::skip_blanks()
{
    while (pos_ < text_.size() && (text_[pos_] == L' ' || text_[pos_] == L'\t' || text_[pos_] == L'\r'))
        ++pos_;
}

void design_tokens::skip_space()
{
    while (pos_ < text_.size() && std::iswspace(text_[pos_]))
        take();
}

void design_tokens::fail(const std::wstring& why) const
{
    throw_design_error(line_, why);
}

} // namespace orva
