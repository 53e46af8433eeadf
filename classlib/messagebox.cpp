#include "classlib/messagebox.h"

#include "classlib/atlstring.h"

int AtlMessageBox(HWND owner, UINT textId, UINT captionId, UINT type) {
    CString text, caption;
    text.LoadString(textId);
    caption.LoadString(captionId);
    return MessageBoxW(owner, text, caption, type);
}
