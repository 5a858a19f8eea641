#pragma once
// Makes connection controls. One static instance; it never keeps the DLL loaded except
// through LockServer.
#include <unknwn.h>

namespace orva::stand_in {

// COM interfaces have no virtual destructor by design: an object is deleted only by its own
// Release, never through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class class_factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) noexcept override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override;
};
#pragma GCC diagnostic pop

class_factory& the_class_factory() noexcept;

} // namespace orva::stand_in
