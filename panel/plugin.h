// CPlugin: the plug-in object that the sidebar host creates by CLSID_Dromlet
// and attaches to its panel through IObjectWithSite. It owns the sharing
// engine of the panel and keeps the panel's list: items go in at the top,
// the hint item stands alone while nothing else is listed, and every listed
// item gets this object as its site, through which its Remove reaches
// IItemContainer.
//
// The panel's own behaviour (title, icons, the list) is the host's
// PanelHelper, aggregated blindly: every IID the map does not list goes to
// it, so CPlugin asks itself for IPanelHelper whenever it needs it.
//
// Lifetime: created empty by the class object (one module lock while it
// lives). SetSite(site) attaches: icons, title and about text to the panel,
// the talk service from the site, then the engine, the hint item and the
// hidden panel window; a site without the talk service leaves the object
// half attached (only the panel texts handed over). SetSite(NULL) detaches:
// the window and the engine go, the hint item and the talk service stay
// until the object goes. Listed items hold this object as their site, so
// the host must empty the list (or release the items) to end the cycle.
//
// Streams that the engine handed to payload items outlive it safely: when
// the engine goes, each one is cut from its tunnel (its peer is sent a
// terminate), raises no further event and answers every call with an
// error, so an item that still holds one never reaches the deleted engine.
//
// Sharing (pluginshare.cpp): Paste and drops (plugincommands.cpp) hand an
// item to ShareWithFriend, which runs the "Share Item" dialog and sends a
// text or link whole as one talk message, or lists a picture or file and
// opens a tunnel for it. Talk messages from friends are routed by the
// namespace of their root: session stanzas to the engine, item
// descriptions to the factory chain; tunnels are accepted only from an
// address in the friend list exactly as it is written (letter case
// counting), and a tunnel's stream that no received item took is closed
// and deleted, so that the sender's transfer ends in an error.
//
// Modal loops: the dialog and every message box run one on the host's
// thread, during which the host may deliver talk messages, remove items,
// detach and release this object. Each caller of a modal loop holds a
// reference to this object (and to the item or friend it works on) across
// it; one that runs in the panel window's own handler lets go of it through
// ReleaseLater. No modal loop of ours runs inside a call of the engine:
// the prompt for a tunnel that no item kind recognises is shown from the
// panel window afterwards. Should the host detach during a call into the
// engine all the same (from within its talk service, or a modal loop of an
// item's), the engine is kept until that call has returned and deleted
// then, never under its own call.
#pragma once

#include <winsock2.h>  // before windows.h, for the engine
#include <windows.h>
#include <ocidl.h>
#include <oleidl.h>
#include <shobjidl.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "classlib/atlstring.h"
#include "classlib/comcoclass.h"
#include "classlib/commap.h"
#include "classlib/comobjectroot.h"
#include "classlib/comptr.h"
#include "classlib/objectwithsiteimpl.h"
#include "classlib/windowimpl.h"
#include "engine/itemoffersink.h"
#include "items/shareditem.h"
#include "module/dromletinterfaces.h"
#include "resources/resource.h"

class CJingleClient;

// Posted to the panel window by a drop that made an item.
inline constexpr UINT WM_SHAREDROPPED = WM_APP + 1;
// Posted to the panel window when a tunnel brought a description that no
// item kind recognises: the prompt is shown after the engine's call.
inline constexpr UINT WM_OFFERUNRECOGNIZED = WM_APP + 2;

// The panel menu's commands, as offsets from the first command id.
inline constexpr UINT CMD_PASTE = 100;
inline constexpr UINT CMD_REMOVE_ALL = 101;

class CPlugin : public CComObjectRoot,
                public CComCoClass<CPlugin, &CLSID_Dromlet>,
                public IPluginEvents,
                public IObjectWithSiteImpl<CPlugin>,
                public IContextMenu,
                public IItemOfferSink,
                public IItemContainer,
                public IDropTarget,
                public CWindowImpl<CPlugin, CWindow, CNullTraits> {
public:
    DECLARE_REGISTRY_RESOURCEID(IDR_PLUGIN)

    BEGIN_COM_MAP(CPlugin)
        COM_INTERFACE_ENTRY(IPluginEvents)
        COM_INTERFACE_ENTRY_IID(IID_IPluginEvents2, IPluginEvents)
        COM_INTERFACE_ENTRY(IItemContainer)
        COM_INTERFACE_ENTRY(IObjectWithSite)
        COM_INTERFACE_ENTRY(IDropTarget)
        COM_INTERFACE_ENTRY(IContextMenu)
        COM_INTERFACE_ENTRY_AUTOAGGREGATE_BLIND(CLSID_PanelHelper, m_spPanelHelperInner)
    END_COM_MAP()

    // The hidden panel window carries the panel's deferred work.
    BEGIN_MSG_MAP(CPlugin)
        MESSAGE_HANDLER(WM_SHAREDROPPED, OnShareDropped)
        MESSAGE_HANDLER(WM_OFFERUNRECOGNIZED, OnOfferUnrecognized)
    END_MSG_MAP()

    CPlugin();
    ~CPlugin() override;
    // Deletes the engine while the object is still whole.
    void FinalRelease() noexcept;

    // Attaches to `site`, or detaches with NULL (called by SetSite once the
    // site is stored).
    HRESULT OnSetSite(IUnknown* site) noexcept;

    // Puts `item` (any listed object) at the top of the panel's list and
    // makes this object its site; the host's AddItem error is answered, the
    // site is set anyway.
    HRESULT AddItem(IUnknown* item) noexcept;
    // Places the listed items one under another at the panel's width less
    // 8 pixels and the common item height: `top` (not yet listed) first,
    // `skip` passed over. Either may be NULL. Answers how many elements the
    // host's list held, passed-over ones included; *skipListed, when given,
    // tells whether `skip` was among them.
    int LayoutItems(IUnknown* top, IUnknown* skip, bool* skipListed = nullptr) noexcept;

    // Lets the user choose a friend for `item` in the "Share Item" dialog and
    // sends it: S_OK shared, S_FALSE cancelled, E_UNEXPECTED without a talk
    // service or engine (nothing shown). The caller keeps its reference.
    HRESULT ShareWithFriend(ISharedItem* item) noexcept;
    // Lists the item that `element` (with the tunnel `stream`, NULL for an
    // inline description) describes, received from `friendObject`; answers
    // whether one was listed. When no kind recognises the element, the
    // bug-report prompt names the friend, now or (`promptLater`) from the
    // panel window. A received item that takes the stream listens to its
    // events and deletes it when done; one it did not take stays the
    // caller's (COfferedStream tells which).
    bool OnItemOffer(IUnknown* friendObject, const p2p::XmlElement* element, p2p::StreamInterface* stream,
                     bool promptLater = false) noexcept;

    // *** IPluginEvents methods ***
    STDMETHOD(Reserved3)(LONG_PTR /*arg*/) override { return S_OK; }
    // Code PLUGIN_NOTIFY_LAYOUT measures the common item height and lays
    // the list out again; S_OK for every code.
    STDMETHOD(OnNotification)(int code) override;
    STDMETHOD(OnTalkMessage)(IUnknown* from, BSTR text) override;
    STDMETHOD(Reserved8)(LONG_PTR /*arg*/) override { return S_OK; }

    // *** IContextMenu methods ***
    STDMETHOD(QueryContextMenu)(HMENU menu, UINT index, UINT first, UINT last, UINT flags) override;
    STDMETHOD(InvokeCommand)(CMINVOKECOMMANDINFO* info) override;
    STDMETHOD(GetCommandString)(UINT_PTR command, UINT type, UINT* reserved, CHAR* name, UINT size) override;

    // *** IItemOfferSink methods ***
    bool AcceptOffer(const p2p::Jid& from, const std::string& description) override;
    void OnTunnelOffer(const p2p::Jid& from, const std::string& description, p2p::StreamInterface* stream) override;

    // *** IItemContainer methods ***
    // Takes the item out of the list; the hint returns when it was the only one.
    STDMETHOD_(void, RemoveItem)(IUnknown* item) override;

    // *** IDropTarget methods ***
    STDMETHOD(DragEnter)(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
    STDMETHOD(DragOver)(DWORD keys, POINTL point, DWORD* effect) override;
    STDMETHOD(DragLeave)() override;
    STDMETHOD(Drop)(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

    // For tests: the engine, or NULL while none is made.
    CJingleClient* GetEngine() const noexcept { return m_pJingleClient.get(); }

    CComPtr<IUnknown> m_spPanelHelperInner;  // the aggregated PanelHelper, NULL until first needed

private:
    HRESULT GetPanelHelper(IPanelHelper** helper) noexcept;
    HRESULT AttachToSite(IUnknown* site);
    void DetachFromSite() noexcept;
    HRESULT ShowPanelTexts(IPanelHelper* helper);
    HRESULT MakeHintItem(IUnknown* site);
    void ShowHint() noexcept;
    HRESULT MeasureItemHeight(int width) noexcept;

    // Deletes the engine, or keeps it until the call into it that is under
    // way returns (CEngineCall).
    void RetireEngine() noexcept;
    class CEngineCall;

    // The share flow's steps after the dialog.
    HRESULT SendToFriend(ISharedItem* item, IUnknown* friendObject);
    // The friend whose address is exactly `from`'s text, first in the
    // friend list; false when there is none.
    bool FindFriend(const p2p::Jid& from, IUnknown** friendObject) noexcept;
    bool FindFriend(const std::wstring& address, IUnknown** friendObject) noexcept;
    // Whether `from`, as the talk service handed it over, is one of the
    // friends: its address is exactly one in the friend list.
    bool IsListedFriend(IUnknown* from) noexcept;
    // Shows the prompt for an item that no kind recognised, one at a time:
    // while one is open, further names wait (a few at most) and follow.
    void PromptUnrecognized(const CString& name) noexcept;
    void QueueUnrecognized(const CString& name) noexcept;

    // The panel menu's commands.
    HRESULT Paste() noexcept;
    HRESULT RemoveAll() noexcept;

    LRESULT OnShareDropped(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnOfferUnrecognized(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

    CComPtr<ITalkService> m_spTalkService;
    std::unique_ptr<CJingleClient> m_pJingleClient;
    int m_nEngineCalls = 0;  // calls into the engine under way
    std::vector<std::unique_ptr<CJingleClient>> m_retiredEngines;  // detached during such a call
    CComPtr<IUnknown> m_spHintItem;
    bool m_bHintShown = false;
    int m_nItemHeight = 0;
    bool m_bDropAcceptable = false;
    CComPtr<ISharedItem> m_spDroppedItem;
    // Display names of the friends whose item no kind recognises, waiting
    // for WM_OFFERUNRECOGNIZED; a friend's name stands there once.
    std::deque<CString> m_unrecognizedFrom;
    static constexpr size_t kMaxUnrecognizedWaiting = 8;
    // A bug-report prompt for an unrecognised item is open: a stream of
    // such messages must not stack one modal box on another.
    bool m_bPrompting = false;
};
