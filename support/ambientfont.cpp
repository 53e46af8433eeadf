#include "support/ambientfont.h"

#include <olectl.h>

#include "classlib/comptr.h"
#include "classlib/comvariant.h"

HFONT GetAmbientFontHandle(IDispatch* ambient) {
    if (!ambient) return nullptr;

    CComVariant value;
    DISPPARAMS noArguments = {};
    HRESULT hr = ambient->Invoke(DISPID_AMBIENT_FONT, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                 &noArguments, &value, nullptr, nullptr);
    if (FAILED(hr)) return nullptr;

    IUnknown* object = nullptr;
    if (value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) object = value.punkVal;
    CComQIPtr<IFont> font(object);
    if (!font) return nullptr;

    HFONT handle = nullptr;
    if (FAILED(font->get_hFont(&handle))) return nullptr;
    return handle;
}
