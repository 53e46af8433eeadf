#include "support/modulepath.h"

CString GetModulePath(HMODULE module) {
    // A path can be longer than MAX_PATH: grow until the name fits.
    CString path;
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        DWORD length = GetModuleFileNameW(module, path.GetBuffer(static_cast<int>(size)), size);
        if (length < size) {
            path.ReleaseBuffer(static_cast<int>(length));
            return path;
        }
    }
    path.Empty();
    return path;
}
