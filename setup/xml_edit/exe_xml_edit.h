#pragma once
// Our entry in a simulator's exe.xml, added, updated or removed by splicing bytes: every other
// byte of the file (entries, comments, whitespace, line endings, declaration, encoding) stays
// as it was. MSXML judges the file before and the result after.
#include "setup/commands/refusal.h"
#include "setup/xml_edit/xml_check.h"

#include <string>
#include <string_view>

namespace orva::setup {

inline constexpr wchar_t our_entry_name[] = L"ORVA";

// A new exe.xml as the simulators write it (Windows-1252, CRLF), with no entries yet.
std::string empty_exe_xml();

// A file with nothing in it but whitespace (after a byte-order mark, if any), as a crashed writer
// leaves it: a file with no entries, not a file that is not well-formed.
bool is_blank(std::string_view bytes);

struct edit {
    std::string bytes; // the whole new file
    bool changed = false;
    size_t ours_before = 0; // entries of ours in the old file
};

// Thrown when a file cannot be edited safely; it is left as it was.
struct not_well_formed : refusal {
    explicit not_well_formed(xml_check judged);
    xml_check check;
};
// Its DOCTYPE has an internal subset.
struct declares_entities : refusal {
    declares_entities()
        : refusal(outcome::not_well_formed, L"declares its own entities; edit it by hand; left untouched")
    {
    }
};
struct cannot_edit : refusal {
    explicit cannot_edit(std::wstring why) : refusal(outcome::failed, why + L"; left untouched"), reason(std::move(why))
    {
    }
    std::wstring reason;
};

// MSXML's reading of a file, with the root's `element` children; throws not_well_formed, or
// declares_entities for a file whose elements its bytes alone do not show.
xml_check judged_file(std::string_view bytes, std::wstring_view element);

// Whether an entry read by MSXML is ours: its name, trimmed of XML whitespace, is ours.
bool is_ours(const launch_entry& entry);

// Exactly one entry of ours afterwards, pointing at `launcher`. A blank file becomes a new one.
edit with_our_entry(std::string_view bytes, std::wstring_view launcher);
// No entry of ours afterwards.
edit without_our_entry(std::string_view bytes);

// The entries named ours, as MSXML reads them; throws as judged_file.
std::vector<launch_entry> our_entries(std::string_view bytes);

} // namespace orva::setup
