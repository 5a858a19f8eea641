#pragma once
// Random, well-formed simulator launch files (exe.xml): the markup users' files really hold
// (comments, CDATA, processing instructions, attributes, entities, odd whitespace and line
// endings, other add-ons' entries, entries of ours absent, once, twice, disabled or nested) in
// each encoding, together with what a conforming reader must find in them and the bytes the file
// must have once our entries are taken out. One seed gives one file, the same on every run.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orva::test {

// How a file's text becomes bytes. Each row is one encoding the generator writes.
struct encoding_row {
    const char* name;                              // in test names: letters and digits only
    std::vector<const char*> declared;             // encoding="…" spellings; "" for none, nullptr for no declaration
    const wchar_t* also_literal;                   // characters beyond ASCII the encoding holds as they are
    std::string (*encode)(std::wstring_view text); // the whole file, byte-order mark included
    // A whole file back to text, its byte-order mark taken off; throws std::runtime_error for
    // bytes that are not text in this encoding.
    std::wstring (*decode)(std::string_view bytes);
};

// Windows-1252, UTF-8 without and with BOM, UTF-16 LE and BE with BOM.
const std::vector<encoding_row>& encoding_rows();

struct addon_entry {
    std::wstring name, path;
    bool operator==(const addon_entry& o) const { return name == o.name && path == o.path; }
};

struct generated_exe_xml {
    const encoding_row* encoding = nullptr;
    std::string bytes;
    // The same file with every entry of ours under the root taken out, each with its line when
    // it stands alone on it: what unregister must leave.
    std::string without_ours;
    size_t ours = 0;                  // our entries directly under the root
    std::vector<addon_entry> others;  // every other Launch.Addon directly under the root
    std::vector<addon_entry> grouped; // Launch.Addon entries inside <Group> (ours too)
    bool has_groups = false;
    // False for an empty root: register must give it an end tag, which unregister may keep.
    bool bytes_come_back = true;
    // Where in the text of without_ours (in UTF-16 units) an element would stand as a child of
    // the root: anywhere from content_begin to content_end but inside one of the root's items
    // (an element, comment, processing instruction or CDATA section: each span [first, second)).
    // For an empty root, [content_begin, content_end) is its "/>" (with any blank before it).
    size_t content_begin = 0, content_end = 0;
    std::vector<std::pair<size_t, size_t>> root_items;
    std::wstring launcher; // the path to register
    std::string recipe;    // what went in, for a failure message
};

generated_exe_xml generate_exe_xml(std::uint64_t seed, const encoding_row& encoding);

} // namespace orva::test
