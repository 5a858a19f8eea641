/*
 * Holds the command line's forms in one table and answers from it whether a word is a command,
 * what its usage line is, and what the full help shows. Since every answer comes from that table,
 * help and command recognition cannot drift apart.
 */
#include "setup/commands/usage.h"

#include <algorithm>
#include <iterator>

namespace orva::setup {
namespace {

struct command_line_form {
    const wchar_t* name;
    const wchar_t* options;
    const wchar_t* what;
};
// A command without a row here is not recognised by names_a_command and has no usage line. The
// options begin with a blank because they are appended straight to the name.
constexpr command_line_form forms[] = {
    {L"status", L"", L"our entries, the connection control, the launcher, running simulators"},
    {L"register", L" [--launcher <path>] [--dry-run]", L"adds or updates our entry for every simulator found"},
    {L"unregister", L" [--dry-run]", L"removes our entries (and the add-on.xml files the tool wrote)"},
    {L"trace", L" [--file <file>] [--seconds <n>] [--all]", L"shows the launcher's lines as they come; Ctrl+C ends"},
};

// The match is exact, including case. The pointer leads into the constant table, so it stays
// valid; null means no such command.
const command_line_form* form_of(const std::wstring& command)
{
    const auto form =
        std::find_if(std::begin(forms), std::end(forms), [&](const command_line_form& f) { return command == f.name; });
    return form == std::end(forms) ? nullptr : form;
}

constexpr wchar_t program[] = L"ORVALauncherSetup ";

} // namespace

bool asks_for_help(const std::wstring& argument)
{
    return argument == L"--help" || argument == L"-h" || argument == L"/?";
}

bool names_a_command(const std::wstring& argument)
{
    return form_of(argument) != nullptr;
}

void say_usage(const report& say)
{
    say(std::wstring(L"usage: ") + program + L"<command> [options]");
    const auto form_text = [](const command_line_form& f) { return std::wstring(L"  ") + f.name + f.options; };
    // A first pass finds the widest form and adds two blanks, the second pads every form to that
    // column. The trace form is the widest at 47 characters, so the descriptions start after 49.
    size_t column = 0;
    for (const auto& f : forms)
        column = std::max(column, form_text(f).size() + 2);
    for (const auto& f : forms) {
        auto line = form_text(f);
        line.resize(column, L' ');
        say(line + f.what);
    }
    say(L"exit codes: 0 done, 1 failed or wrong options, 2 not well-formed or no such command, 3 not written (left "
        L"untouched), 4 a change could not be taken back (the line names where your file is)");
}

std::wstring usage_of(const std::wstring& command)
{
    // An unknown command gives an empty text, not an error.
    const auto form = form_of(command);
    return form ? std::wstring(L"usage: ") + program + form->name + form->options : std::wstring();
}

} // namespace orva::setup
