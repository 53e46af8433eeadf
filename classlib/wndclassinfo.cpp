#include "classlib/wndclassinfo.h"

#include <cwchar>
#include <mutex>

#include "classlib/basemodule.h"

namespace {

// Guards every registration, and the classes registered by this image.
std::mutex g_lock;
CWndClassInfo* g_registered = nullptr;

}  // namespace

CWndClassInfo::CWndClassInfo(LPCWSTR className, UINT style, int background, LPCWSTR superclassOf) noexcept
    : m_className(className), m_style(style), m_background(background), m_superclassOf(superclassOf) {
    if (!m_className) {
        swprintf(m_generatedName, sizeof(m_generatedName) / sizeof(m_generatedName[0]), L"ClassLib:%p",
                 static_cast<void*>(this));
        m_className = m_generatedName;
    }
}

ATOM CWndClassInfo::Register(WNDPROC windowProc, WNDPROC* superProc) noexcept {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!m_atom) {
        HINSTANCE instance = AtlBaseModule.GetModuleInstance();
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        WNDPROC classProc = ::DefWindowProcW;
        if (m_superclassOf) {
            // The class may be the system's or one of another module's
            // (RichEdit20W once its DLL is loaded).
            if (!::GetClassInfoExW(instance, m_superclassOf, &wc) &&
                !::GetClassInfoExW(nullptr, m_superclassOf, &wc))
                return 0;
            classProc = wc.lpfnWndProc;
            wc.cbSize = sizeof(wc);
            wc.style &= ~CS_GLOBALCLASS;
        } else {
            wc.style = m_style;
            wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
            wc.hbrBackground = m_background < 0 ? nullptr : reinterpret_cast<HBRUSH>(
                                                                 static_cast<INT_PTR>(m_background + 1));
        }
        wc.lpfnWndProc = windowProc;
        wc.hInstance = instance;
        wc.lpszClassName = m_className;
        wc.lpszMenuName = nullptr;
        m_atom = ::RegisterClassExW(&wc);
        if (!m_atom) return 0;
        m_superProc = classProc;
        m_nextRegistered = g_registered;
        g_registered = this;
    }
    *superProc = m_superProc;
    return m_atom;
}

void CWndClassInfo::UnregisterAll() noexcept {
    std::lock_guard<std::mutex> hold(g_lock);
    for (CWndClassInfo* info = g_registered; info; info = info->m_nextRegistered) {
        ::UnregisterClassW(MAKEINTATOM(info->m_atom), AtlBaseModule.GetModuleInstance());
        info->m_atom = 0;
    }
    g_registered = nullptr;
}
