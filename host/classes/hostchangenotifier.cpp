#include "host/classes/hostchangenotifier.h"

#include <utility>

void CHostChangeNotifier::Changed(IUnknown* object, ULONG what) noexcept {
    ++m_changes;
    CComPtr<IHostChangeSink> sink = m_spSink;  // may be replaced from inside
    if (!sink) return;
    CComPtr<IUnknown> identity;
    if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) return;
    sink->OnHostChange(identity, what);
}

HRESULT CHostChangeNotifier::GetChangeCount(ULONG* count) const noexcept {
    if (!count) return E_POINTER;
    *count = m_changes;
    return S_OK;
}

HRESULT CHostChangeNotifier::SetChangeSink(IHostChangeSink* sink) noexcept {
    CComPtr<IHostChangeSink> previous = std::move(m_spSink);  // released after the new one is held
    m_spSink = sink;
    return S_OK;
}
