// COM maps: the ordered table of the interfaces a class answers.
//
//   BEGIN_COM_MAP(CItem)
//       COM_INTERFACE_ENTRY(IContentItemCallbacks)   // first: the identity
//       COM_INTERFACE_ENTRY(ISharedItem)
//       COM_INTERFACE_ENTRY_IID(IID_IOther, ISharedItem)
//       COM_INTERFACE_ENTRY2(IOleWindow, IOleInPlaceObject)  // x inherited twice
//       COM_INTERFACE_ENTRY_AUTOAGGREGATE_BLIND(CLSID_Helper, m_spHelperInner)
//   END_COM_MAP()
//
// Queries walk the table in order. A query for IUnknown answers the first
// entry, which must be a plain interface entry: that pointer is the object's
// identity (GetUnknown), whichever base class comes first. A blind entry
// takes every IID that reaches it and ends the walk with its answer, so it
// stands last.
//
// The map also gives the class an IUnknown that only counts references and
// never destroys. CComObject (comobject.h) overrides it with the one that
// destroys; while the object is torn down (FinalRelease, the class's own
// destructor, its members' destructors) calls land on the counting one and
// cannot start a second destruction. An aggregate that AddRefs its outer
// before releasing a cached outer pointer does exactly that.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "classlib/comptr.h"

struct CComMapEntry {
    // The IID this entry answers; NULL for a blind entry that takes every IID.
    const IID* piid;
    // A plain entry: the interface pointer of the object, without a reference.
    void* (*pfnInterface)(void* object);
    // Any other entry: answers the query itself, with a reference.
    HRESULT (*pfnQuery)(void* object, REFIID iid, void** out);
};

// Walks a map; `object` is the map's class, as void*.
HRESULT AtlInternalQueryInterface(void* object, const CComMapEntry* entries, REFIID iid, void** out) noexcept;

// Blind aggregation: makes `clsid` with `outer` as its outer object on the
// first call (in process, asking for its IUnknown, kept in `inner`) and hands
// the query to it. A failed creation fails this query only; the next one
// tries again.
HRESULT AtlAutoAggregate(IUnknown* outer, REFCLSID clsid, CComPtr<IUnknown>& inner, REFIID iid,
                         void** out) noexcept;

namespace atl_detail {
template <class T, class I>
void* InterfaceOf(void* object) noexcept {
    return static_cast<I*>(static_cast<T*>(object));
}
template <class T, class I, class Via>
void* InterfaceOfVia(void* object) noexcept {
    return static_cast<I*>(static_cast<Via*>(static_cast<T*>(object)));
}
}  // namespace atl_detail

#define BEGIN_COM_MAP(x)                                                                      \
public:                                                                                       \
    using ComMapClass = x;                                                                    \
    STDMETHOD_(ULONG, AddRef)() override { return InternalAddRef(); }                         \
    STDMETHOD_(ULONG, Release)() override { return InternalRelease(); }                       \
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {                              \
        return InternalQueryInterface(iid, out);                                              \
    }                                                                                         \
    HRESULT InternalQueryInterface(REFIID iid, void** out) noexcept {                         \
        return AtlInternalQueryInterface(static_cast<ComMapClass*>(this), GetComMap(), iid, out); \
    }                                                                                         \
    IUnknown* GetUnknown() noexcept {                                                         \
        return static_cast<IUnknown*>(GetComMap()->pfnInterface(static_cast<ComMapClass*>(this))); \
    }                                                                                         \
    static const CComMapEntry* GetComMap() noexcept {                                         \
        static const CComMapEntry entries[] = {

// The interface x under its own IID.
#define COM_INTERFACE_ENTRY(x) {&__uuidof(x), &atl_detail::InterfaceOf<ComMapClass, x>, nullptr},

// Interface x reached through its derived interface x2, for an x that the
// class inherits more than once (IOleWindow of a control).
#define COM_INTERFACE_ENTRY2(x, x2) {&__uuidof(x), &atl_detail::InterfaceOfVia<ComMapClass, x, x2>, nullptr},

// The pointer of interface x under another IID.
#define COM_INTERFACE_ENTRY_IID(iid, x) {&(iid), &atl_detail::InterfaceOf<ComMapClass, x>, nullptr},

// Every IID that reaches it, to an aggregate of clsid made on first need;
// punk is the CComPtr<IUnknown> member that keeps its inner IUnknown.
#define COM_INTERFACE_ENTRY_AUTOAGGREGATE_BLIND(clsid, punk)                                  \
    {nullptr, nullptr, [](void* object, REFIID iid, void** out) noexcept -> HRESULT {         \
         ComMapClass* self = static_cast<ComMapClass*>(object);                               \
         return AtlAutoAggregate(self->GetUnknown(), clsid, self->punk, iid, out);            \
     }},

#define END_COM_MAP()                 \
    {nullptr, nullptr, nullptr}};     \
    return entries;                   \
    }
