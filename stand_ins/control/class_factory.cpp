/*
 * Hands out new connection controls through COM's class factory protocol, from one static object
 * whose reference counts are constants. Creation reads the misbehaviour modes first, so a mode can
 * block the caller before any control exists.
 */
#include "stand_ins/control/class_factory.h"

#include "platform/basics/com_ptr.h"
#include "platform/basics/error.h"
#include "stand_ins/control/connection_control.h"
#include "stand_ins/control/misbehaviour.h"
#include "stand_ins/control/module.h"

namespace orva::stand_in {

HRESULT class_factory::QueryInterface(REFIID iid, void** out) noexcept
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
        *out = static_cast<IClassFactory*>(this);
        // No AddRef is needed, since the static instance is not freed by Release.
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT class_factory::CreateInstance(IUnknown* outer, REFIID iid, void** out) noexcept
try {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if (misbehaviour_from_environment().create_never_returns)
        block_for_good(L"CreateInstance");
    const auto control = connection_control::create();
    // QueryInterface takes the caller's reference and the local pointer then drops the creating
    // one, so an unsupported iid destroys the new control here.
    return control->QueryInterface(iid, out);
} catch (...) {
    return hresult_from_caught_exception(); // an unknown mode: E_INVALIDARG
}

HRESULT class_factory::LockServer(BOOL lock) noexcept
{
    if (lock)
        module::add_lock();
    else
        module::remove_lock();
    return S_OK;
}

class_factory& the_class_factory() noexcept
{
    static class_factory factory;
    return factory;
}

} // namespace orva::stand_in
