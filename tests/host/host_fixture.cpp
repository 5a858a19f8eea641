/*
 * Prepares OLE, a parent window and the registered fake control for each test, and takes them down
 * in reverse.
 */
#include "tests/host/host_fixture.h"

#include <ole2.h>

namespace orva::test {

void host_fixture::SetUp()
{
    // S_FALSE would mean that an earlier test left OLE initialized.
    ASSERT_EQ(::OleInitialize(nullptr), S_OK);
    ole_initialized_ = true;
    parent.reset(::CreateWindowExW(0, L"STATIC", L"host test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(parent);
    script.dispatch_iid = sim_connect::dispatch_iid;
    script.event_iid = sim_connect::event_iid;
    registration_.emplace(sim_connect::class_id, script, record);
}

void host_fixture::TearDown()
{
    registration_.reset();
    // The record outlives this function, so its references must be dropped before OLE is
    // uninitialized.
    record.sink.reset();
    record.sink_seen.reset();
    record.site_seen.reset();
    record.kept_instance.reset();
    parent.reset();
    if (ole_initialized_)
        ::OleUninitialize();
}

std::vector<std::uint8_t> host_fixture::design_state() const
{
    return {sim_connect::persisted_state.begin(), sim_connect::persisted_state.end()};
}

} // namespace orva::test
