// Where the test programs find what the build made.
#pragma once

#include <string>

// Full Windows path of the built Dromlet.dll, from the DROMLET_DLL
// variable that CTest sets; empty when it is not set.
std::wstring BuiltDllPath();
