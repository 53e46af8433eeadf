#include "classlib/comptr.h"

#include <gtest/gtest.h>

#include "tests/classlib/fakeobject.h"

TEST(CComPtr, HoldsOneReferenceThroughCopiesAndMoves) {
    CFakeObject object;
    {
        CComPtr<IDispatch> a(&object);
        EXPECT_EQ(2u, object.refs);
        CComPtr<IDispatch> b = a;
        EXPECT_EQ(3u, object.refs);
        CComPtr<IDispatch> c = std::move(b);
        EXPECT_EQ(3u, object.refs);
        EXPECT_FALSE(b);
        a = nullptr;
        EXPECT_EQ(2u, object.refs);
        c = c;  // self-assignment keeps the reference
        EXPECT_EQ(2u, object.refs);
    }
    EXPECT_EQ(1u, object.refs);
}

TEST(CComPtr, AttachDetachAndCopyTo) {
    CFakeObject object;
    CComPtr<IDispatch> p;
    object.AddRef();
    p.Attach(&object);  // takes over that reference
    EXPECT_EQ(2u, object.refs);
    IDispatch* out = nullptr;
    EXPECT_EQ(S_OK, p.CopyTo(&out));
    EXPECT_EQ(3u, object.refs);
    out->Release();
    EXPECT_EQ(E_POINTER, p.CopyTo(nullptr));
    IDispatch* raw = p.Detach();
    EXPECT_EQ(2u, object.refs);
    EXPECT_FALSE(p);
    raw->Release();
}

TEST(CComPtr, AddressReleasesWhatItHeld) {
    CFakeObject object;
    CComPtr<IDispatch> p(&object);
    IDispatch** slot = &p;  // as for an out argument
    EXPECT_EQ(nullptr, *slot);
    EXPECT_EQ(1u, object.refs);
}

TEST(CComQIPtr, QueriesAndStaysEmptyWhenRefused) {
    CFakeObject object;
    {
        CComQIPtr<IDispatch> found(static_cast<IUnknown*>(&object));
        EXPECT_EQ(static_cast<IDispatch*>(&object), found.p);
        EXPECT_EQ(2u, object.refs);
    }
    object.answerDispatch = false;
    CComQIPtr<IDispatch> refused(static_cast<IUnknown*>(&object));
    EXPECT_FALSE(refused);
    EXPECT_EQ(1u, object.refs);
    CComQIPtr<IDispatch> none(static_cast<IUnknown*>(nullptr));
    EXPECT_FALSE(none);
}

TEST(CComQIPtr, IUnknownGivesTheIdentity) {
    CFakeObject object;
    CComQIPtr<IUnknown> identity(static_cast<IDispatch*>(&object));
    EXPECT_EQ(static_cast<IUnknown*>(&object), identity.p);
    EXPECT_EQ(1u, object.queries);
    CComPtr<IDispatch> p(&object);
    EXPECT_TRUE(p.IsEqualObject(identity));
    CFakeObject other;
    EXPECT_FALSE(p.IsEqualObject(&other));
}
