/*
 * Makes random exe.xml files for tests from a seed, each together with what a correct edit of it
 * should find or leave behind. A builder writes the markup piece by piece into two wide strings,
 * one with our entries under the root and one without them, and notes offsets, other entries and a
 * recipe as it goes. Once the text is complete, both strings go through the encoding row's
 * encoder. All choices come from one generator, so adding, removing or moving a draw changes what
 * a seed produces from there on. The encoders and decoders at the top are reached through the
 * table of encoding rows, and they throw on text or bytes that do not fit their encoding.
 */
#include "tests/setup/exe_xml_generator.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>

namespace orva::test {
namespace {

std::string in_code_page(std::wstring_view text, unsigned code_page)
{
    // The Windows call returns 0 for a zero length, which the check below would take for a
    // failure.
    if (text.empty())
        return {};
    const bool utf8 = code_page == CP_UTF8;
    // Both flags turn a silent substitution into an error: UTF-8 refuses a lone surrogate, and a
    // code page may not fall back on a lookalike, such as a plain L for U+0141. For UTF-8 the
    // used-default pointer has to be null, or the call itself fails.
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL used_default = FALSE;
    const int size = static_cast<int>(text.size());
    // The first call only measures; the second writes exactly that many bytes.
    const int needed =
        ::WideCharToMultiByte(code_page, flags, text.data(), size, nullptr, 0, nullptr, utf8 ? nullptr : &used_default);
    if (needed <= 0 || used_default)
        throw std::logic_error("the generator wrote a character its encoding cannot hold");
    std::string bytes(static_cast<size_t>(needed), '\0');
    ::WideCharToMultiByte(code_page, flags, text.data(), size, bytes.data(), needed, nullptr, nullptr);
    return bytes;
}

// Writes the byte-order mark, then each 16-bit unit as two bytes. U+20AC becomes AC 20 in little
// endian and 20 AC in big endian; a character beyond the first plane goes out as its two
// surrogates, one after the other.
std::string utf16(std::wstring_view text, bool big_endian)
{
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const wchar_t c : text) {
        const char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8);
        bytes += big_endian ? high : low;
        bytes += big_endian ? low : high;
    }
    return bytes;
}

// Strict counterpart of in_code_page: bytes that are malformed in the code page throw instead of
// turning into replacement characters, so a damaged file cannot pass for a readable one.
std::wstring from_code_page(std::string_view bytes, unsigned code_page)
{
    if (bytes.empty())
        return {};
    const int size = static_cast<int>(bytes.size());
    const int needed = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (needed <= 0)
        throw std::runtime_error("bytes that are not text in code page " + std::to_string(code_page));
    std::wstring text(static_cast<size_t>(needed), L'\0');
    ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, text.data(), needed);
    return text;
}

std::string_view without_mark(std::string_view bytes, std::string_view mark)
{
    // substr clamps to the bytes there are, so input shorter than the mark compares unequal and
    // throws too. The returned view points into the caller's bytes and lives no longer than they
    // do.
    if (bytes.substr(0, mark.size()) != mark)
        throw std::runtime_error("the byte-order mark is gone");
    return bytes.substr(mark.size());
}

std::wstring from_utf16(std::string_view bytes, bool big_endian)
{
    bytes = without_mark(bytes, big_endian ? "\xFE\xFF" : "\xFF\xFE");
    // The loop below reads bytes in pairs, so an odd count would make it read past the end.
    if (bytes.size() % 2 != 0)
        throw std::runtime_error("an odd number of UTF-16 bytes");
    std::wstring text;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
        // The shift binds tighter than the or: in little endian AC 20 gives 0x20 << 8 | 0xAC,
        // which is 0x20AC.
        text += static_cast<wchar_t>(big_endian ? first << 8 | second : second << 8 | first);
    }
    return text;
}

std::string windows_1252(std::wstring_view text)
{
    return in_code_page(text, 1252);
}
std::string utf8(std::wstring_view text)
{
    return in_code_page(text, CP_UTF8);
}
std::string utf8_bom(std::wstring_view text)
{
    return "\xEF\xBB\xBF" + utf8(text);
}
std::string utf16_le(std::wstring_view text)
{
    return utf16(text, false);
}
std::string utf16_be(std::wstring_view text)
{
    return utf16(text, true);
}
std::wstring from_windows_1252(std::string_view bytes)
{
    return from_code_page(bytes, 1252);
}
std::wstring from_utf8(std::string_view bytes)
{
    return from_code_page(bytes, CP_UTF8);
}
std::wstring from_utf8_bom(std::string_view bytes)
{
    return from_utf8(without_mark(bytes, "\xEF\xBB\xBF"));
}
std::wstring from_utf16_le(std::string_view bytes)
{
    return from_utf16(bytes, false);
}
std::wstring from_utf16_be(std::string_view bytes)
{
    return from_utf16(bytes, true);
}

// Characters the Unicode rows may write as they are. The last one takes two UTF-16 units, so this
// string has to be searched and split by code point, not by unit.
constexpr wchar_t unicode_literals[] = L"\u00E9\u00FC\u00DF\u20AC\u0141\u00F3\u03C9\u0416\u65E5\u672C\U0001F600";

// One character of text: a code point, two UTF-16 units when beyond the first plane.
std::vector<std::wstring> code_points(std::wstring_view text)
{
    std::vector<std::wstring> points;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a high surrogate with a unit after it takes two units; at the very end of the text
        // it stands alone, so substr and the loop stay within bounds.
        const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size();
        points.emplace_back(text.substr(i, pair ? 2 : 1));
        i += pair ? 1 : 0;
    }
    return points;
}

unsigned long scalar_value(const std::wstring& point)
{
    // Joins a surrogate pair: for D83D DE00, 0x3D << 10 is 0xF400, plus 0x200 and 0x10000 gives
    // 0x1F600.
    if (point.size() == 2)
        return 0x10000 + ((static_cast<unsigned long>(point[0]) - 0xD800) << 10) + (point[1] - 0xDC00);
    return point[0];
}

std::wstring hex(unsigned long value, bool upper)
{
    const wchar_t* digits = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
    std::wstring text;
    // Digits come out lowest first and are inserted at the front: 0xE9 yields 9, then E. The test
    // at the end of the loop makes zero come out as one digit instead of an empty string.
    do {
        text.insert(text.begin(), digits[value % 16]);
        value /= 16;
    } while (value);
    return text;
}

// Others' names and paths: markup characters, characters of every plane, and names that only
// look like ours.
const std::vector<std::wstring> other_names = {
    L"Weather Tr\u00E4ger",
    L"A&B Tools",
    L"<Traffic>",
    L"Say \"hi\"",
    L"It's here",
    L"orva",
    L"ORVA2",
    L"Not ORVA",
    L"ORVA Tools",
    L"\u0141\u00F3d\u017A Radar",
    L"\u65E5\u672C Scenery",
    L"Smile \U0001F600",
    L"\u20AC Tracker",
    L"",
    L" Padded ",
    L"a > b",
};
const std::vector<std::wstring> other_paths = {
    L"C:\\Add-ons\\W\u00E4tter\\wx.exe",
    L"D:\\A&B\\tool.exe",
    L"C:\\Program Files (x86)\\Tool\\t.exe",
    L"\\\\server\\share\\t.exe",
    L"C:\\\u0141\u00F3d\u017A\\r.exe",
    L"",
    L"relative\\x.exe",
    L"C:\\it's\\\"q\".exe",
};
const std::vector<std::wstring> our_old_paths = {
    L"C:\\Old Place\\ORVALauncher.exe",
    L"C:\\J\u00E9\\ORVALauncher.exe",
    L"",
    L"C:\\A&B\\ORVALauncher.exe",
};
const std::vector<std::wstring> launchers = {
    L"C:\\Program Files\\ORVA\\ORVALauncher.exe",
    L"C:\\Games & Tools\\ORVA's\\ORVALauncher.exe",
    L"C:\\J\u00E9\\ORVA\\ORVALauncher.exe",
    L"D:\\Sim Add-ons\\ORVA\\ORVALauncher.exe",
    L"C:\\Users\\\u0141ukasz\\ORVA\\ORVALauncher.exe",
    L"C:\\\u65E5\u672C\\ORVALauncher.exe",
};

class file_builder {
public:
    // Keeps a reference to the row, and the result later holds a pointer to it, so the row has to
    // outlive both.
    file_builder(std::uint64_t seed, const encoding_row& encoding) : random_(seed), encoding_(encoding) {}

    // Good for one call per builder, since the result is moved out at the end and the strings are
    // not reset. The parts have to run in document order because each appends to the text and
    // several look at how it ends.
    generated_exe_xml build()
    {
        eol_ = percent(60) ? L"\r\n" : L"\n";
        unit_ = one_of<std::wstring>({L"  ", L"    ", L"\t", L" ", L""});
        note(eol_ == L"\n" ? "LF" : "CRLF");
        declaration();
        prolog();
        const bool empty = root_start();
        if (!empty) {
            root_content();
            root_end();
        }
        epilog();
        result_.encoding = &encoding_;
        // Both strings are encoded whole, so each starts with its own byte-order mark where the
        // encoding has one. A character that was put in raw but does not fit the encoding throws
        // here.
        result_.bytes = encoding_.encode(full_);
        result_.without_ours = encoding_.encode(without_);
        result_.launcher = launcher();
        return std::move(result_);
    }

private:
    // The standard leaves the draws of std::shuffle to the library, and the order in which
    // operands of + are evaluated to the compiler, so a seed stands for one particular file only
    // within the same build.
    std::mt19937_64 random_;
    const encoding_row& encoding_;
    std::wstring eol_, unit_;
    std::wstring full_, without_; // the file, and the file without our entries under the root
    generated_exe_xml result_;

    // Gives 0 to n - 1; n must not be 0, as it is the divisor. percent(60) is therefore true for
    // the draws 0 to 59, and one_of needs a non-empty list.
    size_t below(size_t n) { return static_cast<size_t>(random_() % n); }
    bool percent(size_t p) { return below(100) < p; }
    template <typename T>
    T one_of(const std::vector<T>& choices)
    {
        return choices[below(choices.size())];
    }
    // Builds a space-separated trail of the choices made, such as "CRLF declared=UTF-8 ours(alone)
    // other", which tells what a failing seed contains.
    void note(const std::string& part) { result_.recipe += (result_.recipe.empty() ? "" : " ") + part; }

    // Whatever goes through here belongs to both files. Our entries under the root are appended to
    // full_ directly, and that is the only way the two strings come to differ.
    void put(std::wstring_view text)
    {
        full_ += text;
        without_ += text;
    }
    // An item of the root's content, inside which no child of the root can stand.
    void put_item(std::wstring_view markup)
    {
        // The range is half open and counts wide characters in without_, not bytes in the encoded
        // file. It has to be taken before the markup is appended: with 120 characters written, an
        // item of 16 becomes 120 to 136.
        result_.root_items.emplace_back(without_.size(), without_.size() + markup.size());
        put(markup);
    }
    // Asked of full_ but true of without_ as well: an entry of ours on its own line begins and
    // ends at a line start, and an inline one follows a comment and ends in a tag. Testing for the
    // line feed alone covers both kinds of line end.
    bool at_line_start() const { return full_.empty() || full_.back() == L'\n'; }
    bool after_blank() const { return !full_.empty() && (full_.back() == L' ' || full_.back() == L'\t'); }
    void new_line()
    {
        if (!at_line_start())
            put(eol_);
    }

    // Tells whether a character may stand unescaped as far as the encoding goes: printable ASCII,
    // or one listed in the row. Tabs and line breaks are not among them and become references.
    // Markup characters do count as literal, so escaped() has to deal with those first.
    bool literal(const std::wstring& point) const
    {
        if (point.size() == 1 && point[0] >= 0x20 && point[0] < 0x7F)
            return true;
        return std::wstring_view(encoding_.also_literal).find(point) != std::wstring_view::npos;
    }
    bool all_literal(std::wstring_view text) const
    {
        for (const auto& point : code_points(text)) {
            if (!literal(point))
                return false;
        }
        return true;
    }

    // The reference itself is plain ASCII, so any of the encodings can hold it: U+00E9 becomes
    // &#233;, &#xE9; or &#xe9;.
    std::wstring reference(const std::wstring& point)
    {
        const auto value = scalar_value(point);
        return percent(50) ? L"&#" + std::to_wstring(value) + L";" : L"&#x" + hex(value, percent(50)) + L";";
    }

    // One character as markup: as it is where the encoding and the place allow, else (and now
    // and then anyway) as an entity or a character reference.
    std::wstring escaped(const std::wstring& point, wchar_t quote)
    {
        // A surrogate pair gets 0 here and so skips the markup cases. The quote that delimits the
        // value is always escaped, the other kind only now and then; element text passes 0 as its
        // quote, so there neither kind has to be.
        const wchar_t c = point.size() == 1 ? point[0] : 0;
        if (c == L'&')
            return one_of<std::wstring>({L"&amp;", L"&#38;", L"&#x26;"});
        if (c == L'<')
            return one_of<std::wstring>({L"&lt;", L"&#60;", L"&#x3C;"});
        if (c == L'>')
            return percent(50) ? L">" : L"&gt;";
        if (c == L'"' && (quote == c || percent(30)))
            return percent(70) ? L"&quot;" : reference(point);
        if (c == L'\'' && (quote == c || percent(30)))
            return percent(70) ? L"&apos;" : reference(point);
        if (!literal(point) || percent(8))
            return reference(point);
        return point;
    }

    std::wstring attribute_value(std::wstring_view value, wchar_t quote)
    {
        std::wstring text(1, quote);
        for (const auto& point : code_points(value))
            text += escaped(point, quote);
        return text + quote;
    }

    std::wstring text_value(std::wstring_view value)
    {
        // References are not expanded inside CDATA, so it is used only when every character can
        // stand raw. The section ends at the first "]]>", so a value passed here must not contain
        // that. An empty value yields empty markup, which lets child() write a self-closing tag.
        if (!value.empty() && all_literal(value) && percent(12))
            return L"<![CDATA[" + std::wstring(value) + L"]]>";
        std::wstring text;
        for (const auto& point : code_points(value))
            text += escaped(point, 0);
        return text;
    }

    wchar_t quote() { return percent(75) ? L'"' : L'\''; }

    // ` name="value"`, now and then with blanks around '=' or on a line of its own.
    std::wstring attribute(std::wstring_view name, std::wstring_view value)
    {
        const std::wstring before = percent(10) ? eol_ + unit_ + unit_ : L" ";
        const std::wstring equals = percent(10) ? L" = " : L"=";
        return before + std::wstring(name) + equals + attribute_value(value, quote());
    }

    std::wstring odd_attributes()
    {
        std::wstring text;
        if (percent(10))
            text += attribute(L"id", std::to_wstring(below(100)));
        // These values keep ">" and "/>" raw inside the quotes at times, so a reader that ends a
        // tag at the first ">" cuts it short.
        if (percent(8))
            text += attribute(L"note", one_of<std::wstring>({L"a > b & c", L"x/>y", L"<Launch.Addon>", L"it's \"so\""}));
        return text;
    }

    std::wstring blanks_before_close() { return percent(8) ? one_of<std::wstring>({L" ", L"\t", eol_}) : L""; }

    void declaration()
    {
        const char* declared = one_of(encoding_.declared);
        // A null entry means no declaration at all; an empty string means a declaration that names
        // no encoding.
        if (!declared) {
            note("no-declaration");
            return;
        }
        const std::wstring equals = percent(10) ? L" = " : L"=";
        std::wstring text = L"<?xml version" + equals + (percent(70) ? L"\"1.0\"" : L"'1.0'");
        if (*declared) {
            const auto q = quote();
            text += L" encoding" + equals + q + std::wstring(declared, declared + strlen(declared)) + q;
        }
        if (percent(10))
            text += L" standalone=\"yes\"";
        put(text + (percent(10) ? L" ?>" : L"?>"));
        note(std::string("declared=") + (*declared ? declared : "(none)"));
        if (percent(90))
            put(eol_);
    }

    std::wstring comment()
    {
        // A comment may not contain "--" or end in "-", so new texts have to avoid both. The
        // second one looks like an entry of ours but is no element, so it counts neither in ours
        // nor in others.
        std::vector<std::wstring> texts = {
            L" added by hand ",
            L" <Launch.Addon><Name>ORVA</Name><Path>C:\\Old\\ORVALauncher.exe</Path></Launch.Addon> ",
            L" a > b & c < d ",
            L"",
            L" one" + eol_ + L" two ",
        };
        // References mean nothing in a comment, so the extra character goes in raw and has to come
        // from those the encoding holds. Picking by code point keeps a surrogate pair whole.
        if (*encoding_.also_literal)
            texts.push_back(L" " + one_of(code_points(encoding_.also_literal)) + L" ");
        return L"<!--" + one_of(texts) + L"-->";
    }

    std::wstring processing_instruction()
    {
        return one_of<std::wstring>({L"<?orva-note keep this?>", L"<?tool <Launch.Addon> & ?>", L"<?x?>"});
    }

    void prolog()
    {
        const bool doctype = percent(20);
        for (size_t n = below(3); n > 0; --n) {
            const auto kind = below(3);
            // The third kind adds nothing, which leaves an empty line, or just ends the
            // declaration's line if that is still open.
            put(kind == 0 ? comment() : kind == 1 ? processing_instruction() : L"");
            put(eol_);
        }
        if (doctype) {
            note("doctype");
            put(L"<!DOCTYPE SimBase.Document>" + eol_);
        }
    }

    // Returns true for an empty root, which has no content and no end tag.
    bool root_start()
    {
        std::wstring tag = L"<SimBase.Document" + attribute(L"Type", L"Launch") + attribute(L"version", L"1,0");
        if (percent(8))
            tag += attribute(L"note", L"a > b & \u00E9");
        if (percent(4)) {
            note("empty-root");
            // Only an empty root clears this flag. With no content between tags, the content range
            // covers the closing "/>" or " />" itself, two or three characters.
            result_.bytes_come_back = false;
            const std::wstring close = percent(50) ? L"/>" : L" />";
            put(tag);
            result_.content_begin = without_.size();
            put(close);
            result_.content_end = without_.size();
            return true;
        }
        put(tag + blanks_before_close() + L">");
        // Taken right after the ">", so a line break that follows already counts as content.
        result_.content_begin = without_.size();
        if (percent(92))
            put(eol_);
        return false;
    }

    // Before a child of the root: its own line and indent mostly, now and then on the line before.
    void separate()
    {
        // The second test sees the effect of the first: once a break was added, the indent
        // follows; otherwise the child continues the previous line with nothing in between.
        if (!at_line_start() && percent(85))
            put(eol_);
        if (at_line_start())
            put(percent(90) ? unit_ : unit_ + L" ");
    }

    void header()
    {
        const std::wstring lines[] = {L"<Descr>Launch</Descr>", L"<Filename>exe.xml</Filename>",
                                      L"<Disabled>False</Disabled>", L"<Launch.ManualLoad>False</Launch.ManualLoad>"};
        for (const auto& line : lines) {
            if (percent(75)) {
                separate();
                put_item(line);
            }
        }
    }

    // Takes finished markup, so the caller escapes the value. Only an empty one may become a
    // self-closing tag.
    std::wstring child(std::wstring_view name, const std::wstring& value_markup)
    {
        if (value_markup.empty() && percent(20))
            return L"<" + std::wstring(name) + (percent(50) ? L"/>" : L" />");
        return L"<" + std::wstring(name) + blanks_before_close() + L">" + value_markup + L"</" + std::wstring(name) +
               (percent(5) ? L" >" : L">");
    }

    std::wstring our_name_markup()
    {
        // Each form reads as ORVA once references and CDATA are resolved and outer blanks trimmed:
        // &#79; is O and &#x56; is V. Listing the plain form three times gives it three chances in
        // nine.
        return one_of<std::wstring>({L"ORVA", L"ORVA", L"ORVA", L"&#79;RVA", L"OR&#x56;A", L"<![CDATA[ORVA]]>",
                                     L" ORVA", L"ORVA\t", eol_ + unit_ + unit_ + L"ORVA" + eol_ + unit_});
    }

    // A line break inside an element and the next line's indent, with blanks at the end of the
    // line, an empty line or a stray tab now and then.
    std::wstring next_line(const std::wstring& indent)
    {
        std::wstring text = percent(5) ? L" " + eol_ : eol_;
        if (percent(4))
            text += eol_;
        return text + indent + (percent(4) ? L"\t" : L"");
    }

    struct entry_parts {
        std::vector<std::wstring> children; // markup of each child element
        std::wstring attributes;
    };

    // A Launch.Addon element: children in any order, on lines of their own or all on one, with
    // comments and processing instructions between them now and then.
    std::wstring entry_element(entry_parts parts, const std::wstring& indent)
    {
        if (percent(30))
            std::shuffle(parts.children.begin(), parts.children.end(), random_);
        // Drawn once for the whole element, so the end tag gets its own line exactly when the
        // children do. The indent passed in is the element's own, which the caller has already
        // written; children go one unit deeper.
        const bool lines = percent(85);
        std::wstring text = L"<Launch.Addon" + parts.attributes + blanks_before_close() + L">";
        for (const auto& c : parts.children) {
            if (percent(8))
                text += (lines ? next_line(indent + unit_) : L"") + (percent(50) ? comment() : processing_instruction());
            text += (lines ? next_line(indent + unit_) : percent(30) ? L" " : L"") + c;
        }
        return text + (lines ? next_line(indent) : L"") + L"</Launch.Addon" + (percent(5) ? L" >" : L">");
    }

    std::wstring our_entry(const std::wstring& indent, bool disabled)
    {
        entry_parts parts;
        parts.attributes = odd_attributes();
        parts.children = {child(L"Name", our_name_markup()), child(L"Disabled", disabled ? L"True" : L"False"),
                          child(L"ManualLoad", L"False"), child(L"Path", text_value(one_of(our_old_paths)))};
        return entry_element(std::move(parts), indent);
    }

    // Adds exactly one record to the list for each element it writes, in document order, even for
    // an empty element. The record holds the plain values, not their markup; a Name or Path left
    // out keeps the record's default.
    std::wstring other_entry(const std::wstring& indent, std::vector<addon_entry>& into)
    {
        if (percent(4)) {
            into.push_back({});
            return one_of<std::wstring>({L"<Launch.Addon/>", L"<Launch.Addon />", L"<Launch.Addon></Launch.Addon>"});
        }
        addon_entry entry;
        entry_parts parts;
        parts.attributes = odd_attributes();
        if (percent(95)) {
            entry.name = one_of(other_names);
            parts.children.push_back(child(L"Name", text_value(entry.name)));
        }
        parts.children.push_back(child(L"Disabled", one_of<std::wstring>({L"False", L"True"})));
        if (percent(70))
            parts.children.push_back(child(L"ManualLoad", L"False"));
        if (percent(95)) {
            entry.path = one_of(other_paths);
            parts.children.push_back(child(L"Path", text_value(entry.path)));
        }
        if (percent(20))
            parts.children.push_back(child(L"CommandLine", text_value(L"-x \"a b\" & more")));
        into.push_back(entry);
        return entry_element(std::move(parts), indent);
    }

    // Ours: on a line of its own (which unregister takes out whole), or after other markup on
    // its line (only the element goes).
    void put_ours(bool disabled)
    {
        const bool alone = percent(75);
        if (alone) {
            new_line();
            const std::wstring indent = percent(90) ? unit_ : unit_ + L" ";
            // The indent, a trailing blank and the line break are missing from without_ along with
            // the entry, so taking out the whole line gives exactly that text. The break that
            // new_line() may add before it ends someone else's line and stays in both.
            full_ += indent + our_entry(unit_, disabled) + (percent(10) ? L" " : L"") + eol_;
        } else {
            separate();
            // The comment goes into both strings and makes sure that other markup precedes the
            // entry on its line.
            put_item(L"<!-- ours next -->");
            full_ += our_entry(unit_, disabled);
        }
        note(std::string(disabled ? "ours-disabled" : "ours") + (alone ? "(alone)" : "(inline)"));
        ++result_.ours;
    }

    // Entries in here are not children of the root. One named ORVA is therefore listed in grouped,
    // not counted in ours, and stays in without_ because the whole group is written as an ordinary
    // item.
    std::wstring group()
    {
        const std::wstring inner = unit_ + unit_;
        result_.has_groups = true;
        std::wstring text = L"<Group" + attribute(L"name", L"Traffic & more") + L">";
        for (size_t n = 1 + below(2); n > 0; --n) {
            text += eol_ + inner;
            if (percent(40)) {
                text += L"<Launch.Addon><Name>ORVA</Name><Path>C:\\Grouped\\ORVALauncher.exe</Path></Launch.Addon>";
                result_.grouped.push_back({L"ORVA", L"C:\\Grouped\\ORVALauncher.exe"});
                note("group(ours)");
            } else {
                text += other_entry(inner, result_.grouped);
                note("group");
            }
        }
        return text + eol_ + unit_ + L"</Group>";
    }

    std::wstring decoy()
    {
        // Element names that merely start like Launch.Addon, and one with that local name in
        // another namespace. Matching by prefix, or ignoring the namespace, would take them for
        // entries; they are recorded in neither list.
        return one_of<std::wstring>({
            L"<Launch.AddonX><Name>ORVA</Name></Launch.AddonX>",
            L"<Launch.Addon.Note>ORVA</Launch.Addon.Note>",
            L"<o:Launch.Addon xmlns:o=\"urn:orva-test\"><Name>ORVA</Name></o:Launch.Addon>",
            L"<Launch.Addon.Extra/>",
        });
    }

    std::wstring cdata()
    {
        return one_of<std::wstring>(
            {L"<![CDATA[<Launch.Addon><Name>ORVA</Name></Launch.Addon>]]>", L"<![CDATA[]]>", L"<![CDATA[ & < > ]]>"});
    }

    enum class item { other, ours, ours_disabled, comment, instruction, cdata, group, decoy, blank_line };

    std::vector<item> planned_items()
    {
        std::vector<item> items;
        const auto mode = below(100);
        // Splits the draw into bands: 0 to 34 no entry of ours, 35 to 64 one, 65 to 76 two, 77 to
        // 79 three, 80 to 89 one disabled, 90 to 99 none but always a group. A draw of 70 thus
        // gives two enabled entries.
        const size_t ours = mode < 35 ? 0 : mode < 65 ? 1 : mode < 77 ? 2 : mode < 80 ? 3 : mode < 90 ? 1 : 0;
        items.insert(items.end(), ours, mode >= 80 && mode < 90 ? item::ours_disabled : item::ours);
        if (mode >= 90 || percent(10))
            items.push_back(item::group);
        items.insert(items.end(), below(5), item::other);
        const item extras[] = {item::comment, item::instruction, item::cdata, item::decoy, item::blank_line};
        for (size_t n = below(4); n > 0; --n)
            items.push_back(extras[below(std::size(extras))]);
        std::shuffle(items.begin(), items.end(), random_);
        return items;
    }

    std::wstring markup_of(item kind)
    {
        switch (kind) {
        case item::other: note("other"); return other_entry(unit_, result_.others);
        case item::comment: note("comment"); return comment();
        case item::instruction: note("pi"); return processing_instruction();
        case item::cdata: note("cdata"); return cdata();
        case item::decoy: note("decoy"); return decoy();
        // Stands for the group, which writes its own notes. Our entries and blank lines must not
        // come here, since they would turn into a group as well; root_content() handles them
        // first.
        default: return group();
        }
    }

    void root_content()
    {
        header();
        for (const auto kind : planned_items()) {
            // Ours bypass put_item(), which would write them into without_ too.
            if (kind == item::ours || kind == item::ours_disabled) {
                put_ours(kind == item::ours_disabled);
            } else if (kind == item::blank_line) {
                // Closes the current line first, or the break below would merely end it and leave
                // no blank line.
                new_line();
                put((percent(50) ? L"" : L"   ") + eol_);
            } else {
                // Has to come before put_item(), so that the recorded range starts at the markup
                // and not at the break or indent before it.
                separate();
                put_item(markup_of(kind));
            }
        }
    }

    void root_end()
    {
        if (!at_line_start() && percent(85))
            put(eol_);
        if (at_line_start() && percent(10))
            put(L" ");
        // Taken after the optional break and blank, so the content reaches right up to the end
        // tag.
        result_.content_end = without_.size();
        put(std::wstring(L"</SimBase.Document") + (percent(8) ? L" >" : L">"));
    }

    void epilog()
    {
        // Without this break the file may end directly after the root's end tag, or a comment may
        // follow on the same line.
        if (percent(85))
            put(eol_);
        if (percent(10))
            put((percent(50) ? comment() : processing_instruction()) + eol_);
        if (percent(5))
            put(eol_);
    }

    // Paths the file's encoding cannot hold too: they are written in a form it can.
    std::wstring launcher() { return one_of(launchers); }
};

} // namespace

const std::vector<encoding_row>& encoding_rows()
{
    // Static, so the pointers to rows kept in results stay valid. Characters listed as literal
    // have to fit the row's encoding, or encoding throws. Only the UTF-8 rows may go without a
    // declaration, as XML assumes UTF-8 then, while Windows-1252 always has to be named.
    static const std::vector<encoding_row> rows = {
        {"Windows1252",
         {"Windows-1252", "windows-1252", "WINDOWS-1252"},
         L"\u00E9\u00FC\u00DF\u20AC\u00F3\u0152\u2014",
         &windows_1252,
         &from_windows_1252},
        {"Utf8", {"UTF-8", "utf-8", "", nullptr}, unicode_literals, &utf8, &from_utf8},
        {"Utf8Bom", {"UTF-8", "utf-8", "", nullptr}, unicode_literals, &utf8_bom, &from_utf8_bom},
        {"Utf16LeBom", {"UTF-16", "utf-16", ""}, unicode_literals, &utf16_le, &from_utf16_le},
        {"Utf16BeBom", {"UTF-16", "utf-16", ""}, unicode_literals, &utf16_be, &from_utf16_be},
    };
    return rows;
}

generated_exe_xml generate_exe_xml(std::uint64_t seed, const encoding_row& encoding)
{
    // A fresh builder for each call, so no state carries over between seeds. The result points to
    // the row passed in, which must outlive it.
    return file_builder(seed, encoding).build();
}

} // namespace orva::test
