// The loop that both factory chains run over their ordered table of links
// (itemfactory.h). Each link builds an item of its kind or answers a
// failure when the data is not of its kind:
//
//   1. call the next link with the chain's arguments;
//   2. a success code (S_OK, or S_FALSE: "mine, but nothing to make")
//      ends the chain with that code; an item that the link handed out
//      gets one reference, the caller's;
//   3. on a failure go on with the next link;
//   4. when every link failed, answer the last link's failure, with no
//      item. A table without links answers `noneTook`, the code a table of
//      links that all refuse would give.
//
// A link hands its new item out with a count of 0, the way the class
// library's creator makes it, so the reference that the chain adds is the
// only one.
#pragma once

#include "items/shareditem.h"

template <class Links, class... Args>
HRESULT RunItemChain(const Links& links, HRESULT noneTook, ISharedItem** item, Args... args) {
    if (!item) return E_POINTER;
    *item = nullptr;
    HRESULT hr = noneTook;
    for (const auto& link : links) {
        hr = link(args..., item);
        if (SUCCEEDED(hr)) {
            if (*item) (*item)->AddRef();
            return hr;
        }
        *item = nullptr;  // a refusal hands nothing out
    }
    return hr;
}
