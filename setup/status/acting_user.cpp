/*
 * Compares the account that owns this process's token with the account recorded for its session,
 * and reports warnings followed by a closing "user:" line. say_whose_files reaches the system only
 * through the function pointers in a user_api, and system_users supplies the real ones. The token
 * queries share token_information, and the session queries share session_text. A query that fails
 * answers nullopt, which drops the warning that depends on it and does not stop the command.
 */
#include "setup/status/acting_user.h"

#include "platform/basics/unique_handle.h"

#include <windows.h>
#include <sddl.h>
#include <wtsapi32.h>

#include <vector>

namespace orva::setup {
namespace {

// The bytes start with the structure that `what` selects. For TokenUser its Sid pointer addresses
// memory further on in the same buffer, so the returned vector must outlive any use of that
// pointer, and a copy of the bytes would still point into the original.
std::optional<std::vector<BYTE>> token_information(TOKEN_INFORMATION_CLASS what)
{
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw))
        return std::nullopt;
    const unique_kernel_handle token(raw);
    // The sizing call has no buffer and is expected to fail, so its result is ignored; only a size
    // still at 0 counts as failure.
    DWORD size = 0;
    ::GetTokenInformation(token.get(), what, nullptr, 0, &size);
    if (size == 0)
        return std::nullopt;
    std::vector<BYTE> bytes(size);
    if (!::GetTokenInformation(token.get(), what, bytes.data(), size, &size))
        return std::nullopt;
    return bytes;
}

// Gives nullopt when the SID maps to no account or when a name does not fit its 256-character
// buffer.
std::optional<std::wstring> account_name(PSID sid)
{
    wchar_t name[256] = {}, domain[256] = {};
    DWORD name_size = 256, domain_size = 256;
    SID_NAME_USE use{};
    if (!::LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use))
        return std::nullopt;
    return domain[0] ? std::wstring(domain) + L"\\" + name : std::wstring(name);
}

std::optional<std::wstring> system_process_user()
{
    const auto user = token_information(TokenUser);
    return user ? account_name(reinterpret_cast<const TOKEN_USER*>(user->data())->User.Sid) : std::nullopt;
}

std::optional<std::wstring> system_process_sid()
{
    const auto user = token_information(TokenUser);
    LPWSTR text = nullptr;
    // The test of `user` comes first because the conversion dereferences it; `text` is allocated
    // only when the conversion succeeds, so the early return has nothing to free.
    if (!user || !::ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user->data())->User.Sid, &text))
        return std::nullopt;
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
}

std::optional<bool> system_elevated()
{
    const auto elevation = token_information(TokenElevation);
    if (!elevation || elevation->size() < sizeof(TOKEN_ELEVATION))
        return std::nullopt;
    return reinterpret_cast<const TOKEN_ELEVATION*>(elevation->data())->TokenIsElevated != 0;
}

// The session's own record of who signed in: it needs no right over another user's process (the
// shell's token would), and holds where no shell runs, as for a tool started by an installer.
// wtsapi32 is no KnownDLL: it is loaded from the system folder by its full path.
using session_query = BOOL(WINAPI*)(HANDLE, DWORD, WTS_INFO_CLASS, LPWSTR*, DWORD*);
using session_free = void(WINAPI*)(PVOID);

// The text belongs to the library that `query` comes from, so it is copied and then released with
// the matching `free_memory`.
std::optional<std::wstring> session_text(session_query query, session_free free_memory, WTS_INFO_CLASS what)
{
    LPWSTR text = nullptr;
    DWORD bytes = 0;
    if (!query(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, what, &text, &bytes) || !text)
        return std::nullopt;
    std::wstring result(text);
    free_memory(text);
    return result;
}

std::optional<std::wstring> system_session_user()
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, so a length of MAX_PATH or
    // more means `folder` holds no usable path.
    if (length == 0 || length >= MAX_PATH)
        return std::nullopt;
    // Both function pointers below are valid only while `library` is alive; the results outlive it
    // because session_text returns copies.
    const unique_module library(::LoadLibraryW((std::wstring(folder) + L"\\wtsapi32.dll").c_str()));
    if (!library)
        return std::nullopt;
    const auto query = reinterpret_cast<session_query>(
        reinterpret_cast<void*>(::GetProcAddress(library.get(), "WTSQuerySessionInformationW")));
    const auto free_memory =
        reinterpret_cast<session_free>(reinterpret_cast<void*>(::GetProcAddress(library.get(), "WTSFreeMemory")));
    if (!query || !free_memory)
        return std::nullopt;
    const auto name = session_text(query, free_memory, WTSUserName);
    const auto domain = session_text(query, free_memory, WTSDomainName);
    if (!name)
        return std::nullopt;
    // An empty name is passed on as an answer, not a failure: it means nobody is signed in. A
    // missing domain only costs the prefix, so "PC" and "pilot" give "PC\pilot", and no domain
    // gives "pilot".
    return name->empty() || !domain || domain->empty() ? *name : *domain + L"\\" + *name;
}

// Account names are compared as Windows compares them: without regard to case. A session that
// gives no domain is compared by the name alone.
bool same_account(const std::wstring& a, const std::wstring& b)
{
    // Without a backslash, find gives npos and adding 1 wraps to 0, so the whole text is kept;
    // "PC\pilot" is cut at 2 + 1 = 3, leaving "pilot".
    const auto plain = [](const std::wstring& text) { return text.substr(text.find(L'\\') + 1); };
    // "PC\pilot" therefore matches "pilot", but not "LAB\pilot".
    const bool both_qualified = a.find(L'\\') != std::wstring::npos && b.find(L'\\') != std::wstring::npos;
    const auto x = both_qualified ? a : plain(a), y = both_qualified ? b : plain(b);
    return ::CompareStringOrdinal(x.c_str(), -1, y.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::wstring other_account_warning(std::wstring_view command, const std::wstring& process, const std::wstring& session)
{
    // Ends in a colon and a space because each branch below completes the sentence; a command
    // other than the two tested gets the wording for reading.
    auto line = L"warning: running as " + process + L", not as " + session + L", who is signed in to this session: ";
    if (command == L"register")
        return line + process + L"'s simulators are registered, and " + session +
               L" will not be registered (run this tool as " + session + L")";
    if (command == L"unregister")
        return line + process + L"'s simulators are unregistered, not " + session + L"'s (run this tool as " + session +
               L")";
    return line + process + L"'s files are read, not " + session + L"'s (run this tool as " + session + L")";
}

// The system's own accounts: SYSTEM, LocalService, NetworkService. Their profiles hold no
// user's simulators.
bool is_system_account(const std::optional<std::wstring>& sid)
{
    // Matched as whole strings against the text form from ConvertSidToStringSidW, so the test does
    // not depend on account names; an unknown SID counts as no system account.
    constexpr const wchar_t* system_sids[] = {L"S-1-5-18", L"S-1-5-19", L"S-1-5-20"};
    for (const auto* known : system_sids) {
        if (sid && *sid == known)
            return true;
    }
    return false;
}

std::wstring system_account_warning(std::wstring_view command, const std::wstring& process)
{
    const auto what = command == L"register"     ? L"its own simulators are registered, and no user's"
                      : command == L"unregister" ? L"its own simulators are unregistered, no user's"
                                                 : L"its own files are read, no user's";
    return L"warning: running as " + process +
           L", one of the system's own accounts (as an installer's deferred action or a deployment tool runs): "
           L"the files are that account's profile's, not those of the user who flies; " +
           what + L" (run this tool as that user)";
}

} // namespace

const user_api& system_users()
{
    // The initializers follow the field order of user_api. process_user, session_user and
    // process_sid have the same type, so swapping them would still compile.
    static const user_api api{&system_process_user, &system_elevated, &system_session_user, &system_process_sid};
    return api;
}

void say_whose_files(std::wstring_view command, const report& say, const user_api& users)
{
    const auto process = users.process_user();
    const auto session = users.session_user();
    // Warns only when both accounts are known and somebody is signed in; an empty session name
    // would otherwise differ from every process account.
    if (process && session && !session->empty() && !same_account(*process, *session))
        say(other_account_warning(command, *process, *session));
    // process_sid may be left null in a user_api, unlike the other three pointers, which are
    // called without a test.
    const bool system_account = users.process_sid && is_system_account(users.process_sid());
    const auto who = process ? *process : std::wstring(L"(an account whose name cannot be told)");
    // The system account's warning replaces the elevation one, so at most one of the two appears,
    // though either can follow the warning about another account.
    if (system_account)
        say(system_account_warning(command, who));
    else if (users.elevated().value_or(false))
        say(L"warning: running elevated (as administrator), which this tool does not need; the files are still "
            L"those of the account it runs as");
    say(L"user: " + who +
        (command == L"status" ? L" (whose simulator files are read)" : L" (whose simulator files are changed)"));
}

} // namespace orva::setup
