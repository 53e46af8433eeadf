// waitwindow.exe TITLE [SECONDS]: waits until a visible dialog (class
// #32770) with this caption exists on Wine's desktop, for a script that
// must act while another program shows it (the demo's picture of the
// "Share Item" dialog). Exit code 0 once it is there, 1 when it did not
// come within the seconds (10 unless told), 2 for a wrong command line.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2 || argc > 3) return 2;
    const int seconds = argc == 3 ? _wtoi(argv[2]) : 10;
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds > 0 ? seconds : 10) * 1000;
    do {
        HWND dialog = FindWindowW(L"#32770", argv[1]);
        if (dialog && IsWindowVisible(dialog)) return 0;
        Sleep(50);
    } while (static_cast<LONG>(deadline - GetTickCount()) > 0);
    return 1;
}
