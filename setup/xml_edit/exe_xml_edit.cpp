#include "setup/xml_edit/exe_xml_edit.h"

#include "setup/xml_edit/entry_spans.h"
#include "setup/xml_edit/element_text.h"
#include "setup/xml_edit/file_encoding.h"
#include "setup/xml_edit/path_in_xml.h"
#include "platform/basics/text.h"

#include <algorithm>

namespace orva::setup {
namespace {

constexpr wchar_t entry_element[] = L"Launch.Addon";

std::wstring position_of(const xml_check& check)
{
    return check.line > 0 ? L"line " + decimal(check.line) + L", column " + decimal(check.column) : L"position unknown";
}

// What an edit works on: MSXML's reading and the bytes' own, which must agree.
struct editable {
    xml_check check;
    file_encoding encoding;
    std::string text; // editable_text of the file
    entry_layout layout;
};

// MSXML's view and ours of where the entries are must agree, each entry in the same place among
// the root's children with the same name, or nothing is touched.
entry_layout layout_of(std::string_view text, const xml_check& check, unsigned code_page)
{
    const cannot_edit disagree{L"its launch entries could not be told apart byte by byte"};
    auto layout = locate_entries(text, "Launch.Addon");
    if (!layout || layout->entries.size() != check.entries.size())
        throw disagree;
    for (size_t i = 0; i < check.entries.size(); ++i) {
        const auto raw = child_content(text, layout->entries[i], "Name");
        const auto name = raw ? element_text(*raw, code_page) : std::optional<std::wstring>(std::wstring());
        if (layout->positions[i] != check.entries[i].position || !name || *name != check.entries[i].name)
            throw disagree;
    }
    return std::move(*layout);
}

file_encoding encoding_for_edit(std::string_view bytes)
{
    const auto encoding = encoding_of(bytes);
    if (!encoding)
        throw cannot_edit{L"it is written in an encoding this tool does not write (only Windows-1252, UTF-8 and "
                          L"UTF-16 with a byte-order mark)"};
    return *encoding;
}

editable prepared(std::string_view bytes, xml_check check)
{
    const auto encoding = encoding_for_edit(bytes);
    auto text = editable_text(bytes, encoding);
    if (!text)
        throw cannot_edit{L"its bytes are not valid " + encoding.name};
    auto layout = layout_of(*text, check, editable_code_page(encoding));
    return {std::move(check), encoding, std::move(*text), std::move(layout)};
}

std::string entry_text(const path_text& path, const entry_layout& layout)
{
    const std::string unit = layout.indent.empty() ? "  " : layout.indent;
    const std::string inner = layout.indent + unit;
    const auto& eol = layout.eol;
    return "<Launch.Addon>" + eol + inner + "<Name>ORVA</Name>" + eol + inner + "<Disabled>False</Disabled>" + eol +
           inner + "<ManualLoad>False</ManualLoad>" + eol + inner + "<Path>" + path.content + "</Path>" + eol +
           layout.indent + "</Launch.Addon>";
}

// Where a new entry goes: a line of its own before the root's end tag when that tag starts a
// line, else right before it; removing it as whole_lines sees it gives the old bytes back. An
// empty root (`<root/>`) is given an end tag first, which stays once the entry is removed.
std::string inserted(std::string_view bytes, const entry_layout& layout, const std::string& entry)
{
    if (!layout.empty_root.empty())
        return std::string(bytes.substr(0, layout.root_end)) + ">" + layout.eol + layout.indent + entry + layout.eol +
               "</" + layout.empty_root + ">" + std::string(bytes.substr(layout.root_end + 2));
    size_t line_start = layout.root_end;
    while (line_start > 0 && (bytes[line_start - 1] == ' ' || bytes[line_start - 1] == '\t'))
        --line_start;
    std::string result(bytes);
    if (line_start == 0 || bytes[line_start - 1] == '\n' || bytes[line_start - 1] == '\r')
        result.insert(line_start, layout.indent + entry + layout.eol);
    else
        result.insert(layout.root_end, entry);
    return result;
}

std::vector<byte_span> spans_of_ours(const xml_check& check, const entry_layout& layout)
{
    std::vector<byte_span> spans;
    for (size_t i = 0; i < check.entries.size(); ++i) {
        if (is_ours(check.entries[i]))
            spans.push_back(layout.entries[i]);
    }
    return spans;
}

// Removes the spans (in file order), last first so that earlier offsets stay true.
std::string removed(std::string bytes, std::vector<byte_span> spans)
{
    std::reverse(spans.begin(), spans.end());
    for (const auto& span : spans) {
        const auto lines = whole_lines(bytes, span);
        bytes.erase(lines.begin, lines.end - lines.begin);
    }
    return bytes;
}

std::vector<launch_entry> others(std::vector<launch_entry> entries)
{
    entries.erase(std::remove_if(entries.begin(), entries.end(), is_ours), entries.end());
    for (auto& e : entries)
        e.position = 0; // they move up or down by ours
    return entries;
}

bool same(const launch_entry& a, const launch_entry& b)
{
    return a.name == b.name && a.disabled == b.disabled && a.manual_load == b.manual_load && a.path == b.path &&
           a.position == b.position;
}

// The result must itself be judged well-formed, with exactly the entry of ours we meant (or
// none) and every other entry as it was, before it is written.
edit checked(std::string_view old_bytes, const editable& old, const std::string& new_text, const path_text* ours_meant,
             size_t ours_before)
{
    auto new_bytes = file_bytes(new_text, old.encoding);
    const auto after = judged_file(new_bytes, entry_element);
    std::vector<launch_entry> ours = after.entries;
    ours.erase(std::remove_if(ours.begin(), ours.end(), [](const auto& e) { return !is_ours(e); }), ours.end());
    const auto before_others = others(old.check.entries), after_others = others(after.entries);
    const bool as_meant = ours_meant ? ours.size() == 1 && ours.front().path == ours_meant->path &&
                                           ours.front().disabled == L"False" && ours.front().manual_load == L"False"
                                     : ours.empty();
    if (!as_meant ||
        !std::equal(before_others.begin(), before_others.end(), after_others.begin(), after_others.end(), same))
        throw cannot_edit{L"the edited file did not come out as intended"};
    const bool changed = new_bytes != old_bytes;
    return {std::move(new_bytes), changed, ours_before};
}

// A crash while a file was being written can leave it padded with NUL bytes after the root; a
// simulator takes no entry from it.
bool ends_in_nul(std::string_view bytes)
{
    const bool utf16_mark = bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0;
    if (utf16_mark)
        return bytes.size() >= 4 && bytes.size() % 2 == 0 &&
               bytes.compare(bytes.size() - 2, 2, std::string_view("\0\0", 2)) == 0;
    // One-byte text holds no NUL before the padding; UTF-16 without a mark holds them throughout.
    const auto text_end = bytes.find_last_not_of('\0');
    return text_end != std::string_view::npos && text_end + 1 < bytes.size() &&
           bytes.substr(0, text_end).find('\0') == std::string_view::npos;
}

} // namespace

bool is_blank(std::string_view bytes)
{
    bool wide = false;
    for (const std::string_view mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
        if (bytes.substr(0, mark.size()) == mark) {
            bytes.remove_prefix(mark.size());
            wide = mark.size() == 2;
            break;
        }
    }
    return std::all_of(bytes.begin(), bytes.end(), [wide](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || (wide && c == '\0');
    });
}

std::string empty_exe_xml()
{
    return "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n"
           "<SimBase.Document Type=\"Launch\" version=\"1,0\">\r\n"
           "  <Descr>Launch</Descr>\r\n"
           "  <Filename>exe.xml</Filename>\r\n"
           "  <Disabled>False</Disabled>\r\n"
           "  <Launch.ManualLoad>False</Launch.ManualLoad>\r\n"
           "</SimBase.Document>\r\n";
}

not_well_formed::not_well_formed(xml_check judged)
    : refusal(outcome::not_well_formed,
              L"not well-formed (" + position_of(judged) + L"): " + judged.reason + L"; left untouched"),
      check(std::move(judged))
{
}

xml_check judged_file(std::string_view bytes, std::wstring_view element)
{
    // Entities that hold markup would put elements where the bytes show none.
    const auto encoding = encoding_of(bytes);
    const auto text = encoding ? editable_text(bytes, *encoding) : std::nullopt;
    if (declares_internal_subset(text ? *text : bytes))
        throw declares_entities{};
    if (ends_in_nul(bytes))
        throw not_well_formed{xml_check{false, L"ends in NUL bytes after the document"}};
    auto check = check_xml(bytes, element);
    if (!check.well_formed)
        throw not_well_formed{std::move(check)};
    return check;
}

bool is_ours(const launch_entry& entry)
{
    return trimmed(entry.name) == our_entry_name;
}

std::vector<launch_entry> our_entries(std::string_view bytes)
{
    if (is_blank(bytes))
        return {};
    auto entries = judged_file(bytes, entry_element).entries;
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const auto& e) { return !is_ours(e); }),
                  entries.end());
    return entries;
}

edit with_our_entry(std::string_view bytes, std::wstring_view launcher)
{
    if (character_xml_cannot_hold(launcher))
        throw cannot_edit{L"the launcher's path holds a character XML cannot hold"};
    if (is_blank(bytes)) {
        auto e = with_our_entry(empty_exe_xml(), launcher);
        e.changed = true;
        return e;
    }
    const auto old = prepared(bytes, judged_file(bytes, entry_element));
    const auto path = path_for_file(launcher, editable_code_page(old.encoding));
    const auto entry = entry_text(path, old.layout);
    auto spans = spans_of_ours(old.check, old.layout);
    if (spans.empty())
        return checked(bytes, old, inserted(old.text, old.layout, entry), &path, 0);
    // The first one is brought up to date in its place; any others go.
    const auto before = spans.size();
    const auto first = spans.front();
    spans.erase(spans.begin());
    std::string result = removed(old.text, spans);
    result.replace(first.begin, first.end - first.begin, entry);
    return checked(bytes, old, result, &path, before);
}

edit without_our_entry(std::string_view bytes)
{
    if (is_blank(bytes))
        return {std::string(bytes), false, 0};
    auto check = judged_file(bytes, entry_element);
    // Nothing of ours: nothing to change, whatever the file's encoding or layout.
    if (std::none_of(check.entries.begin(), check.entries.end(), is_ours))
        return {std::string(bytes), false, 0};
    const auto old = prepared(bytes, std::move(check));
    const auto spans = spans_of_ours(old.check, old.layout);
    return checked(bytes, old, removed(old.text, spans), nullptr, spans.size());
}

} // namespace orva::setup
