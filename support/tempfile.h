// Names for the module's temporary files.
#pragma once

#include "classlib/atlstring.h"

// A full path in the temporary folder: "Dro", a number the system picks as
// unique, a dot and `extension` (given without the dot, as "bmp"). The name
// is reserved and released again, so no file of that name is left; the
// caller creates the file. Empty when the temporary folder cannot be read
// or no unique name can be made.
CString MakeTempFileName(PCWSTR extension);
