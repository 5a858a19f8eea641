/*
 * Turns the bytes of an exe.xml into new bytes with our entry added, brought up to date or
 * removed, leaving the rest as it was. Every edit follows one path: the XML check, the byte
 * layout, the splice, and a second check of the result. Nothing here touches the disk; the caller
 * gets an edit to write, or an exception (not_well_formed or cannot_edit) and no bytes at all.
 */
#include "setup/exe_xml_edit.h"

#include "setup/entry_spans.h"
#include "setup/file_encoding.h"

#include <algorithm>

namespace orva::setup {
namespace {

constexpr wchar_t entry_element[] = L"Launch.Addon";

bool is_ours(const launch_entry& entry)
{
    return entry.name == our_entry_name;
}

// The failed check travels inside the exception, so the caller can still report what it found.
xml_check judged(std::string_view bytes)
{
    auto check = check_xml(bytes, entry_element);
    if (!check.well_formed)
        throw not_well_formed{std::move(check)};
    return check;
}

// MSXML's view and ours of where the entries are must agree, or nothing is touched.
entry_layout layout_of(std::string_view bytes, const xml_check& check)
{
    const auto layout = locate_entries(bytes, "Launch.Addon");
    // spans_of_ours pairs the two lists by index, so a difference in number would make an edit hit
    // the wrong entry.
    if (!layout || layout->entries.size() != check.entries.size())
        throw cannot_edit{L"its launch entries could not be told apart byte by byte"};
    return *layout;
}

// Meant for element text only, where quotes may stand as they are; an attribute value would need
// them escaped too. "C:\A&B" becomes "C:\A&amp;B".
std::wstring xml_escaped(std::wstring_view text)
{
    std::wstring result;
    for (const wchar_t c : text) {
        switch (c) {
        case L'&': result += L"&amp;"; break;
        case L'<': result += L"&lt;"; break;
        case L'>': result += L"&gt;"; break;
        default: result += c;
        }
    }
    return result;
}

// The text has no indentation before its first line and no line ending after its last, because it
// also replaces an old entry whose surroundings stay. The name written here must equal
// our_entry_name, or the count in checked refuses the result.
std::string entry_text(std::wstring_view launcher, const entry_layout& layout, const file_encoding& encoding)
{
    const auto path = encode(xml_escaped(launcher), encoding);
    if (!path)
        throw cannot_edit{L"the launcher's path " + std::wstring(launcher) + L" cannot be written in the file's encoding (" +
                          encoding.name + L")"};
    // The indentation of the root's children serves as one level, so what lies inside an entry
    // gets it twice: a tab gives two tabs. Without any, two blanks are used for the inner lines.
    const std::string unit = layout.indent.empty() ? "  " : layout.indent;
    const std::string inner = layout.indent + unit;
    const auto& eol = layout.eol;
    return "<Launch.Addon>" + eol + inner + "<Name>ORVA</Name>" + eol + inner + "<Disabled>False</Disabled>" + eol +
           inner + "<ManualLoad>False</ManualLoad>" + eol + inner + "<Path>" + *path + "</Path>" + eol +
           layout.indent + "</Launch.Addon>";
}

// Where a new entry goes: a line of its own before the root's end tag when that tag starts a
// line, else right before it; removing it as whole_lines sees it gives the old bytes back.
std::string inserted(std::string_view bytes, const entry_layout& layout, const std::string& entry)
{
    size_t line_start = layout.root_end;
    while (line_start > 0 && (bytes[line_start - 1] == ' ' || bytes[line_start - 1] == '\t'))
        --line_start;
    std::string result(bytes);
    // Going in at the line's start, not at the tag, leaves the end tag its own indentation. In a
    // file like <R></R> on one line the entry goes directly before </R>, without a line ending of
    // its own.
    if (line_start == 0 || bytes[line_start - 1] == '\n')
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

// The result must itself be judged well-formed, with the entries we meant, before it is written.
edit checked(std::string_view old_bytes, std::string new_bytes, size_t ours_expected, size_t ours_before)
{
    const auto after = judged(new_bytes);
    const auto ours = std::count_if(after.entries.begin(), after.entries.end(), is_ours);
    if (static_cast<size_t>(ours) != ours_expected)
        throw cannot_edit{L"the edited file did not come out as intended"};
    // Lets the caller see that the file already was as wanted, for example when the entry is
    // present with the same path and layout.
    const bool changed = new_bytes != old_bytes;
    return {std::move(new_bytes), changed, ours_before};
}

file_encoding encoding_for_edit(std::string_view bytes)
{
    const auto encoding = encoding_of(bytes);
    if (!encoding)
        throw cannot_edit{L"it is written in an encoding this tool does not write (only Windows-1252 and UTF-8)"};
    return *encoding;
}

} // namespace

// The text is plain ASCII and so valid in the encoding it declares. It has an end tag on its own
// line and children indented by two blanks, which is what locate_entries needs to place a first
// entry.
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

// Asks only for well-formed XML and not for a byte layout, so entries can be listed even in a file
// that an edit would refuse.
std::vector<launch_entry> our_entries(std::string_view bytes)
{
    auto entries = judged(bytes).entries;
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const auto& e) { return !is_ours(e); }),
                  entries.end());
    return entries;
}

edit with_our_entry(std::string_view bytes, std::wstring_view launcher)
{
    const auto check = judged(bytes);
    const auto layout = layout_of(bytes, check);
    // Built before any splicing: an encoding we do not write, or a path it cannot hold, stops the
    // edit here.
    const auto entry = entry_text(launcher, layout, encoding_for_edit(bytes));
    auto spans = spans_of_ours(check, layout);
    if (spans.empty())
        return checked(bytes, inserted(bytes, layout, entry), 1, 0);
    // The first one is brought up to date in its place; any others go.
    const auto before = spans.size();
    const auto first = spans.front();
    spans.erase(spans.begin());
    // The extra entries all lie behind the first, so erasing them leaves its offsets true. With
    // the first at [100, 250) and another at [400, 550), only bytes from the second one's line
    // onwards move.
    std::string result = removed(std::string(bytes), spans);
    // Only the element itself is replaced, not its line, so the indentation and line ending around
    // it stay as they were.
    result.replace(first.begin, first.end - first.begin, entry);
    return checked(bytes, std::move(result), 1, before);
}

// Without an entry of ours the bytes come back the same and the edit is marked unchanged. The
// encoding is not asked for, as removal writes no new text.
edit without_our_entry(std::string_view bytes)
{
    const auto check = judged(bytes);
    const auto layout = layout_of(bytes, check);
    const auto spans = spans_of_ours(check, layout);
    return checked(bytes, removed(std::string(bytes), spans), 0, spans.size());
}

} // namespace orva::setup
