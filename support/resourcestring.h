// Texts of the module's string table.
#pragma once

#include "classlib/atlstring.h"

// Entry `id` exactly as it stands, inserts not expanded; empty when the
// table has no such entry.
CString LoadResourceString(UINT id);
