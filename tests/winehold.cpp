// Keeps a window open in the test prefix for as long as the test run lasts,
// so that Wine's desktop process stays up and each test program starts in a
// tenth of a second instead of more than one. The test script ends it.
//
// "winehold --ready" instead waits until the holder's window is up and
// brings up the COM service, then exits: the test script runs it before the
// tests, so that no system process of Wine is first started by a test
// program and inherits that test's output pipe (ctest would then wait for
// the pipe to close until the test's time-out).
#include <windows.h>
#include <objbase.h>

namespace {

const wchar_t kTitle[] = L"Dromlet test holder";

int Hold() {
    HWND window =
        CreateWindowExW(0, L"STATIC", kTitle, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (!window) return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}

int WaitUntilReady() {
    for (int i = 0; i < 600 && !FindWindowW(L"STATIC", kTitle); ++i) Sleep(50);
    if (!FindWindowW(L"STATIC", kTitle)) return 1;
    if (FAILED(OleInitialize(nullptr))) return 2;
    IRunningObjectTable* table = nullptr;
    HRESULT hr = GetRunningObjectTable(0, &table);
    if (table) table->Release();
    OleUninitialize();
    return SUCCEEDED(hr) ? 0 : 3;
}

}  // namespace

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR commandLine, int /*show*/) {
    return lstrcmpA(commandLine, "--ready") == 0 ? WaitUntilReady() : Hold();
}
