#include "module/hostregistration.h"

#include <objbase.h>

#include "classlib/atlexception.h"
#include "classlib/atlstring.h"
#include "classlib/basemodule.h"
#include "classlib/combstr.h"
#include "classlib/comptr.h"
#include "classlib/comvariant.h"
#include "module/dromletinterfaces.h"
#include "resources/resource.h"
#include "support/fileversioninfo.h"
#include "support/modulepath.h"

namespace {

// Each element is set in place: copying a VARIANT would turn a NULL BSTR
// into an empty one.
HRESULT FillValues(SAFEARRAY* array, const PCWSTR* texts, LONG count) {
    VARIANT* elements = nullptr;
    HRESULT hr = SafeArrayAccessData(array, reinterpret_cast<void**>(&elements));
    if (FAILED(hr)) return hr;
    for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
        V_VT(&elements[i]) = VT_BSTR;
        V_BSTR(&elements[i]) = texts[i] ? SysAllocString(texts[i]) : nullptr;
        if (texts[i] && !V_BSTR(&elements[i])) hr = E_OUTOFMEMORY;
    }
    SafeArrayUnaccessData(array);
    return hr;
}

HRESULT RegisterPlugin(IComponentRegistration* registration, BSTR clsid) {
    const CString path = GetModulePath(AtlBaseModule.GetModuleInstance());
    CFileVersionInfo version;
    HRESULT hr = version.Load(path);
    if (FAILED(hr)) return hr;

    CComVariant values;
    hr = MakeHostRegistrationValues(path, version.GetString(L"FileDescription"), version.GetString(L"Comments"),
                                    &values);
    if (FAILED(hr)) return hr;
    hr = registration->RegisterComponent(clsid, values);  // the host copies what it keeps
    if (FAILED(hr)) return hr;

    CComPtr<IUnknown> spObject;
    hr = registration->GetRegistration(CComBSTR(DISPLAY_PLUGIN_REGISTRATION), &spObject);
    if (FAILED(hr)) return hr;
    if (!spObject) return E_UNEXPECTED;
    // The host hands out the display plug-in registration without an IID of
    // its own: the object is that interface.
    auto* display = static_cast<IDisplayPluginRegistration*>(static_cast<IUnknown*>(spObject));
    hr = display->Register(clsid, -1);
    if (FAILED(hr)) return hr;
    return registration->Finish();
}

}  // namespace

HRESULT MakeHostRegistrationValues(PCWSTR modulePath, PCWSTR title, PCWSTR description, VARIANT* values) {
    if (!values || !modulePath) return E_POINTER;
    VariantInit(values);
    try {
        CString icon(modulePath);
        CString index;
        index.FormatMessage(L",%1!u!", static_cast<unsigned int>(IDI_PLUGIN));
        icon += index;
        const PCWSTR texts[] = {L"Title", title, L"Description", description, L"Icon", icon.GetString()};

        SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, ARRAYSIZE(texts));
        if (!array) return E_OUTOFMEMORY;
        CComVariant made;  // frees the array and what is in it on a failure
        V_VT(&made) = VT_ARRAY | VT_VARIANT;
        V_ARRAY(&made) = array;
        HRESULT hr = FillValues(array, texts, ARRAYSIZE(texts));
        if (FAILED(hr)) return hr;
        return made.Detach(values);
    } catch (const CAtlException& e) {
        return e.m_hr;
    }
}

HRESULT RegisterWithHost(bool registering) {
    wchar_t text[39];
    if (StringFromGUID2(CLSID_Dromlet, text, ARRAYSIZE(text)) != ARRAYSIZE(text)) return E_UNEXPECTED;
    CComBSTR clsid(text);
    if (!clsid) return E_OUTOFMEMORY;

    CComPtr<IComponentRegistration> spRegistration;
    HRESULT hr = CoCreateInstance(CLSID_ComponentRegistration, nullptr, CLSCTX_ALL, IID_IComponentRegistration,
                                  reinterpret_cast<void**>(&spRegistration));
    if (FAILED(hr)) return hr;
    if (!registering) return spRegistration->UnregisterComponent(clsid);
    return RegisterPlugin(spRegistration, clsid);
}
