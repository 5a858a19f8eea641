// The control's persisted state: the 16 bytes a form's design hands over, kept and written
// back unchanged. This stand-in has no use for them.
#include "connection/sim_connect_description.h"
#include "stand_ins/control/connection_control.h"

#include <algorithm>

namespace orva::stand_in {

// The control asked for its site first (OLEMISC_SETCLIENTSITEFIRST) so that it can read the
// container's ambience while it loads.
void connection_control::check_ambience_while_loading() const
{
    if (!modes_.strict_site)
        return;
    if (!client_site_)
        fail_hard(L"strict site: loaded before it was given its site, although it asked for the site first");
    insist(check_ambience_when_loading(*client_site_.get()), L"while loading");
}

HRESULT connection_control::GetClassID(CLSID* id) noexcept
{
    if (!id)
        return E_POINTER;
    *id = sim_connect::class_id;
    return S_OK;
}

HRESULT connection_control::Load(IStream* stream) noexcept
try {
    if (!stream)
        return E_POINTER;
    const call_rules::call running(rules_);
    if (modes_.load_never_returns)
        block_for_good(L"Load");
    check_ambience_while_loading();
    if (modes_.rejects_state)
        return E_FAIL;
    std::array<std::uint8_t, 16> loaded{};
    ULONG read = 0;
    const HRESULT hr = stream->Read(loaded.data(), static_cast<ULONG>(loaded.size()), &read);
    if (FAILED(hr))
        return hr;
    if (read != loaded.size())
        return STG_E_READFAULT;
    persisted_ = loaded;
    return S_OK;
} catch (...) {
    return hresult_from_caught_exception();
}

HRESULT connection_control::Save(IStream* stream, BOOL) noexcept
{
    if (!stream)
        return E_POINTER;
    ULONG written = 0;
    const HRESULT hr = stream->Write(persisted_.data(), static_cast<ULONG>(persisted_.size()), &written);
    if (FAILED(hr))
        return hr;
    return written == persisted_.size() ? S_OK : STG_E_WRITEFAULT;
}

HRESULT connection_control::GetSizeMax(ULARGE_INTEGER* size) noexcept
{
    if (!size)
        return E_POINTER;
    size->QuadPart = persisted_.size();
    return S_OK;
}

HRESULT connection_control::InitNew() noexcept
try {
    const call_rules::call running(rules_);
    check_ambience_while_loading();
    std::copy(sim_connect::persisted_state.begin(), sim_connect::persisted_state.end(), persisted_.begin());
    return S_OK;
} catch (...) {
    return hresult_from_caught_exception();
}

} // namespace orva::stand_in
