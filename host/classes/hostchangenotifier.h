// CHostChangeNotifier: the change count and the change sink of one host
// object (PanelHelper, ContentItemHelper), as IHostPanelState and
// IHostContentItemState serve them. Every change counts; the sink, while
// one is set, hears it with the identity of the object that changed.
#pragma once

#include <windows.h>

#include "classlib/comptr.h"
#include "host/hoststate.h"

class CHostChangeNotifier {
public:
    // object: any interface of the changed object; the sink hears its
    // IUnknown identity, which is the outer object's when aggregated.
    void Changed(IUnknown* object, ULONG what) noexcept;

    HRESULT GetChangeCount(ULONG* count) const noexcept;
    // Holds the sink until it is replaced or set to NULL.
    HRESULT SetChangeSink(IHostChangeSink* sink) noexcept;

private:
    ULONG m_changes = 0;
    CComPtr<IHostChangeSink> m_spSink;
};
