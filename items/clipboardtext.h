// Plain text in and out of clipboard and drop data, for the text kinds.
//
// Text is read as CF_UNICODETEXT when the data offers it, so that every
// character arrives; only data without it is read as CF_TEXT, in the
// thread's ANSI code page. Copy places both formats: CF_UNICODETEXT with
// the whole text, CF_TEXT for programs that read nothing else.
#pragma once

#include <windows.h>
#include <objidl.h>

#include "classlib/atlstring.h"

// The data's text, up to its first NUL and never past the end of its
// memory block; the data object's failure to deliver CF_TEXT when it has
// neither format, DV_E_TYMED when it hands out anything but global memory.
HRESULT ReadDataText(IDataObject* data, CString& text);

// Replaces the clipboard's content with the text, the active window owning
// the clipboard. Nothing happens when the clipboard cannot be opened; a
// format whose memory cannot be had is left out.
void CopyTextToClipboard(const CString& text);
