// CWndClassInfo: the window class of a CWindowImpl class, registered the
// first time a window of it is made. A class declares its own with
//   DECLARE_WND_CLASS(name)                     styles CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, window background
//   DECLARE_WND_CLASS_EX(name, style, bkgnd)    bkgnd a COLOR_ index, or -1 for none
//   DECLARE_WND_SUPERCLASS(name, origName)      the class of origName with our procedure in front
// A NULL name has one generated, unique in the process. Every class has the
// arrow cursor. The classes are registered for this image's instance.
#pragma once

#include <windows.h>

class CWndClassInfo {
public:
    CWndClassInfo(LPCWSTR className, UINT style, int background, LPCWSTR superclassOf = nullptr) noexcept;
    CWndClassInfo(const CWndClassInfo&) = delete;
    CWndClassInfo& operator=(const CWndClassInfo&) = delete;

    // Registers the class once, with windowProc as its procedure. Answers the
    // class atom (0 when registration failed; the next call tries again) and
    // the procedure that unhandled messages go to: DefWindowProcW, or the
    // superclassed class's own.
    ATOM Register(WNDPROC windowProc, WNDPROC* superProc) noexcept;
    LPCWSTR GetName() const noexcept { return m_className; }

    // Unregisters every class registered so far, for a module that unloads:
    // the system keeps a DLL's classes, with their dangling procedures, after
    // it goes. Windows of the classes must be gone by then.
    static void UnregisterAll() noexcept;

private:
    LPCWSTR m_className;
    UINT m_style;
    int m_background;
    LPCWSTR m_superclassOf;
    ATOM m_atom = 0;
    WNDPROC m_superProc = ::DefWindowProcW;
    CWndClassInfo* m_nextRegistered = nullptr;
    WCHAR m_generatedName[32] = {};
};

#define DECLARE_WND_CLASS_EX(WndClassName, style, bkgnd)        \
    static CWndClassInfo& GetWndClassInfo() {                     \
        static CWndClassInfo wc(WndClassName, style, bkgnd);      \
        return wc;                                                \
    }

#define DECLARE_WND_CLASS(WndClassName) \
    DECLARE_WND_CLASS_EX(WndClassName, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_WINDOW)

#define DECLARE_WND_SUPERCLASS(WndClassName, OrigWndClassName) \
    static CWndClassInfo& GetWndClassInfo() {                    \
        static CWndClassInfo wc(WndClassName, 0, -1, OrigWndClassName); \
        return wc;                                               \
    }
