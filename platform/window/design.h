#pragma once
// The text form of a window's design: objects with properties and nested objects.
//
//   object Form1: TForm1
//     Left = 599
//     Caption = 'Form1'
//     OnCreate = FormCreate
//     object Timer1: TTimer
//       Enabled = False
//     end
//   end
//
// Values are integers, 'quoted text' ('' for a quote), identifiers, sets [a, b] and
// binary data {0A1B...}.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orva {

struct design_value {
    enum class kind { integer, text, identifier, set, binary };
    kind type = kind::integer;
    long long number = 0;
    std::wstring text;                 // text, identifier
    std::vector<std::wstring> members; // set
    std::vector<std::uint8_t> bytes;   // binary
};

struct design_property {
    std::wstring name; // may be dotted: Font.Height
    design_value value;
    int line = 0;
};

struct design_object {
    std::wstring name;
    std::wstring class_name;
    std::vector<design_property> properties;
    std::vector<design_object> children;
    int line = 0;
};

// Throws orva::error naming the line on malformed text.
design_object parse_design(std::wstring_view text);

// Throws the error "Design line <line>: <why>".
[[noreturn]] void throw_design_error(int line, std::wstring_view why);

// Reads an object's properties by name. Each property asked for counts as known;
// finish() rejects any the caller never asked for, so a misspelt property fails loudly.
class property_reader {
public:
    explicit property_reader(const design_object& object);

    long integer(std::wstring_view name, long fallback);
    bool boolean(std::wstring_view name, bool fallback);
    std::wstring text(std::wstring_view name, std::wstring fallback);
    std::wstring identifier(std::wstring_view name, std::wstring fallback = {});
    std::vector<std::uint8_t> binary(std::wstring_view name);
    // A known property whose value this program does not use.
    void accept(std::wstring_view name);
    void finish() const;

    [[noreturn]] void fail(std::wstring_view name, std::wstring_view why) const;

private:
    const design_property* take(std::wstring_view name, design_value::kind expected);

    const design_object& object_;
    std::vector<bool> used_;
};

} // namespace orva
