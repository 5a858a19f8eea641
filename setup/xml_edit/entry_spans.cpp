#include "setup/xml_edit/entry_spans.h"

namespace orva::setup {
namespace {

constexpr auto npos = std::string_view::npos;

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

// CR alone ends a line too (old Mac editors write it).
bool line_break(char c)
{
    return c == '\n' || c == '\r';
}

// The line ending of the last line break before `at`, else of the first one; LF when there is none.
std::string line_ending_near(std::string_view bytes, size_t at)
{
    auto end = bytes.substr(0, at).find_last_of("\r\n");
    if (end == npos)
        end = bytes.find_first_of("\r\n");
    if (end == npos)
        return "\n";
    if (bytes[end] == '\n')
        return end > 0 && bytes[end - 1] == '\r' ? "\r\n" : "\n";
    return end + 1 < bytes.size() && bytes[end + 1] == '\n' ? "\r\n" : "\r";
}

// The end of the markup that starts at `at`, for the kinds that hold no tags.
size_t skip_markup(std::string_view bytes, size_t at)
{
    struct kind {
        std::string_view open, close;
    };
    constexpr kind kinds[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}};
    for (const auto& k : kinds) {
        if (bytes.compare(at, k.open.size(), k.open) == 0) {
            const auto close = bytes.find(k.close, at + k.open.size());
            return close == npos ? npos : close + k.close.size();
        }
    }
    return at;
}

// The first of `stops` from `from` on that is not inside a quoted value.
size_t first_unquoted(std::string_view bytes, size_t from, std::string_view stops)
{
    char quote = 0;
    for (size_t i = from; i < bytes.size(); ++i) {
        if (quote)
            quote = bytes[i] == quote ? 0 : quote;
        else if (bytes[i] == '"' || bytes[i] == '\'')
            quote = bytes[i];
        else if (stops.find(bytes[i]) != npos)
            return i;
    }
    return npos;
}

// The '>' that ends the tag starting at `at`, past quoted attribute values.
size_t tag_end(std::string_view bytes, size_t at)
{
    return first_unquoted(bytes, at + 1, ">");
}

std::string_view tag_name(std::string_view bytes, size_t name_start)
{
    size_t end = name_start;
    while (end < bytes.size() && !blank(bytes[end]) && bytes[end] != '\r' && bytes[end] != '\n' && bytes[end] != '/' &&
           bytes[end] != '>')
        ++end;
    return bytes.substr(name_start, end - name_start);
}

std::string indent_before(std::string_view bytes, size_t at)
{
    size_t start = at;
    while (start > 0 && blank(bytes[start - 1]))
        --start;
    return start == 0 || line_break(bytes[start - 1]) ? std::string(bytes.substr(start, at - start)) : std::string();
}

struct tag {
    size_t begin = 0, end = 0; // from '<' to past '>'
    bool closing = false;      // </name>
    bool empty = false;        // <name/>
    std::string_view name;
};

// Calls visit(tag) for each tag from `from` on, past comments, CDATA, processing instructions
// and declarations, until visit returns false. False when the bytes end inside markup.
template <typename Visit>
bool for_each_tag(std::string_view bytes, size_t from, Visit visit)
{
    for (size_t i = bytes.find('<', from); i != npos; i = bytes.find('<', i)) {
        if (const auto skipped = skip_markup(bytes, i); skipped != i) {
            if (skipped == npos)
                return false;
            i = skipped;
            continue;
        }
        const auto end = tag_end(bytes, i);
        if (end == npos)
            return false;
        const bool closing = bytes[i + 1] == '/';
        if (!visit(tag{i, end + 1, closing, !closing && bytes[end - 1] == '/', tag_name(bytes, i + (closing ? 2 : 1))}))
            return true;
        i = end + 1;
    }
    return true;
}

} // namespace

std::optional<entry_layout> locate_entries(std::string_view bytes, std::string_view element)
{
    entry_layout layout;
    int depth = 0;
    size_t children = 0;       // of the root, so far
    size_t entry_start = npos; // of an entry whose end tag is still to come
    bool root_closed = false;
    const bool whole = for_each_tag(bytes, 0, [&](const tag& t) {
        if (t.closing) {
            if (--depth == 1 && entry_start != npos) {
                layout.entries.push_back({entry_start, t.end});
                entry_start = npos;
            } else if (depth == 0) {
                layout.root_end = t.begin;
                root_closed = true;
                return false;
            }
            return true;
        }
        if (depth == 0 && t.empty) {
            layout.root_end = t.end - 2;
            layout.empty_root = std::string(t.name);
            root_closed = true;
            return false;
        }
        if (depth == 1) {
            if (children++ == 0)
                layout.indent = indent_before(bytes, t.begin);
            if (t.name == element) {
                layout.positions.push_back(children - 1);
                if (t.empty)
                    layout.entries.push_back({t.begin, t.end});
                else
                    entry_start = t.begin;
            }
        }
        depth += t.empty ? 0 : 1;
        return true;
    });
    if (!whole || !root_closed)
        return std::nullopt;
    // Where the entry goes: a file with mixed line endings gets the one its last lines use.
    layout.eol = line_ending_near(bytes, layout.root_end);
    return layout;
}

bool declares_internal_subset(std::string_view bytes)
{
    for (size_t i = bytes.find('<'); i != npos; i = bytes.find('<', i)) {
        if (bytes.compare(i, 9, "<!DOCTYPE") == 0) {
            // Quoted identifiers may hold '[' or '>'; outside them, '[' opens the subset.
            const auto at = first_unquoted(bytes, i + 9, "[>");
            return at != npos && bytes[at] == '[';
        }
        const auto skipped = skip_markup(bytes, i);
        if (skipped == i || skipped == npos)
            return false; // the root's start tag, or the end: no DOCTYPE
        i = skipped;
    }
    return false;
}

std::optional<std::string_view> child_content(std::string_view bytes, byte_span entry, std::string_view child)
{
    const auto within = bytes.substr(0, entry.end);
    int depth = 0;
    size_t content_start = npos;
    std::optional<std::string_view> content;
    for_each_tag(within, entry.begin, [&](const tag& t) {
        if (t.closing) {
            if (--depth == 1 && content_start != npos) {
                content = within.substr(content_start, t.begin - content_start);
                return false;
            }
            return depth > 0;
        }
        if (depth == 1 && t.name == child) {
            if (t.empty) {
                content = std::string_view();
                return false;
            }
            content_start = t.end;
        }
        depth += t.empty ? 0 : 1;
        return depth > 0;
    });
    return content;
}

byte_span whole_lines(std::string_view bytes, byte_span span)
{
    size_t begin = span.begin;
    while (begin > 0 && blank(bytes[begin - 1]))
        --begin;
    if (begin > 0 && !line_break(bytes[begin - 1]))
        return span; // other content before it on its line
    size_t end = span.end;
    while (end < bytes.size() && blank(bytes[end]))
        ++end;
    if (bytes.compare(end, 2, "\r\n") == 0)
        end += 2;
    else if (end < bytes.size() && line_break(bytes[end]))
        ++end;
    else if (end < bytes.size())
        return span; // other content after it on its line
    return {begin, end};
}

} // namespace orva::setup
