#include "tests/host/hosttest.h"

HRESULT HostTest::HostCanUnloadNow() {
    HMODULE host = GetModuleHandleW(L"SidebarHost.dll");
    if (!host) return S_OK;  // not loaded: nothing of it can live
    auto canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(host, "DllCanUnloadNow")));
    return canUnload ? canUnload() : E_UNEXPECTED;
}

CComPtr<IPersist> CTestItem::Make() {
    CComObject<CTestItem>* item = nullptr;
    if (FAILED(CComObject<CTestItem>::CreateInstance(&item))) return nullptr;
    return CComPtr<IPersist>(item);
}

CComPtr<IHostChangeSink> CTestSink::Make(CTestSink** sink) {
    CComObject<CTestSink>* object = nullptr;
    if (FAILED(CComObject<CTestSink>::CreateInstance(&object))) return nullptr;
    *sink = object;
    return CComPtr<IHostChangeSink>(object);
}
