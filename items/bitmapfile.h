// The bitmap file format (.bmp): a BITMAPFILEHEADER and then a packed DIB,
// the form that OleLoadPicturePath and every picture program read.
#pragma once

#include <windows.h>
#include <objidl.h>

// Writes the bitmap into stream as a whole bitmap file: the file header and
// the packed DIB that BitmapToDib makes of it (packeddib.h). written: the
// byte count that went into the stream. E_FAIL when the bitmap cannot be
// read, E_OUTOFMEMORY, or the stream's failure.
HRESULT WriteBitmapFile(HBITMAP bitmap, IStream* stream, ULONG* written);

// S_OK when the file at path is one whole bitmap file of the forms that
// ReadPackedDib takes, with its pixel rows where its header says; a file
// from elsewhere is checked this way before a picture loader reads it.
// HRESULT_FROM_WIN32(ERROR_INVALID_DATA) for anything else, or the
// failure to read the file.
HRESULT CheckBitmapFile(PCWSTR path);
