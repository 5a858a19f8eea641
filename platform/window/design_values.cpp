/*
 * Reads one property value from the token stream; its first character decides the kind and so
 * which reader runs. Each reader takes its own delimiters and leaves the stream just past the
 * value. Malformed input ends in tokens.fail, which throws with the line reached.
 */
#include "platform/window/design_values.h"

#include "platform/window/design_tokens.h"

#include <cwctype>

namespace orva {
namespace {

int hex_digit(wchar_t c)
{
    // Expects a hex digit, which read_binary has checked. Setting bit 0x20 folds capitals to small
    // letters: 'B' (0x42) becomes 'b' (0x62), giving 1 + 10 = 11.
    return c <= L'9' ? c - L'0' : (c | 0x20) - L'a' + 10;
}

// 'text', with '' for a quote; on one line.
std::wstring read_quoted(design_tokens& tokens)
{
    std::wstring out;
    tokens.take();
    for (;;) {
        if (tokens.at_end() || tokens.current() == L'\n')
            tokens.fail(L"unterminated text");
        const wchar_t c = tokens.take();
        if (c != L'\'') {
            out += c;
        } else if (tokens.current() == L'\'') {
            // 'it''s' gives it's. The second quote must be taken as well, or the next round would
            // see it as the closing one.
            out += L'\'';
            tokens.take();
        } else {
            return out;
        }
    }
}

long long read_integer(design_tokens& tokens)
{
    std::wstring digits;
    if (tokens.current() == L'-')
        digits += tokens.take();
    while (std::iswdigit(tokens.current()))
        digits += tokens.take();
    const bool negative = !digits.empty() && digits.front() == L'-';
    const auto magnitude = std::wstring_view(digits).substr(negative ? 1 : 0);
    // A lone '-' has no magnitude and fails. The cap of 12 digits keeps the sum below well inside
    // a long long.
    if (magnitude.empty() || magnitude.size() > 12)
        tokens.fail(L"bad integer '" + digits + L"'");
    long long value = 0;
    for (const wchar_t d : magnitude)
        value = value * 10 + (d - L'0');
    return negative ? -value : value;
}

std::vector<std::wstring> read_set(design_tokens& tokens)
{
    std::vector<std::wstring> members;
    tokens.take();
    for (;;) {
        tokens.skip_blanks();
        if (tokens.current() == L']') {
            tokens.take();
            return members;
        }
        // The first member has no comma before it. After a comma read_name insists on a name, so
        // [a, ] fails while [] is an empty set.
        if (!members.empty())
            tokens.expect_char(L','), tokens.skip_blanks();
        members.push_back(tokens.read_name());
    }
}

// Hex digits in braces, across lines, two to a byte.
std::vector<std::uint8_t> read_binary(design_tokens& tokens)
{
    std::wstring digits;
    tokens.take();
    for (;;) {
        if (tokens.at_end())
            tokens.fail(L"unterminated binary data");
        const wchar_t c = tokens.take();
        if (c == L'}')
            break;
        if (std::iswspace(c))
            continue;
        if (!std::iswxdigit(c))
            tokens.fail(L"bad character in binary data");
        digits += c;
    }
    // White space is already dropped, so a byte's two digits may stand on different lines. 0A1B
    // gives 0 * 16 + 10 = 10 and 1 * 16 + 11 = 27.
    if (digits.size() % 2)
        tokens.fail(L"binary data with an odd number of hex digits");
    std::vector<std::uint8_t> bytes;
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(hex_digit(digits[i]) * 16 + hex_digit(digits[i + 1])));
    return bytes;
}

} // namespace

design_value read_design_value(design_tokens& tokens)
{
    design_value value;
    const wchar_t c = tokens.current();
    // Digits are tested before names, because is_design_name_char accepts them as well: 599 would
    // otherwise become an identifier.
    if (c == L'\'') {
        value.type = design_value::kind::text;
        value.text = read_quoted(tokens);
    } else if (c == L'-' || std::iswdigit(c)) {
        value.type = design_value::kind::integer;
        value.number = read_integer(tokens);
    } else if (c == L'[') {
        value.type = design_value::kind::set;
        value.members = read_set(tokens);
    } else if (c == L'{') {
        value.type = design_value::kind::binary;
        value.bytes = read_binary(tokens);
    } else if (is_design_name_char(c)) {
        value.type = design_value::kind::identifier;
        value.text = tokens.read_name();
    } else {
        tokens.fail(L"a value was expected");
    }
    return value;
}

} // namespace orva
