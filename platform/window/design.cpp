/*
 * Turns design text into a tree of design objects, then hands an object's properties out by name
 * and kind. parse_design lets read_object recurse over a single token stream, which read_property
 * and the value reader advance in turn. A property_reader works on one finished object: it refers
 * to the object without copying it, flags what the caller asked for, and expects finish() after
 * the last request. Errors leave through throw_design_error with a line number.
 */
#include "platform/window/design.h"

#include "platform/basics/error.h"
#include "platform/window/design_tokens.h"
#include "platform/window/design_values.h"

namespace orva {
namespace {

std::wstring decimal(long long n)
{
    std::wstring digits;
    const bool negative = n < 0;
    // Negated as unsigned, so that even the lowest long long, which has no positive counterpart,
    // is well defined.
    unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    // Runs at least once, so 0 gives "0" and not an empty text.
    do {
        digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + u % 10));
        u /= 10;
    } while (u);
    return negative ? L"-" + digits : digits;
}

design_property read_property(design_tokens& tokens)
{
    design_property property;
    // Taken before the value is read: binary data may run over several lines, and an error should
    // name the line the property starts on.
    property.line = tokens.line();
    property.name = tokens.read_name();
    // Blanks only, no line break: the '=' and the start of the value must stand on the name's
    // line.
    tokens.skip_blanks();
    tokens.expect_char(L'=');
    tokens.skip_blanks();
    property.value = read_design_value(tokens);
    return property;
}

// object NAME: CLASS, its properties and nested objects, then end.
design_object read_object(design_tokens& tokens)
{
    design_object object;
    object.line = tokens.line();
    tokens.expect_word(L"object");
    object.name = tokens.read_name();
    tokens.skip_blanks();
    tokens.expect_char(L':');
    object.class_name = tokens.read_name();
    for (;;) {
        tokens.skip_space();
        if (tokens.at_end())
            tokens.fail(L"missing 'end' for object " + object.name);
        // Only peeked, since read_object and read_property read the word again themselves. The
        // whole name is compared, so a property called "endless" does not close the object.
        const auto word = tokens.peek_name();
        if (word == L"end") {
            tokens.read_name();
            return object;
        }
        if (word == L"object")
            object.children.push_back(read_object(tokens));
        else
            object.properties.push_back(read_property(tokens));
    }
}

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
    design_tokens tokens(text);
    tokens.skip_space();
    auto root = read_object(tokens);
    tokens.skip_space();
    // A design has exactly one root object; a second one after it is an error.
    if (!tokens.at_end())
        tokens.fail(L"text after the final 'end'");
    return root;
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
        // Only the first match is flagged. A property given twice leaves its second entry
        // unflagged, and finish() rejects it.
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
        // No break here: repeats are flagged too, and the value's kind is not checked.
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
    // The object's own line serves when the property is not in the design. For a property given
    // twice the loop ends on the second line, the one finish() rejects.
    int line = object_.line;
    for (const auto& p : object_.properties) {
        if (p.name == name)
            line = p.line;
    }
    throw_design_error(line, object_.name + L"." + std::wstring(name) + L" (" + object_.class_name + L") " +
                                 std::wstring(why));
}

} // namespace orva
