// The debug channel's writer against a listener's objects of the test's own, handed to it under the
// channel's names: what it asks of the system for the writers' shared mutex (the rights it grants,
// the rights it asks for), a mutex it could not have tried again with the next line, and the
// buffer handed back before the writer lets go of it.
#include "platform/trace/debug_channel.h"
#include "platform/trace/debug_channel_writer.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using orva::unique_kernel_handle;

HANDLE duplicate(const unique_kernel_handle& handle)
{
    HANDLE copy = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), handle.get(), ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return copy;
}

// Each ACE of a descriptor's DACL: whom, and what it grants.
struct granted {
    WELL_KNOWN_SID_TYPE who;
    DWORD access;
    bool operator==(const granted& other) const { return who == other.who && access == other.access; }
};

std::vector<granted> dacl_of(PSECURITY_DESCRIPTOR descriptor)
{
    std::vector<granted> aces;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    ACL* dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl)
        return aces;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return {};
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        const PSID sid = &allowed->SidStart;
        WELL_KNOWN_SID_TYPE who = WinNullSid;
        for (const auto known : {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinWorldSid}) {
            if (::IsWellKnownSid(sid, known))
                who = known;
        }
        aces.push_back({who, allowed->Mask});
    }
    return aces;
}

// A listener that is ready for a line: its buffer, its events and the writers' mutex, all unnamed.
struct stand_in_channel {
    unique_kernel_handle mapping{
        ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, orva::debug_buffer_size, nullptr)};
    unique_kernel_handle buffer_ready{::CreateEventW(nullptr, FALSE, TRUE, nullptr)};
    unique_kernel_handle data_ready{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    unique_kernel_handle mutex{::CreateMutexW(nullptr, FALSE, nullptr)};
    int mutex_refusals = 0; // so many makes of the mutex are denied, as by one that another made
    std::vector<DWORD> mutex_access;
    std::vector<std::vector<granted>> mutex_security;
    std::vector<bool> data_ready_at_unmap;

    orva::debug_channel_objects objects()
    {
        return {[this](const wchar_t* name, DWORD) {
                    return std::wstring(name) == orva::debug_buffer_name ? duplicate(mapping) : nullptr;
                },
                [this](const wchar_t* name, DWORD) -> HANDLE {
                    if (std::wstring(name) == orva::debug_buffer_ready_name)
                        return duplicate(buffer_ready);
                    return std::wstring(name) == orva::debug_data_ready_name ? duplicate(data_ready) : nullptr;
                },
                [this](SECURITY_ATTRIBUTES* security, const wchar_t* name, DWORD access) -> HANDLE {
                    EXPECT_EQ(std::wstring(name), L"DBWinMutex");
                    mutex_access.push_back(access);
                    mutex_security.push_back(security ? dacl_of(security->lpSecurityDescriptor) : std::vector<granted>{});
                    if (mutex_refusals > 0) {
                        --mutex_refusals;
                        ::SetLastError(ERROR_ACCESS_DENIED);
                        return nullptr;
                    }
                    return duplicate(mutex);
                },
                [this](void* view) {
                    data_ready_at_unmap.push_back(::WaitForSingleObject(data_ready.get(), 0) == WAIT_OBJECT_0);
                    ::UnmapViewOfFile(view);
                }};
    }

    // The line in the buffer, once data ready was set; empty before.
    std::string taken()
    {
        if (::WaitForSingleObject(data_ready.get(), 0) != WAIT_OBJECT_0)
            return {};
        ::ResetEvent(data_ready.get());
        const orva::unique_mapped_view view(::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
        DWORD pid = 0;
        std::memcpy(&pid, view.get(), sizeof(pid));
        EXPECT_EQ(pid, ::GetCurrentProcessId());
        std::string text = static_cast<const char*>(view.get()) + sizeof(pid);
        ::SetEvent(buffer_ready.get()); // ready for the next line
        return text;
    }
};

// Made by a launcher before any other program wrote debug output, the mutex must let every
// program in as the system's own does: OutputDebugString opens it asking to read its security,
// and without that it gives the channel up for its process's life. Asking for all access would
// be refused by the system's mutex, and by ours.
TEST(DebugChannelWriter, MakesTheWritersMutexWithTheSystemsRightsAndAsksOnlyForWhatItUses)
{
    stand_in_channel channel;
    orva::debug_channel_writer writer(channel.objects());
    ASSERT_TRUE(writer.write(L"one\n", 5000));
    EXPECT_EQ(channel.taken(), "one\n");
    ASSERT_TRUE(writer.write(L"two\n", 5000));
    ASSERT_EQ(channel.mutex_access.size(), 1u) << "a mutex once had is kept";
    EXPECT_EQ(channel.mutex_access[0], DWORD{SYNCHRONIZE | MUTANT_QUERY_STATE});
    const std::vector<granted> system_rights = {
        {WinLocalSystemSid, GENERIC_ALL},
        {WinBuiltinAdministratorsSid, GENERIC_ALL},
        {WinWorldSid, SYNCHRONIZE | READ_CONTROL | MUTANT_QUERY_STATE},
    };
    EXPECT_EQ(channel.mutex_security[0], system_rights);
    EXPECT_EQ(channel.taken(), "two\n");
    EXPECT_EQ(channel.data_ready_at_unmap, (std::vector<bool>{true, true}))
        << "the buffer was let go of before the listener was told: an end between the two leaves every "
           "writer waiting";
}

// Another program made the mutex and denies this one: the line is given up, not the channel; the
// mutex is asked for again with the next line.
TEST(DebugChannelWriter, AMutexItCouldNotHaveIsAskedForAgainWithTheNextLine)
{
    stand_in_channel channel;
    channel.mutex_refusals = 1;
    orva::debug_channel_writer writer(channel.objects());
    EXPECT_TRUE(writer.write(L"lost\n", 5000));
    EXPECT_EQ(channel.taken(), "");
    EXPECT_TRUE(writer.write(L"heard\n", 5000));
    EXPECT_EQ(channel.taken(), "heard\n");
    EXPECT_EQ(channel.mutex_access.size(), 2u);
}

} // namespace
