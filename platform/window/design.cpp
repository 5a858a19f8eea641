#include "platform/window/design.h"

#include "platform/basics/error.h"

#include <cwctype>

namespace orva {
namespace {

std::wstring decimal(long long n)
{
    std::wstring digits;
    const bool negative = n < 0;
    unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    do {
        digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + u % 10));
        u /= 10;
    } while (u);
    return negative ? L"-" + digits : digits;
}

int hex_digit(wchar_t c)
{
    return c <= L'9' ? c - L'0' : (c | 0x20) - L'a' + 10;
}

bool is_name_char(wchar_t c)
{
    return std::iswalnum(c) || c == L'_' || c == L'.';
}

class design_parser {
public:
    explicit design_parser(std::wstring_view text) : text_(text) {}

    design_object parse_root()
    {
        skip_space();
        auto root = parse_object();
        skip_space();
        if (pos_ < text_.size())
            fail(L"text after the final 'end'");
        return root;
    }

private:
    design_object parse_object()
    {
        design_object object;
        object.line = line_;
        expect_word(L"object");
        object.name = read_name();
        skip_blanks();
        expect_char(L':');
        object.class_name = read_name();
        for (;;) {
            skip_space();
            if (pos_ >= text_.size())
                fail(L"missing 'end' for object " + object.name);
            const auto word = peek_name();
            if (word == L"end") {
                read_name();
                return object;
            }
            if (word == L"object")
                object.children.push_back(parse_object());
            else
                object.properties.push_back(parse_property());
        }
    }

    design_property parse_property()
    {
        design_property property;
        property.line = line_;
        property.name = read_name();
        skip_blanks();
        expect_char(L'=');
        skip_blanks();
        property.value = parse_value();
        return property;
    }

    design_value parse_value()
    {
        design_value value;
        const wchar_t c = current();
        if (c == L'\'') {
            value.type = design_value::kind::text;
            value.text = read_quoted();
        } else if (c == L'-' || std::iswdigit(c)) {
            value.type = design_value::kind::integer;
            value.number = read_integer();
        } else if (c == L'[') {
            value.type = design_value::kind::set;
            value.members = read_set();
        } else if (c == L'{') {
            value.type = design_value::kind::binary;
            value.bytes = read_binary();
        } else if (is_name_char(c)) {
            value.type = design_value::kind::identifier;
            value.text = read_name();
        } else {
            fail(L"a value was expected");
        }
        return value;
    }

    std::wstring read_quoted()
    {
        std::wstring out;
        ++pos_;
        for (;;) {
            if (pos_ >= text_.size() || text_[pos_] == L'\n')
                fail(L"unterminated text");
            const wchar_t c = text_[pos_++];
            if (c != L'\'') {
                out += c;
            } else if (pos_ < text_.size() && text_[pos_] == L'\'') {
                out += L'\'';
                ++pos_;
            } else {
                return out;
            }
        }
    }

    long long read_integer()
    {
        const size_t start = pos_;
        if (current() == L'-')
            ++pos_;
        while (pos_ < text_.size() && std::iswdigit(text_[pos_]))
            ++pos_;
        const auto digits = text_.substr(start, pos_ - start);
        const bool negative = !digits.empty() && digits.front() == L'-';
        const auto magnitude = digits.substr(negative ? 1 : 0);
        if (magnitude.empty() || magnitude.size() > 12)
            fail(L"bad integer '" + std::wstring(digits) + L"'");
        long long value = 0;
        for (const wchar_t d : magnitude)
            value = value * 10 + (d - L'0');
        return negative ? -value : value;
    }

    std::vector<std::wstring> read_set()
    {
        std::vector<std::wstring> members;
        ++pos_;
        for (;;) {
            skip_blanks();
            if (current() == L']') {
                ++pos_;
                return members;
            }
            if (!members.empty())
                expect_char(L','), skip_blanks();
            members.push_back(read_name());
        }
    }

    std::vector<std::uint8_t> read_binary()
    {
        std::wstring digits;
        ++pos_;
        for (;;) {
            if (pos_ >= text_.size())
                fail(L"unterminated binary data");
            const wchar_t c = text_[pos_++];
            if (c == L'}')
                break;
            if (c == L'\n')
                ++line_;
            if (std::iswspace(c))
                continue;
            if (!std::iswxdigit(c))
                fail(L"bad character in binary data");
            digits += c;
        }
        if (digits.size() % 2)
            fail(L"binary data with an odd number of hex digits");
        std::vector<std::uint8_t> bytes;
        for (size_t i = 0; i < digits.size(); i += 2)
            bytes.push_back(static_cast<std::uint8_t>(hex_digit(digits[i]) * 16 + hex_digit(digits[i + 1])));
        return bytes;
    }

    std::wstring peek_name() const
    {
        size_t end = pos_;
        while (end < text_.size() && is_name_char(text_[end]))
            ++end;
        return std::wstring(text_.substr(pos_, end - pos_));
    }

    std::wstring read_name()
    {
        skip_blanks();
        auto name = peek_name();
        if (name.empty())
            fail(L"a name was expected");
        pos_ += name.size();
        return name;
    }

    void expect_word(std::wstring_view word)
    {
        if (read_name() != word)
            fail(L"'" + std::wstring(word) + L"' was expected");
    }

    void expect_char(wchar_t c)
    {
        if (current() != c)
            fail(std::wstring(L"'") + c + L"' was expected");
        ++pos_;
    }

    wchar_t current() const { return pos_ < text_.size() ? text_[pos_] : L'\0'; }

    void skip_blanks()
    {
        while (pos_ < text_.size() && (text_[pos_] == L' ' || text_[pos_] == L'\t' || text_[pos_] == L'\r'))
            ++pos_;
    }

    void skip_space()
    {
        while (pos_ < text_.size() && std::iswspace(text_[pos_])) {
            if (text_[pos_] == L'\n')
                ++line_;
            ++pos_;
        }
    }

    [[noreturn]] void fail(const std::wstring& why) const { throw_design_error(line_, why); }

    std::wstring_view text_;
    size_t pos_ = 0;
    int line_ = 1;
};

const wchar_t* kind_name(design_value::kind k)
{
    switch (k) {
    case design_value::kind::integer: return L"an integer";
    case design_value::kind::text: return L"a text";
    case design_value::kind::identifier: return L"a name";
    case design_value::kind::set: return L"a set";
    case design_value::kind::binary: return L"binary data";
    }
    return L"a value";
}

} // namespace

void throw_design_error(int line, std::wstring_view why)
{
    throw error(L"Design line " + decimal(line) + L": " + std::wstring(why));
}

design_object parse_design(std::wstring_view text)
{
    if (!text.empty() && text.front() == 0xFEFF)
        text.remove_prefix(1);
    return design_parser(text).parse_root();
}

property_reader::property_reader(const design_object& object) : object_(object), used_(object.properties.size(), false)
{
}

const design_property* property_reader::take(std::wstring_view name, design_value::kind expected)
{
    for (size_t i = 0; i < object_.properties.size(); ++i) {
        const auto& p = object_.properties[i];
        if (p.name != name)
            continue;
        used_[i] = true;
        if (p.value.type != expected)
            fail(name, std::wstring(L"must be ") + kind_name(expected));
        return &p;
    }
    return nullptr;
}

long property_reader::integer(std::wstring_view name, long fallback)
{
    const auto* p = take(name, design_value::kind::integer);
    return p ? static_cast<long>(p->value.number) : fallback;
}

bool property_reader::boolean(std::wstring_view name, bool fallback)
{
    const auto* p = take(name, design_value::kind::identifier);
    if (!p)
        return fallback;
    if (p->value.text == L"True")
        return true;
    if (p->value.text == L"False")
        return false;
    fail(name, L"must be True or False");
}

std::wstring property_reader::text(std::wstring_view name, std::wstring fallback)
{
    if (const auto* p = take(name, design_value::kind::text))
        return p->value.text;
    return fallback;
}

std::wstring property_reader::identifier(std::wstring_view name, std::wstring fallback)
{
    if (const auto* p = take(name, design_value::kind::identifier))
        return p->value.text;
    return fallback;
}

std::vector<std::uint8_t> property_reader::binary(std::wstring_view name)
{
    const auto* p = take(name, design_value::kind::binary);
    return p ? p->value.bytes : std::vector<std::uint8_t>{};
}

void property_reader::accept(std::wstring_view name)
{
    for (size_t i = 0; i < object_.properties.size(); ++i) {
        if (object_.properties[i].name == name)
            used_[i] = true;
    }
}

void property_reader::finish() const
{
    for (size_t i = 0; i < used_.size(); ++i) {
        if (!used_[i])
            fail(object_.properties[i].name, L"is not a property of this class");
    }
}

void property_reader::fail(std::wstring_view name, std::wstring_view why) const
{
    int line = object_.line;
    for (const auto& p : object_.properties) {
        if (p.name == name)
            line = p.line;
    }
    throw_design_error(line, object_.name + L"." + std::wstring(name) + L" (" + object_.class_name + L") " +
                                 std::wstring(why));
}

} // namespace orva
