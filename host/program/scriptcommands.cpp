#include "host/program/scriptcommands.h"

#include <cstdio>
#include <cstdlib>

#include "classlib/combstr.h"
#include "classlib/utf8conversion.h"
#include "host/program/hostdataobject.h"
#include "host/program/menurunner.h"
#include "host/program/scripttokens.h"
#include "host/pluginrecord.h"

namespace {

std::string Hex(HRESULT hr) {
    char text[16];
    snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// "ok" for S_OK, "ok S_FALSE" for S_FALSE, "error 0x..." for a failure.
std::string Result(HRESULT hr, const std::string& what = std::string()) {
    if (FAILED(hr)) return "error " + Hex(hr) + (what.empty() ? "" : " " + what);
    std::string out = hr == S_OK ? "ok" : "ok S_FALSE";
    return what.empty() ? out : out + " " + what;
}

// The text on one answer line: backslashes and line breaks escaped, and
// bars too where they separate fields.
std::string Escape(const std::wstring& text, bool bars = true) {
    std::string out;
    for (char c : Utf8FromWide(text)) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '|': out += bars ? "\\|" : "|"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

const char kHelp[] =
    "ok commands: list, item I, count, title, about, bounds I, metrics, registration, paste-text TEXT, paste-url URL, paste-file PATH, "
    "paste-picture BMP, drop-file PATH, answer-share NAME, answer-share-cancel, answer-message BUTTON, "
    "answer-save PATH, last-answer, pending-answers, menu I|panel LABEL, menu-entries I|panel, "
    "invoke I|panel OFFSET, open I, select I, details I, save I PATH, remove I, remove-all, "
    "wait-count N [SECONDS], wait-status I TEXT [SECONDS], wait-item TEXT [SECONDS], wait-answers [SECONDS], "
    "resize W H, notify CODE, screenshot PATH, quit";

struct PrintContext {
    HWND frame;
    HDC dc;
};

BOOL CALLBACK PrintChild(HWND child, LPARAM param) {
    auto* c = reinterpret_cast<PrintContext*>(param);
    for (HWND w = child; w && w != c->frame; w = GetParent(w))
        if (!IsWindowVisible(w)) return TRUE;
    POINT origin = {0, 0};
    MapWindowPoints(child, c->frame, &origin, 1);
    RECT rect;
    GetClientRect(child, &rect);
    const int saved = SaveDC(c->dc);
    SetViewportOrgEx(c->dc, origin.x, origin.y, nullptr);
    IntersectClipRect(c->dc, 0, 0, rect.right, rect.bottom);
    SendMessageW(child, WM_ERASEBKGND, reinterpret_cast<WPARAM>(c->dc), 0);
    SendMessageW(child, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(c->dc), PRF_CLIENT);
    RestoreDC(c->dc, saved);
    return TRUE;
}

}  // namespace

std::string CScriptCommands::ItemLine(const CHostItemText& text) {
    return Escape(text.heading) + " | " + Escape(text.subtitle) + " | " + Escape(text.status);
}

bool CScriptCommands::IsImmediate(const Words& words) {
    return !words.empty() && words[0].compare(0, 7, "answer-") == 0;
}

void CScriptCommands::OnScriptEnd() {
    if (m_quitAtEnd) m_quit();
}

std::string CScriptCommands::Execute(const Words& words) {
    try {
        return Run(words);
    } catch (...) {
        return "error out of memory";
    }
}

int CScriptCommands::ItemIndex(const std::string& word, std::string* error) const {
    char* end = nullptr;
    const long index = strtol(word.c_str(), &end, 10);
    const int count = m_frame.Host().GetItemCount();
    if (word.empty() || *end || index < 0 || index >= count) {
        *error = "error no item " + word + " (the panel lists " + std::to_string(count) + ")";
        return -1;
    }
    return static_cast<int>(index);
}

std::string CScriptCommands::Paste(IDataObject* data) {
    // The data goes on the real clipboard; flushing leaves it there as
    // clipboard formats that any reader sees.
    HRESULT hr = OleSetClipboard(data);
    if (FAILED(hr)) return Result(hr, "OleSetClipboard");
    hr = OleFlushClipboard();
    if (FAILED(hr)) return Result(hr, "OleFlushClipboard");
    CComPtr<IContextMenu> spMenu;
    hr = m_frame.Host().GetPanelMenu(&spMenu);
    if (FAILED(hr)) return Result(hr, "the plug-in has no panel menu");
    UINT offset = 0;
    hr = CMenuRunner::FindOffset(spMenu, L"Paste", &offset);
    if (FAILED(hr)) return Result(hr, "the panel menu has no Paste");
    return Result(CMenuRunner::Invoke(spMenu, m_frame.Panel(), offset));
}

std::string CScriptCommands::DropFile(const std::wstring& path) {
    IDropTarget* target = m_frame.Panel().GetDropTarget();
    if (!target) return "error the plug-in takes no drops";
    CComPtr<IDataObject> spData;
    HRESULT hr = CHostDataObject::CreateFileDrop(path, &spData);
    if (FAILED(hr)) return Result(hr);
    const POINT point = m_frame.Panel().ScreenPointOf(-1);
    const POINTL at = {point.x, point.y};
    // The calls OLE's drag loop makes for a drag that ends over the panel.
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    hr = target->DragEnter(spData, MK_LBUTTON, at, &effect);
    if (FAILED(hr)) return Result(hr, "DragEnter");
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    hr = target->DragOver(MK_LBUTTON, at, &effect);
    if (FAILED(hr)) return Result(hr, "DragOver");
    if (effect == DROPEFFECT_NONE) {
        target->DragLeave();
        return "ok none";
    }
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    hr = target->Drop(spData, 0, at, &effect);
    if (FAILED(hr)) return Result(hr, "Drop");
    return effect & DROPEFFECT_COPY ? "ok copy" : effect & DROPEFFECT_MOVE ? "ok move" : effect ? "ok link" : "ok none";
}

std::string CScriptCommands::Menu(const std::string& target, const std::wstring* label) {
    int index = -1;
    std::string error;
    if (target != "panel" && (index = ItemIndex(target, &error)) < 0) return error;
    std::wstring chosen;
    HRESULT hr = m_frame.Panel().ShowMenu(index, m_frame.Panel().ScreenPointOf(index), label, &chosen);
    return Result(hr, Utf8FromWide(chosen));
}

std::string CScriptCommands::Invoke(const std::string& target, const std::string& offset) {
    int index = -1;
    std::string error;
    if (target != "panel" && (index = ItemIndex(target, &error)) < 0) return error;
    char* end = nullptr;
    const unsigned long value = strtoul(offset.c_str(), &end, 10);
    if (offset.empty() || *end || value > CMenuRunner::kLastId) return "error bad offset " + offset;
    CComPtr<IContextMenu> spMenu;
    HRESULT hr = m_frame.Panel().GetMenu(index, &spMenu);
    if (FAILED(hr)) return Result(hr, "no menu");
    return Result(CMenuRunner::Invoke(spMenu, m_frame.Panel(), static_cast<UINT>(value)));
}

std::string CScriptCommands::Wait(const std::function<bool()>& done, const Words& w, size_t timeoutAt) {
    double seconds = 30;
    if (w.size() > timeoutAt) {
        char* end = nullptr;
        seconds = strtod(w[timeoutAt].c_str(), &end);
        if (*end || seconds < 0 || seconds > 3600) return "error bad time-out " + w[timeoutAt];
    }
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    // Runs the thread's messages until the condition holds: the relay's
    // deliveries, the plug-in's timers and sockets go on meanwhile.
    for (;;) {
        if (done()) return "ok";
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return "error timed out";
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 50)),
                                  QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                return "error the host is ending";
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

std::string CScriptCommands::Screenshot(const std::wstring& path) {
    HWND frame = m_frame;
    RECT client;
    GetClientRect(frame, &client);
    const int width = client.right, height = client.bottom;
    if (width <= 0 || height <= 0) return "error the window has no area";
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!dc || !bitmap) {
        if (dc) DeleteDC(dc);
        if (bitmap) DeleteObject(bitmap);
        return "error no memory for the picture";
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    // Each visible window draws itself at its place, parents before their
    // children: this works on any display driver, a virtual one included.
    SendMessageW(frame, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    PrintContext context = {frame, dc};
    EnumChildWindows(frame, PrintChild, reinterpret_cast<LPARAM>(&context));
    GdiFlush();
    SelectObject(dc, old);
    DeleteDC(dc);
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD imageSize = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER header = {};
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    header.bfSize = header.bfOffBits + imageSize;
    info.bmiHeader.biSizeImage = imageSize;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    HRESULT hr = S_OK;
    if (file == INVALID_HANDLE_VALUE) {
        hr = HRESULT_FROM_WIN32(GetLastError());
    } else {
        DWORD written = 0;
        if (!WriteFile(file, &header, sizeof(header), &written, nullptr) ||
            !WriteFile(file, &info.bmiHeader, sizeof(BITMAPINFOHEADER), &written, nullptr) ||
            !WriteFile(file, bits, imageSize, &written, nullptr))
            hr = HRESULT_FROM_WIN32(GetLastError());
        CloseHandle(file);
    }
    DeleteObject(bitmap);
    return Result(hr, std::to_string(width) + "x" + std::to_string(height));
}

std::string CScriptCommands::Run(const Words& w) {
    const std::string& c = w[0];
    const size_t n = w.size();
    auto usage = [&](const char* form) { return std::string("error usage: ") + form; };
    CPluginHost& host = m_frame.Host();
    std::string error;
    int index;

    if (c == "help") return kHelp;
    if (c == "count") return "ok " + std::to_string(host.GetItemCount());
    if (c == "list") {
        const int count = host.GetItemCount();
        std::string out = "ok " + std::to_string(count);
        for (int i = 0; i < count; ++i) {
            CComPtr<IUnknown> spItem;
            CHostItemText text;
            if (SUCCEEDED(host.GetItem(i, &spItem))) CPluginHost::GetItemText(spItem, text);
            out += "\n" + ItemLine(text);
        }
        return out;
    }
    if (c == "item") {
        if (n != 2) return usage("item I");
        if ((index = ItemIndex(w[1], &error)) < 0) return error;
        CComPtr<IUnknown> spItem;
        CHostItemText text;
        HRESULT hr = host.GetItem(index, &spItem);
        if (SUCCEEDED(hr)) hr = CPluginHost::GetItemText(spItem, text);
        return FAILED(hr) ? Result(hr) : "ok " + ItemLine(text);
    }
    if (c == "title") {
        CComPtr<IHostPanelState> spState;
        CComBSTR title;
        HRESULT hr = host.GetPanelState(&spState);
        if (SUCCEEDED(hr)) hr = spState->GetTitle(&title);
        return FAILED(hr) ? Result(hr) : "ok " + Utf8FromWide(std::wstring_view(title, title.Length()));
    }
    if (c == "about") {
        CComPtr<IHostPanelState> spState;
        CComBSTR about;
        HRESULT hr = host.GetPanelState(&spState);
        if (SUCCEEDED(hr)) hr = spState->GetAboutText(&about);
        return FAILED(hr) ? Result(hr) : "ok " + Escape(std::wstring(about, about.Length()), false);
    }
    if (c == "bounds") {
        if (n != 2) return usage("bounds I");
        if ((index = ItemIndex(w[1], &error)) < 0) return error;
        CComPtr<IUnknown> spItem;
        RECT bounds = {};
        HRESULT hr = host.GetItem(index, &spItem);
        if (SUCCEEDED(hr)) hr = CPluginHost::GetItemBounds(spItem, bounds);
        if (FAILED(hr)) return Result(hr);
        return "ok " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
               std::to_string(bounds.right - bounds.left) + " " + std::to_string(bounds.bottom - bounds.top);
    }
    if (c == "metrics") {
        IPanelMetrics* metrics = m_frame.Metrics();
        int width = 0, height = 0;
        HRESULT hr = metrics ? metrics->GetWidth(&width) : E_UNEXPECTED;
        if (SUCCEEDED(hr)) hr = metrics->GetHeight(&height);
        return FAILED(hr) ? Result(hr) : "ok " + std::to_string(width) + " " + std::to_string(height);
    }
    if (c == "registration") {
        wchar_t clsid[39] = {};
        StringFromGUID2(host.GetPluginClsid(), clsid, ARRAYSIZE(clsid));
        CPluginRecord record;
        HRESULT hr = CPluginRecord::Read(clsid, record);
        if (FAILED(hr)) return Result(hr, "no host registration");
        std::string out = std::string("ok ") + (record.m_displayPlugin ? "display-plugin" : "component");
        for (const CString& value : record.m_values) out += " | " + Escape(value.GetString());
        return out;
    }
    if (c == "paste-text" || c == "paste-url" || c == "paste-file" || c == "paste-picture") {
        if (n != 2) return usage("paste-text TEXT | paste-url URL | paste-file PATH | paste-picture BMP");
        CComPtr<IDataObject> spData;
        const std::wstring value = WideFromUtf8(w[1]);
        // A web address is copied as its text, as from an address bar.
        HRESULT hr = c == "paste-file"      ? CHostDataObject::CreateFileDrop(value, &spData)
                     : c == "paste-picture" ? CHostDataObject::CreatePicture(value, &spData)
                                            : CHostDataObject::CreateText(value, &spData);
        if (FAILED(hr)) return Result(hr, "cannot make the data");
        return Paste(spData);
    }
    if (c == "drop-file") return n == 2 ? DropFile(WideFromUtf8(w[1])) : usage("drop-file PATH");
    if (c == "answer-share") {
        if (n != 2 || w[1].empty()) return usage("answer-share NAME");
        m_frame.Answerer().Arm({CModalAnswerer::kShare, WideFromUtf8(w[1]), IDOK});
        return "ok";
    }
    if (c == "answer-share-cancel") {
        m_frame.Answerer().Arm({CModalAnswerer::kShare, std::wstring(), IDCANCEL});
        return "ok";
    }
    if (c == "answer-message") {
        const int button = n == 2 ? CModalAnswerer::ButtonFromName(WideFromUtf8(w[1])) : 0;
        if (!button) return usage("answer-message ok|cancel|yes|no|abort|retry|ignore");
        m_frame.Answerer().Arm({CModalAnswerer::kMessageBox, std::wstring(), button});
        return "ok";
    }
    if (c == "answer-save") {
        if (n != 2 || w[1].empty()) return usage("answer-save PATH");
        m_frame.Answerer().Arm({CModalAnswerer::kSave, WideFromUtf8(w[1]), IDOK});
        return "ok";
    }
    // A box's text may run over several lines; the answer stays one.
    if (c == "last-answer") return "ok " + Escape(m_frame.Answerer().GetLastAnswer(), false);
    if (c == "pending-answers") return "ok " + std::to_string(m_frame.Answerer().Pending());
    if (c == "menu") {
        if (n != 3) return usage("menu I|panel LABEL");
        const std::wstring label = WideFromUtf8(w[2]);
        return Menu(w[1], &label);
    }
    if (c == "menu-entries") {
        if (n != 2) return usage("menu-entries I|panel");
        index = -1;
        if (w[1] != "panel" && (index = ItemIndex(w[1], &error)) < 0) return error;
        CComPtr<IContextMenu> spMenu;
        std::vector<CMenuRunner::Entry> entries;
        HRESULT hr = m_frame.Panel().GetMenu(index, &spMenu);
        if (SUCCEEDED(hr)) hr = CMenuRunner::ListEntries(spMenu, entries);
        if (FAILED(hr)) return Result(hr);
        std::string out = "ok";
        for (const auto& e : entries) out += " " + std::to_string(e.offset) + "=" + QuoteScriptWord(Utf8FromWide(e.label));
        return out;
    }
    if (c == "invoke") return n == 3 ? Invoke(w[1], w[2]) : usage("invoke I|panel OFFSET");
    if (c == "open") {
        if (n != 2) return usage("open I");
        if ((index = ItemIndex(w[1], &error)) < 0) return error;
        return Result(host.OpenItem(index));
    }
    if (c == "select" || c == "details") {
        if (n != 2) return usage("select I | details I");
        if ((index = ItemIndex(w[1], &error)) < 0) return error;
        m_frame.Panel().Select(index);
        if (c == "select") return "ok";
        return m_frame.Details().HasView() ? "ok " + Utf8FromWide(m_frame.Details().GetTitle()) : "error no details view";
    }
    if (c == "save") {
        if (n != 3) return usage("save I PATH");
        if ((index = ItemIndex(w[1], &error)) < 0) return error;
        m_frame.Answerer().Arm({CModalAnswerer::kSave, WideFromUtf8(w[2]), IDOK});
        const std::wstring label = L"Save...";
        return Menu(w[1], &label);
    }
    if (c == "remove") {
        if (n != 2) return usage("remove I");
        if ((index = ItemIndex(w[1], &error)) < 0) return error;
        HRESULT hr = host.RemoveItem(index);
        return hr == S_FALSE ? "ok refused" : Result(hr);
    }
    if (c == "remove-all") {
        HRESULT hr = host.RemoveAll();
        return hr == S_FALSE ? "ok refused" : Result(hr);
    }
    if (c == "wait-count") {
        if (n < 2) return usage("wait-count N [SECONDS]");
        const int wanted = atoi(w[1].c_str());
        return Wait([&] { return host.GetItemCount() == wanted; }, w, 2);
    }
    if (c == "wait-status") {
        if (n < 3) return usage("wait-status I TEXT [SECONDS]");
        const int at = atoi(w[1].c_str());
        const std::wstring wanted = WideFromUtf8(w[2]);
        return Wait(
            [&] {
                CComPtr<IUnknown> spItem;
                CHostItemText text;
                return SUCCEEDED(host.GetItem(at, &spItem)) && SUCCEEDED(CPluginHost::GetItemText(spItem, text)) &&
                       text.status.find(wanted) != std::wstring::npos;
            },
            w, 3);
    }
    if (c == "wait-item") {
        if (n < 2) return usage("wait-item TEXT [SECONDS]");
        const std::string wanted = w[1];
        return Wait(
            [&] {
                for (int i = 0; i < host.GetItemCount(); ++i) {
                    CComPtr<IUnknown> spItem;
                    CHostItemText text;
                    if (SUCCEEDED(host.GetItem(i, &spItem)) && SUCCEEDED(CPluginHost::GetItemText(spItem, text)) &&
                        ItemLine(text).find(wanted) != std::string::npos)
                        return true;
                }
                return false;
            },
            w, 2);
    }
    if (c == "wait-answers") return Wait([&] { return m_frame.Answerer().Pending() == 0; }, w, 1);
    if (c == "resize") {
        if (n != 3) return usage("resize WIDTH HEIGHT");
        const int width = atoi(w[1].c_str()), height = atoi(w[2].c_str());
        if (width < 50 || height < 50 || width > 10000 || height > 10000) return "error bad size";
        m_frame.SetPanelSize(width, height);
        return "ok";
    }
    if (c == "notify") {
        if (n != 2) return usage("notify CODE");
        return Result(host.Notify(atoi(w[1].c_str())));
    }
    if (c == "screenshot") return n == 2 ? Screenshot(WideFromUtf8(w[1])) : usage("screenshot PATH.bmp");
    if (c == "quit") {
        m_quit();
        return "ok";
    }
    return "error unknown command " + c + " (try help)";
}
