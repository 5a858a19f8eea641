// For whom the tool works, through fakes of the token and the session's user: Wine runs every
// program as its one user, whose token always says elevated, so the cases are shown here.
#include "setup/status/acting_user.h"

#include "platform/basics/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// What the fakes answer. They live at namespace scope so that lambdas without captures can read
// them at the moment of the call. No value means the question could not be answered, while an
// empty session_user means that nobody is signed in.
std::optional<std::wstring> process_user, session_user, process_sid;
std::optional<bool> elevated;

// The order is process user, elevation, session user, process identifier, which differs from the
// order of the fields in user_case.
const orva::setup::user_api fake_users{[] { return process_user; }, [] { return elevated; },
                                       [] { return session_user; }, [] { return process_sid; }};

// Each row sets the four answers, runs say_whose_files for one command and compares the lines it
// says, in order. The line naming the user comes last, after the warnings.
TEST(WhoseFiles, EachCommandNamesItsUserAndSaysFirstWhatIsWrongWithTheAccount)
{
    struct user_case {
        const char* name;
        const wchar_t* command;
        std::optional<std::wstring> process, session;
        std::optional<bool> elevated;
        std::vector<std::wstring> lines; // the start of each line, in order
        // An ordinary account's identifier, so only the rows about the system's own accounts or an
        // untold identifier need to give one.
        std::optional<std::wstring> sid = std::wstring(L"S-1-5-21-1-2-3-1001");
    };
    const std::wstring flyer = L"PC\\Flyer", admin = L"PC\\Admin", system = L"NT AUTHORITY\\SYSTEM";
    const std::wstring changed = L"user: PC\\Flyer (whose simulator files are changed)";
    // Names match whatever their case, and a session name without a domain matches on the user
    // part: pc\FLYER and Flyer both count as PC\Flyer and bring no warning. An unknown or empty
    // session user, an unknown elevation and an unknown identifier bring none either. With several
    // warnings, the one about a different account comes first. The system's account is elevated in
    // its row, yet only the warning about the system's own accounts is expected, without the one
    // about running elevated.
    const user_case cases[] = {
        {"the session's user", L"register", flyer, L"pc\\FLYER", false, {changed}},
        {"status reads", L"status", flyer, flyer, false, {L"user: PC\\Flyer (whose simulator files are read)"}},
        {"a session that gives no domain", L"unregister", flyer, std::wstring(L"Flyer"), false, {changed}},
        {"nobody signed in (a service)", L"register", flyer, std::wstring(), false, {changed}},
        {"the session's user cannot be told", L"register", flyer, std::nullopt, std::nullopt, {changed}},
        {"elevated",
         L"register",
         flyer,
         flyer,
         true,
         {L"warning: running elevated (as administrator), which this tool does not need", changed}},
        {"another account registers",
         L"register",
         admin,
         flyer,
         true,
         {L"warning: running as PC\\Admin, not as PC\\Flyer, who is signed in to this session: PC\\Admin's simulators "
          L"are registered, and PC\\Flyer will not be registered (run this tool as PC\\Flyer)",
          L"warning: running elevated", L"user: PC\\Admin (whose simulator files are changed)"}},
        {"another account unregisters",
         L"unregister",
         admin,
         flyer,
         false,
         {L"warning: running as PC\\Admin, not as PC\\Flyer, who is signed in to this session: PC\\Admin's simulators "
          L"are unregistered, not PC\\Flyer's",
          L"user: PC\\Admin"}},
        {"another account reads",
         L"status",
         admin,
         flyer,
         false,
         {L"warning: running as PC\\Admin, not as PC\\Flyer, who is signed in to this session: PC\\Admin's files are "
          L"read, not PC\\Flyer's",
          L"user: PC\\Admin (whose simulator files are read)"}},
        {"an account without a name", L"status", std::nullopt, flyer, false, {L"user: (an account whose name cannot be told)"}},
        {"no security identifier told", L"status", flyer, flyer, false, {L"user: PC\\Flyer"}, std::nullopt},
        // An installer's deferred action or a deployment tool: the system's own accounts, elevated.
        {"the system's account registers",
         L"register",
         system,
         std::wstring(),
         true,
         {L"warning: running as NT AUTHORITY\\SYSTEM, one of the system's own accounts (as an installer's deferred "
          L"action or a deployment tool runs): the files are that account's profile's, not those of the user who flies; "
          L"its own simulators are registered, and no user's (run this tool as that user)",
          L"user: NT AUTHORITY\\SYSTEM (whose simulator files are changed)"},
         std::wstring(L"S-1-5-18")},
        {"the local service account reads",
         L"status",
         std::wstring(L"NT AUTHORITY\\LOCAL SERVICE"),
         std::wstring(),
         false,
         {L"warning: running as NT AUTHORITY\\LOCAL SERVICE, one of the system's own accounts", L"user: "},
         std::wstring(L"S-1-5-19")},
        {"the network service account unregisters, in a user's session",
         L"unregister",
         std::wstring(L"NT AUTHORITY\\NETWORK SERVICE"),
         flyer,
         false,
         {L"warning: running as NT AUTHORITY\\NETWORK SERVICE, not as PC\\Flyer",
          L"warning: running as NT AUTHORITY\\NETWORK SERVICE, one of the system's own accounts",
          L"user: NT AUTHORITY\\NETWORK SERVICE (whose simulator files are changed)"},
         std::wstring(L"S-1-5-20")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All four answers are replaced for every row, so nothing carries over from the row
        // before.
        process_user = c.process;
        session_user = c.session;
        elevated = c.elevated;
        process_sid = c.sid;
        std::vector<std::wstring> said;
        orva::setup::say_whose_files(
            c.command, [&](const std::wstring& line) { said.push_back(line); }, fake_users);
        // The exact count makes an extra or missing warning fail, and it must stop the test
        // because the loop below indexes c.lines by the lines said. The message shows the first
        // line said, or nothing if there was none.
        ASSERT_EQ(said.size(), c.lines.size()) << orva::narrow(said.empty() ? L"" : said.front());
        // Only the start of a line is compared, as long as the expected text: L"warning: running
        // elevated" checks the first 25 characters and leaves the rest open. A line shorter than
        // that is compared whole and so fails.
        for (size_t i = 0; i < said.size(); ++i)
            EXPECT_EQ(said[i].substr(0, c.lines[i].size()), c.lines[i]);
    }
}

} // namespace
