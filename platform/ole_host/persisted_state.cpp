/*
 * Offers the control its state through a fixed table of small functions, each asking for one
 * persistence interface and making one call on it. An empty optional means the way did not apply
 * and is passed over; an HRESULT means the control was asked and answered. The loader walks the
 * table until an answer succeeds and remembers the first refusal, which ends up either in a trace
 * line or in the thrown error.
 */
#include "platform/ole_host/persisted_state.h"

#include "platform/basics/com_ptr.h"
#include "platform/end/end_guard.h"
#include "platform/basics/error.h"
#include "platform/trace/trace.h"

#include <ocidl.h>
#include <objidl.h>
#include <ole2.h>

#include <optional>

namespace orva {
namespace {

com_ptr<IStorage> memory_storage()
{
    com_ptr<ILockBytes> bytes;
    // A null handle with TRUE lets the byte array allocate its own global memory and free it on
    // its last Release; the storage keeps its own reference to it, so returning the storage alone
    // is enough.
    throw_if_failed(::CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.put()));
    com_ptr<IStorage> storage;
    throw_if_failed(::StgCreateDocfileOnILockBytes(bytes.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                                   storage.put()));
    return storage;
}

// One way of handing over state: nullopt when the control does not offer it.
using attempt = std::optional<HRESULT> (*)(IUnknown& control, const std::vector<std::uint8_t>& bytes);

std::optional<HRESULT> stream_init_load(IUnknown& control, const std::vector<std::uint8_t>& bytes)
{
    const auto persist = com_ptr<IUnknown>::copy_from(&control).try_query<IPersistStreamInit>();
    // Without saved bytes there is nothing to load. Reporting this as not applicable, not as a
    // failure, lets InitNew follow without a fallback trace.
    if (!persist || bytes.empty())
        return std::nullopt;
    return persist->Load(memory_stream(bytes).get());
}

std::optional<HRESULT> stream_init_new(IUnknown& control, const std::vector<std::uint8_t>&)
{
    const auto persist = com_ptr<IUnknown>::copy_from(&control).try_query<IPersistStreamInit>();
    if (!persist)
        return std::nullopt;
    return persist->InitNew();
}

std::optional<HRESULT> stream_load(IUnknown& control, const std::vector<std::uint8_t>& bytes)
{
    // IPersistStreamInit does not derive from IPersistStream, so a control may offer only this one
    // and needs its own query.
    const auto persist = com_ptr<IUnknown>::copy_from(&control).try_query<IPersistStream>();
    if (!persist || bytes.empty())
        return std::nullopt;
    return persist->Load(memory_stream(bytes).get());
}

std::optional<HRESULT> property_bag_init_new(IUnknown& control, const std::vector<std::uint8_t>&)
{
    const auto persist = com_ptr<IUnknown>::copy_from(&control).try_query<IPersistPropertyBag>();
    if (!persist)
        return std::nullopt;
    return persist->InitNew();
}

std::optional<HRESULT> storage_init_new(IUnknown& control, const std::vector<std::uint8_t>&)
{
    const auto persist = com_ptr<IUnknown>::copy_from(&control).try_query<IPersistStorage>();
    if (!persist)
        return std::nullopt;
    return persist->InitNew(memory_storage().get());
}

struct named_attempt {
    attempt run;
    const wchar_t* name;
};
constexpr named_attempt attempts[] = {
    {stream_init_load, L"IPersistStreamInit::Load"}, {stream_init_new, L"IPersistStreamInit::InitNew"},
    {stream_load, L"IPersistStream::Load"},          {property_bag_init_new, L"IPersistPropertyBag::InitNew"},
    {storage_init_new, L"IPersistStorage::InitNew"},
};

// A control that rejects the design's state starts without it: worth a line, since it then
// runs on its own defaults.
void trace_fallback(const wchar_t* failed, HRESULT failure, const wchar_t* used) noexcept
try {
    // Building the text can throw; the handler swallows that, so a lost trace line cannot undo a
    // start that has succeeded.
    trace(std::wstring(L"the control rejected its saved state (") + failed + L": " + hresult_text(failure) +
          L"); it starts from its defaults through " + used);
} catch (...) {
}

} // namespace

void load_persisted_state(IUnknown& control, const std::vector<std::uint8_t>& bytes)
{
    std::optional<HRESULT> first_failure;
    const wchar_t* first_failed = nullptr;
    for (const auto& way : attempts) {
        std::optional<HRESULT> result;
        {
            const guarded_call call(way.name); // a control may never return from its Load
            result = way.run(control, bytes);
        }
        if (result && SUCCEEDED(*result)) {
            if (first_failure)
                trace_fallback(first_failed, *first_failure, way.name);
            return;
        }
        // Only the first refusal is kept. If Load answers E_FAIL and InitNew then S_OK, the trace
        // names Load and E_FAIL, and the function returns normally.
        if (result && !first_failure) {
            first_failure = result;
            first_failed = way.name;
        }
    }
    // With no refusal recorded, no way applied, and the control stays as created without an error.
    if (first_failure)
        throw_hresult(*first_failure);
}

com_ptr<IStream> memory_stream(const std::vector<std::uint8_t>& bytes)
{
    com_ptr<IStream> stream;
    throw_if_failed(::CreateStreamOnHGlobal(nullptr, TRUE, stream.put()));
    ULONG written = 0;
    throw_if_failed(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
    // Writing leaves the position behind the last byte; without the rewind a Load would find
    // nothing to read.
    throw_if_failed(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
    return stream;
}

} // namespace orva
