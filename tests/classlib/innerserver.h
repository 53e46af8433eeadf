// An aggregatable COM class written out by hand, served from the test
// process (CoRegisterClassObject) so that CoCreateInstance finds it as an
// in-process class. Its objects answer IServiceProvider for their outer
// object, and the server records what it was asked.
#pragma once

#include <windows.h>
#include <oleidl.h>
#include <servprov.h>

// {0B3E7F52-9C14-4D8A-B6E0-5A2C71D94E31}
inline constexpr CLSID CLSID_TestInner = {0x0b3e7f52, 0x9c14, 0x4d8a, {0xb6, 0xe0, 0x5a, 0x2c, 0x71, 0xd9, 0x4e, 0x31}};

class CInnerServer : public IClassFactory {
public:
    // What the server saw and did.
    int created = 0;
    int live = 0;
    int requests = 0;
    IUnknown* lastOuter = nullptr;
    // The next `refusals` requests fail with `refusal`.
    int refusals = 0;
    HRESULT refusal = E_ACCESSDENIED;
    // New objects hold their outer's IOleWindow as aggregates may: they
    // release the outer after taking it, and AddRef it again before they
    // let it go at destruction.
    bool cacheOuter = false;

    // Registers as CLSID_TestInner for this apartment, or revokes.
    HRESULT Register();
    void Revoke();

    // *** IUnknown methods *** (a static object: counts nothing)
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    // *** IClassFactory methods ***
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** out) override;
    STDMETHOD(LockServer)(BOOL /*lock*/) override { return S_OK; }

private:
    DWORD m_cookie = 0;
};
