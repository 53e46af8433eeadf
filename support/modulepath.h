// The full file name of a loaded module.
#pragma once

#include "classlib/atlstring.h"

// Empty when the name cannot be read.
CString GetModulePath(HMODULE module);
