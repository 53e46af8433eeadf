// Message maps: a class says, in the order they are tried, which handler
// takes which message. BEGIN_MSG_MAP writes the class's
// ProcessWindowMessage; each entry that matches calls its handler with
// `bHandled` set to TRUE, and a handler that clears it lets the message go
// on to the next matching entry and, past the end, to the window's default
// procedure. ALT_MSG_MAP(n) starts an alternate map, which contained windows
// route their messages through (map 0 is the class's own window).
//
//   BEGIN_MSG_MAP(CMyWindow)
//       MESSAGE_HANDLER(WM_CREATE, OnCreate)
//       COMMAND_ID_HANDLER(IDOK, OnOk)
//       NOTIFY_HANDLER(IDC_LIST, LVN_ITEMCHANGED, OnItemChanged)
//       CHAIN_MSG_MAP(CBaseWindow)
//   ALT_MSG_MAP(1)
//       MESSAGE_HANDLER(WM_GETDLGCODE, OnChildGetDlgCode)
//   END_MSG_MAP()
//
// Handlers:
//   LRESULT OnX(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
//   LRESULT OnCmd(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
//   LRESULT OnNotify(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
#pragma once

#include <windows.h>
#include <commctrl.h>

// What window procedures see of an object with a message map.
class CMessageMap {
public:
    virtual ~CMessageMap() = default;
    // Answers TRUE when the map handled the message, with its answer in result.
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID) = 0;
};

#define BEGIN_MSG_MAP(theClass)                                                                      \
public:                                                                                              \
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, \
                              DWORD dwMsgMapID = 0) {                                                \
        BOOL bHandled = TRUE;                                                                        \
        (void)hWnd;                                                                                  \
        (void)uMsg;                                                                                  \
        (void)wParam;                                                                                \
        (void)lParam;                                                                                \
        (void)lResult;                                                                               \
        (void)bHandled;                                                                              \
        switch (dwMsgMapID) {                                                                        \
        case 0:

#define ALT_MSG_MAP(msgMapID) \
    break;                    \
    case msgMapID:

#define END_MSG_MAP() \
    break;            \
    default:          \
        break;        \
        }             \
        return FALSE; \
        }

#define DECLARE_EMPTY_MSG_MAP() \
    BEGIN_MSG_MAP(_)            \
    END_MSG_MAP()

// Calls an entry's handler; a handler that leaves bHandled TRUE ends the map.
#define CLASSLIB_CALL_HANDLER(call)     \
    {                                   \
        bHandled = TRUE;                \
        lResult = call;                 \
        if (bHandled) return TRUE;      \
    }

#define MESSAGE_HANDLER(msg, func) \
    if (uMsg == static_cast<UINT>(msg)) CLASSLIB_CALL_HANDLER(func(uMsg, wParam, lParam, bHandled))

#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func)                            \
    if (uMsg >= static_cast<UINT>(msgFirst) && uMsg <= static_cast<UINT>(msgLast)) \
    CLASSLIB_CALL_HANDLER(func(uMsg, wParam, lParam, bHandled))

#define CLASSLIB_COMMAND_ARGS HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled

#define COMMAND_HANDLER(id, code, func)                                                             \
    if (uMsg == WM_COMMAND && LOWORD(wParam) == static_cast<WORD>(id) &&                              \
        HIWORD(wParam) == static_cast<WORD>(code))                                                    \
    CLASSLIB_CALL_HANDLER(func(CLASSLIB_COMMAND_ARGS))

#define COMMAND_ID_HANDLER(id, func)                                   \
    if (uMsg == WM_COMMAND && LOWORD(wParam) == static_cast<WORD>(id)) \
    CLASSLIB_CALL_HANDLER(func(CLASSLIB_COMMAND_ARGS))

#define COMMAND_CODE_HANDLER(code, func)                                 \
    if (uMsg == WM_COMMAND && HIWORD(wParam) == static_cast<WORD>(code)) \
    CLASSLIB_CALL_HANDLER(func(CLASSLIB_COMMAND_ARGS))

#define COMMAND_RANGE_HANDLER(idFirst, idLast, func)                                                  \
    if (uMsg == WM_COMMAND && LOWORD(wParam) >= static_cast<WORD>(idFirst) &&                          \
        LOWORD(wParam) <= static_cast<WORD>(idLast))                                                   \
    CLASSLIB_CALL_HANDLER(func(CLASSLIB_COMMAND_ARGS))

// A WM_NOTIFY without its header (a NULL lParam) matches no entry.
#define CLASSLIB_NMHDR reinterpret_cast<LPNMHDR>(lParam)
#define CLASSLIB_NOTIFY_ARGS static_cast<int>(wParam), CLASSLIB_NMHDR, bHandled

#define NOTIFY_HANDLER(id, cd, func)                                                               \
    if (uMsg == WM_NOTIFY && lParam && CLASSLIB_NMHDR->idFrom == static_cast<UINT_PTR>(id) &&        \
        CLASSLIB_NMHDR->code == static_cast<UINT>(cd))                                               \
    CLASSLIB_CALL_HANDLER(func(CLASSLIB_NOTIFY_ARGS))

#define NOTIFY_ID_HANDLER(id, func)                                                        \
    if (uMsg == WM_NOTIFY && lParam && CLASSLIB_NMHDR->idFrom == static_cast<UINT_PTR>(id)) \
    CLASSLIB_CALL_HANDLER(func(CLASSLIB_NOTIFY_ARGS))

#define NOTIFY_CODE_HANDLER(cd, func)                                                   \
    if (uMsg == WM_NOTIFY && lParam && CLASSLIB_NMHDR->code == static_cast<UINT>(cd)) \
    CLASSLIB_CALL_HANDLER(func(CLASSLIB_NOTIFY_ARGS))

// Chaining hands the message to another map (a base class's or a member's);
// when that map handles it, this one stops.
#define CHAIN_MSG_MAP(theChainClass) \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0)) return TRUE;

#define CHAIN_MSG_MAP_ALT(theChainClass, msgMapID) \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, msgMapID)) return TRUE;

#define CHAIN_MSG_MAP_MEMBER(theChainMember) \
    if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0)) return TRUE;

#define CHAIN_MSG_MAP_ALT_MEMBER(theChainMember, msgMapID) \
    if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, msgMapID)) return TRUE;
