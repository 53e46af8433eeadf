#include "support/resourcestring.h"

CString LoadResourceString(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}
