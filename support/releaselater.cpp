#include "support/releaselater.h"

#include <windows.h>

#include <map>
#include <new>

namespace {

// The references waiting, by the id of their timer. One thread each.
thread_local std::map<UINT_PTR, IUnknown*> t_waiting;

void CALLBACK OnReleaseTimer(HWND /*window*/, UINT /*message*/, UINT_PTR id, DWORD /*time*/) {
    KillTimer(nullptr, id);
    const auto it = t_waiting.find(id);
    if (it == t_waiting.end()) return;
    IUnknown* object = it->second;
    t_waiting.erase(it);
    object->Release();
}

}  // namespace

void ReleaseLater(IUnknown* object) noexcept {
    if (!object) return;
    const UINT_PTR id = SetTimer(nullptr, 0, 0, &OnReleaseTimer);
    if (id) {
        try {
            t_waiting[id] = object;
            return;
        } catch (const std::bad_alloc&) {
            KillTimer(nullptr, id);
        }
    }
    object->Release();
}
