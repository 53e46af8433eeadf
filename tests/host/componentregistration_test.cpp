// ComponentRegistration as a plug-in's DllRegisterServer drives it: the
// record is written on Finish where the host program finds it, marked as a
// display plug-in, and removed again; bad input is refused and leaves
// nothing behind.
#include "tests/host/hosttest.h"

#include <string>
#include <vector>

#include "classlib/combstr.h"
#include "classlib/comvariant.h"
#include "host/pluginrecord.h"

namespace {

// A CLSID of the tests' own, in the forms a caller may write it.
constexpr wchar_t kClsid[] = L"{3F1A2B4C-5D6E-4F70-8192-A3B4C5D6E7F8}";
constexpr wchar_t kClsidLower[] = L"{3f1a2b4c-5d6e-4f70-8192-a3b4c5d6e7f8}";

// A VT_ARRAY | VT_VARIANT of the given elements, lower bound `lower`.
CComVariant Array(const std::vector<CComVariant>& elements, LONG lower = 0) {
    CComVariant result;
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, lower, static_cast<ULONG>(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i) {
        LONG index = lower + static_cast<LONG>(i);
        SafeArrayPutElement(array, &index, const_cast<CComVariant*>(&elements[i]));
    }
    V_VT(&result) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(&result) = array;
    return result;
}

// The six values of a plug-in's registration.
CComVariant PluginValues() {
    return Array({CComVariant(L"Title"), CComVariant(L"Dromlet"), CComVariant(L"Description"),
                  CComVariant(L"Share text, links, pictures and much more with your chat friends"),
                  CComVariant(L"Icon"), CComVariant(L"C:\\Plugins\\Dromlet.dll,100")});
}

class ComponentRegistration : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        CPluginRecord::Remove(kClsid);
        ASSERT_EQ(S_OK, m_registration.CoCreateInstance(CLSID_ComponentRegistration, nullptr, CLSCTX_ALL));
    }
    void TearDown() override {
        m_registration.Release();
        CPluginRecord::Remove(kClsid);
        EXPECT_EQ(S_OK, HostCanUnloadNow());
        HostTest::TearDown();
    }

    static bool HasRecord() {
        CPluginRecord record;
        return SUCCEEDED(CPluginRecord::Read(kClsid, record));
    }

    CComPtr<IComponentRegistration> m_registration;
};

TEST_F(ComponentRegistration, RegisterGetRegistrationRegisterFinishThenUnregister) {
    ASSERT_EQ(S_OK, m_registration->RegisterComponent(CComBSTR(kClsidLower), PluginValues()));
    CComPtr<IUnknown> object;
    ASSERT_EQ(S_OK, m_registration->GetRegistration(CComBSTR(DISPLAY_PLUGIN_REGISTRATION), &object));
    // Used as the registration interface without a query, as plug-ins do.
    auto* display = static_cast<IDisplayPluginRegistration*>(static_cast<IUnknown*>(object));
    ASSERT_EQ(S_OK, display->Register(CComBSTR(kClsid), -1));
    EXPECT_FALSE(HasRecord());  // nothing is written before Finish
    ASSERT_EQ(S_OK, m_registration->Finish());
    EXPECT_EQ(S_FALSE, m_registration->Finish());  // nothing left to write

    // Under the host's key, named in upper case whatever the caller wrote.
    const std::wstring key = std::wstring(HOST_PLUGINS_KEY) + L"\\" + kClsid;
    wchar_t text[MAX_PATH] = {};
    DWORD bytes = sizeof(text);
    ASSERT_EQ(ERROR_SUCCESS,
              RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"Icon", RRF_RT_REG_SZ, nullptr, text, &bytes));
    EXPECT_STREQ(L"C:\\Plugins\\Dromlet.dll,100", text);
    DWORD display_flag = 0;
    bytes = sizeof(display_flag);
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"DisplayPlugin", RRF_RT_REG_DWORD,
                                          nullptr, &display_flag, &bytes));
    EXPECT_EQ(1u, display_flag);

    std::vector<CPluginRecord> records;
    ASSERT_EQ(S_OK, CPluginRecord::ReadAll(records));
    const CPluginRecord* found = nullptr;
    for (const CPluginRecord& record : records)
        if (record.m_clsid == CString(kClsid)) found = &record;
    ASSERT_NE(nullptr, found);
    EXPECT_STREQ(L"Dromlet", found->m_title);
    EXPECT_STREQ(L"Share text, links, pictures and much more with your chat friends", found->m_description);
    EXPECT_TRUE(found->m_displayPlugin);

    // The registration object outlives the one that made it.
    m_registration.Release();
    EXPECT_EQ(E_INVALIDARG, display->Register(CComBSTR(kClsid), -1));  // finished: nothing collected
    object.Release();

    CComPtr<IComponentRegistration> other;
    ASSERT_EQ(S_OK, other.CoCreateInstance(CLSID_ComponentRegistration, nullptr, CLSCTX_ALL));
    EXPECT_EQ(S_OK, other->UnregisterComponent(CComBSTR(kClsidLower)));
    EXPECT_FALSE(HasRecord());
    EXPECT_EQ(S_FALSE, other->UnregisterComponent(CComBSTR(kClsid)));
}

TEST_F(ComponentRegistration, WithoutRegisterTheRecordIsNoDisplayPluginAndUnfinishedIsDropped) {
    // Values at another lower bound, NULL strings and an unknown name.
    ASSERT_EQ(S_OK, m_registration->RegisterComponent(
                        CComBSTR(kClsid), Array({CComVariant(L"Title"), CComVariant(static_cast<PCWSTR>(nullptr)),
                                                 CComVariant(L"Homepage"), CComVariant(L"http://example.com/")},
                                                5)));
    ASSERT_EQ(S_OK, m_registration->Finish());
    CPluginRecord record;
    ASSERT_EQ(S_OK, CPluginRecord::Read(kClsid, record));
    EXPECT_FALSE(record.m_displayPlugin);
    EXPECT_TRUE(record.m_title.IsEmpty());
    EXPECT_TRUE(record.m_icon.IsEmpty());
    // Every value is kept as given, in order, the ignored name included.
    const std::vector<CString> given = {L"Title", L"", L"Homepage", L"http://example.com/"};
    EXPECT_TRUE(record.m_values == given);

    // A second registration replaces the whole record once it finishes;
    // one released before Finish changes nothing.
    ASSERT_EQ(S_OK, m_registration->RegisterComponent(CComBSTR(kClsid), PluginValues()));
    m_registration.Release();
    ASSERT_EQ(S_OK, CPluginRecord::Read(kClsid, record));
    EXPECT_TRUE(record.m_title.IsEmpty());
}

TEST_F(ComponentRegistration, BadClsidTextsAreRefused) {
    const wchar_t withNul[] = L"{3F1A2B4C-5D6E-4F70-8192-A3B4C5D6E7F8}";
    CComBSTR embedded(38, withNul);
    embedded.m_str[5] = L'\0';
    const CComBSTR texts[] = {
        CComBSTR(),
        CComBSTR(L""),
        CComBSTR(L"3F1A2B4C-5D6E-4F70-8192-A3B4C5D6E7F8"),
        CComBSTR(L"{3F1A2B4C-5D6E-4F70-8192-A3B4C5D6E7F}"),
        CComBSTR(L"{3F1A2B4C-5D6E-4F70-8192-A3B4C5D6E7F8}x"),
        CComBSTR(L"{3F1A2B4CX5D6E-4F70-8192-A3B4C5D6E7F8}"),
        CComBSTR(L"{3F1A2B4C-5D6E-4F70-8192-A3B4C5D6E7G8}"),
        CComBSTR(L"{..\\..\\5D6E-4F70-8192-A3B4C5D6E7F8}"),
        CComBSTR(L"Dromlet.Plugin"),
        embedded,
    };
    CComPtr<IUnknown> object;
    ASSERT_EQ(S_OK, m_registration->GetRegistration(CComBSTR(DISPLAY_PLUGIN_REGISTRATION), &object));
    auto* display = static_cast<IDisplayPluginRegistration*>(static_cast<IUnknown*>(object));
    for (const CComBSTR& text : texts) {
        EXPECT_EQ(E_INVALIDARG, m_registration->RegisterComponent(text, PluginValues()));
        EXPECT_EQ(E_INVALIDARG, m_registration->UnregisterComponent(text));
        EXPECT_EQ(E_INVALIDARG, display->Register(text, -1));
    }
    EXPECT_EQ(S_FALSE, m_registration->Finish());
}

TEST_F(ComponentRegistration, BadValuesAreRefused) {
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {1, 0}};
    CComVariant twoDimensions;
    V_VT(&twoDimensions) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(&twoDimensions) = SafeArrayCreate(VT_VARIANT, 2, bounds);
    CComVariant strings;
    V_VT(&strings) = VT_ARRAY | VT_BSTR;
    V_ARRAY(&strings) = SafeArrayCreateVector(VT_BSTR, 0, 2);
    CComVariant noArray;
    V_VT(&noArray) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(&noArray) = nullptr;
    CComBSTR withNul(L"Dromlet");
    withNul.m_str[3] = L'\0';
    CComVariant nulValue;
    V_VT(&nulValue) = VT_BSTR;
    V_BSTR(&nulValue) = withNul.Copy();

    const CComVariant cases[] = {
        CComVariant(),
        CComVariant(L"Title"),
        strings,
        noArray,
        twoDimensions,
        Array({CComVariant(L"Title")}),                                        // odd count
        Array({CComVariant(L"Title"), CComVariant(L"Dromlet"), CComVariant(L"Icon")}),
        Array({CComVariant(7), CComVariant(L"Dromlet")}),                      // name not a string
        Array({CComVariant(L"Title"), CComVariant(7)}),                        // value not a string
        Array({CComVariant(L""), CComVariant(L"Dromlet")}),                    // empty name
        Array({CComVariant(L"Title"), CComVariant(L"Dromlet"), CComVariant(L"Description"), nulValue}),
    };
    for (const CComVariant& values : cases)
        EXPECT_EQ(E_INVALIDARG, m_registration->RegisterComponent(CComBSTR(kClsid), values));
    EXPECT_EQ(S_FALSE, m_registration->Finish());
    EXPECT_FALSE(HasRecord());
}

TEST_F(ComponentRegistration, BadRegistrationRequestsAreRefused) {
    CComPtr<IUnknown> object;
    EXPECT_EQ(E_INVALIDARG, m_registration->GetRegistration(CComBSTR(L"Sidebar.OtherRegistration"), &object));
    EXPECT_EQ(E_INVALIDARG, m_registration->GetRegistration(CComBSTR(L"sidebar.displaypluginregistration"), &object));
    EXPECT_EQ(E_INVALIDARG, m_registration->GetRegistration(nullptr, &object));
    EXPECT_EQ(nullptr, object.p);
    EXPECT_EQ(E_POINTER, m_registration->GetRegistration(CComBSTR(DISPLAY_PLUGIN_REGISTRATION), nullptr));

    ASSERT_EQ(S_OK, m_registration->GetRegistration(CComBSTR(DISPLAY_PLUGIN_REGISTRATION), &object));
    auto* display = static_cast<IDisplayPluginRegistration*>(static_cast<IUnknown*>(object));
    EXPECT_EQ(E_INVALIDARG, display->Register(CComBSTR(kClsid), -1));  // not collected
    ASSERT_EQ(S_OK, m_registration->RegisterComponent(CComBSTR(kClsid), PluginValues()));
    EXPECT_EQ(E_INVALIDARG, display->Register(CComBSTR(kClsid), 1));
    EXPECT_EQ(S_OK, display->Register(CComBSTR(kClsid), 0));
}

}  // namespace
