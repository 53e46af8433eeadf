// IViewObjectEx, with IViewObject2 and IViewObject, for a control class T
// built on CComControlBase: Draw hands the device context and the bounds to
// T's OnDrawAdvanced; the extent is IOleObject's; a hit is any point inside
// the bounds.
#pragma once

#include <windows.h>
#include <ocidl.h>

template <class T>
class IViewObjectExImpl : public IViewObjectEx {
public:
    // *** IViewObject methods ***
    STDMETHOD(Draw)(DWORD aspect, LONG index, void* /*aspectInfo*/, DVTARGETDEVICE* target, HDC targetInfo,
                    HDC dc, LPCRECTL bounds, LPCRECTL metafileBounds,
                    BOOL(STDMETHODCALLTYPE* /*continueDrawing*/)(ULONG_PTR), ULONG_PTR /*continueArg*/) override {
        return Self()->IViewObject_Draw(aspect, index, target, targetInfo, dc, bounds, metafileBounds);
    }
    STDMETHOD(GetColorSet)(DWORD /*aspect*/, LONG /*index*/, void* /*aspectInfo*/, DVTARGETDEVICE* /*target*/,
                           HDC /*targetInfo*/, LOGPALETTE** colors) override {
        if (colors) *colors = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(Freeze)(DWORD /*aspect*/, LONG /*index*/, void* /*aspectInfo*/, DWORD* freeze) override {
        if (freeze) *freeze = 0;
        return E_NOTIMPL;
    }
    STDMETHOD(Unfreeze)(DWORD /*freeze*/) override { return E_NOTIMPL; }
    STDMETHOD(SetAdvise)(DWORD aspects, DWORD flags, IAdviseSink* sink) override {
        return Self()->IViewObject_SetAdvise(aspects, flags, sink);
    }
    STDMETHOD(GetAdvise)(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override {
        return Self()->IViewObject_GetAdvise(aspects, flags, sink);
    }

    // *** IViewObject2 methods ***
    STDMETHOD(GetExtent)(DWORD aspect, LONG /*index*/, DVTARGETDEVICE* /*target*/, LPSIZEL size) override {
        return Self()->IOleObject_GetExtent(aspect, size);
    }

    // *** IViewObjectEx methods ***
    STDMETHOD(GetRect)(DWORD /*aspect*/, LPRECTL /*rect*/) override { return E_NOTIMPL; }
    STDMETHOD(GetViewStatus)(DWORD* status) override {
        if (!status) return E_POINTER;
        *status = Self()->m_dwViewStatus;
        return S_OK;
    }
    STDMETHOD(QueryHitPoint)(DWORD aspect, LPCRECT bounds, POINT point, LONG /*closeHint*/, DWORD* hit) override {
        if (!bounds || !hit) return E_POINTER;
        if (aspect != DVASPECT_CONTENT) return E_FAIL;
        *hit = ::PtInRect(bounds, point) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
        return S_OK;
    }
    STDMETHOD(QueryHitRect)(DWORD aspect, LPCRECT bounds, LPCRECT rect, LONG /*closeHint*/, DWORD* hit) override {
        if (!bounds || !rect || !hit) return E_POINTER;
        if (aspect != DVASPECT_CONTENT) return E_FAIL;
        RECT overlap;
        *hit = ::IntersectRect(&overlap, bounds, rect) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
        return S_OK;
    }
    STDMETHOD(GetNaturalExtent)(DWORD /*aspect*/, LONG /*index*/, DVTARGETDEVICE* /*target*/, HDC /*targetInfo*/,
                                DVEXTENTINFO* /*info*/, LPSIZEL /*size*/) override {
        return E_NOTIMPL;
    }

private:
    T* Self() noexcept { return static_cast<T*>(this); }
};
