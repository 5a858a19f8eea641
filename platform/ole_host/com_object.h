#pragma once
// A base for our own COM objects: one reference count and one QueryInterface for all the
// interfaces the object derives from. Objects live on the heap and die with their last Release.
#include "platform/basics/com_ptr.h"

#include <windows.h>

#include <tuple>
#include <utility>

namespace orva {

// COM interfaces have no virtual destructor by design; our objects are deleted only by their own
// Release, through the virtual destructor below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename... Interfaces>
class com_object : public Interfaces... {
public:
    com_object(const com_object&) = delete;
    com_object& operator=(const com_object&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override
    {
        if (!out)
            return E_POINTER;
        *out = find_interface(iid);
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return static_cast<ULONG>(::InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() noexcept override
    {
        const LONG left = ::InterlockedDecrement(&refs_);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

protected:
    com_object() noexcept = default;
    virtual ~com_object() = default;

    // Interfaces reached by an IID that is not one of `Interfaces` itself: a base interface
    // (IOleWindow of IOleInPlaceSite) or an outgoing interface served through IDispatch.
    virtual void* find_other_interface(REFIID) noexcept { return nullptr; }

    IUnknown* unknown() noexcept { return static_cast<first_interface*>(this); }

private:
    using first_interface = std::tuple_element_t<0, std::tuple<Interfaces...>>;

    void* find_interface(REFIID iid) noexcept
    {
        if (iid == IID_IUnknown)
            return unknown();
        void* found = nullptr;
        ((found = (!found && iid == __uuidof(Interfaces)) ? static_cast<Interfaces*>(this) : found), ...);
        return found ? found : find_other_interface(iid);
    }

    LONG refs_ = 1;
};
#pragma GCC diagnostic pop

// Creates a COM object of ours; the returned pointer holds its first reference.
template <typename T, typename... Args>
com_ptr<T> make_com(Args&&... args)
{
    return com_ptr<T>::attach(new T(std::forward<Args>(args)...));
}

} // namespace orva
