// What the class library knows of the image it is linked into: its instance
// handle, and the instance whose resources it loads (strings, icons,
// dialogs). Both start as this image itself, so code linked into a test
// program finds the resources linked into that program.
#pragma once

#include <windows.h>

class CAtlBaseModule {
public:
    HINSTANCE GetModuleInstance() const noexcept;
    HINSTANCE GetResourceInstance() const noexcept;
    // Answers the previous resource instance; NULL goes back to this image.
    HINSTANCE SetResourceInstance(HINSTANCE instance) noexcept;

private:
    HINSTANCE m_hInstResource = nullptr;
};

extern CAtlBaseModule AtlBaseModule;
