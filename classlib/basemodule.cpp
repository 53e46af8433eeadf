#include "classlib/basemodule.h"

// The linker's symbol for the start of this image, which is its HINSTANCE.
extern "C" IMAGE_DOS_HEADER __ImageBase;

CAtlBaseModule AtlBaseModule;

HINSTANCE CAtlBaseModule::GetModuleInstance() const noexcept {
    return reinterpret_cast<HINSTANCE>(&__ImageBase);
}

HINSTANCE CAtlBaseModule::GetResourceInstance() const noexcept {
    return m_hInstResource ? m_hInstResource : GetModuleInstance();
}

HINSTANCE CAtlBaseModule::SetResourceInstance(HINSTANCE instance) noexcept {
    HINSTANCE previous = GetResourceInstance();
    m_hInstResource = instance;
    return previous;
}
