// CPanelDropTarget: the panel window's OLE drop target. It hands every
// call to the plug-in's IDropTarget, which decides what a drop means; the
// host adds nothing of its own.
#pragma once

#include <windows.h>
#include <oleidl.h>

#include "classlib/comobject.h"
#include "classlib/comptr.h"

class CPanelDropTarget : public CComObjectRoot, public IDropTarget {
public:
    BEGIN_COM_MAP(CPanelDropTarget)
        COM_INTERFACE_ENTRY(IDropTarget)
    END_COM_MAP()

    // A new forwarder with one reference for the caller.
    static HRESULT Create(IDropTarget* plugin, IDropTarget** out);
    // Lets go of the plug-in; later calls refuse the drop.
    void Close() noexcept { m_spPlugin.Release(); }

    // *** IDropTarget methods ***
    STDMETHOD(DragEnter)(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
    STDMETHOD(DragOver)(DWORD keys, POINTL point, DWORD* effect) override;
    STDMETHOD(DragLeave)() override;
    STDMETHOD(Drop)(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

private:
    CComPtr<IDropTarget> m_spPlugin;
};
