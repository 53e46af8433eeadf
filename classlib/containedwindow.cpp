#include "classlib/containedwindow.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "classlib/wndclassinfo.h"

namespace classlib_detail {

const WCHAR kContainedObjectProp[] = L"ClassLib.ContainedObject";
const WCHAR kContainedSuperProp[] = L"ClassLib.ContainedProc";

namespace {

struct CSuperclass {
    std::wstring original;
    std::unique_ptr<CWndClassInfo> info;
};

std::mutex g_superclassesLock;
// By the original class name in upper case (class names ignore case) and
// the procedure: each kind of contained window has its own procedure.
std::map<std::pair<std::wstring, WNDPROC>, CSuperclass> g_superclasses;

}  // namespace

ATOM RegisterContainedClass(LPCWSTR className, WNDPROC windowProc, WNDPROC* superProc) noexcept {
    CWndClassInfo* info = nullptr;
    try {
        std::wstring key = className;
        if (!key.empty()) ::CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
        std::lock_guard<std::mutex> hold(g_superclassesLock);
        CSuperclass& entry = g_superclasses[{key, windowProc}];
        if (!entry.info) {
            entry.original = className;
            entry.info = std::make_unique<CWndClassInfo>(nullptr, 0, -1, entry.original.c_str());
        }
        info = entry.info.get();
    } catch (...) {
        ::SetLastError(ERROR_OUTOFMEMORY);
        return 0;
    }
    return info->Register(windowProc, superProc);
}

}  // namespace classlib_detail
