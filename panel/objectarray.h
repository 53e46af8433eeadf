// The host's object arrays: PanelHelper's GetItems and the talk service's
// GetFriends each answer a VARIANT holding a one-dimensional array of
// VARIANTs, each of which carries an object (VT_UNKNOWN or VT_DISPATCH).
//
//   int count = ForEachObject(friends, [&](IUnknown* object) {
//       ...                // object may be NULL: an element without one
//       return true;       // false stops the walk
//   });
//
// The objects are the array's; a visitor that keeps one adds a reference.
#pragma once

#include <windows.h>
#include <oleauto.h>

// The object an element carries, or NULL.
inline IUnknown* ObjectOf(const VARIANT& element) {
    if (V_VT(&element) == VT_UNKNOWN) return V_UNKNOWN(&element);
    if (V_VT(&element) == VT_DISPATCH) return V_DISPATCH(&element);
    return nullptr;
}

// Visits every element in storage order until `visit` answers false, and
// answers the number of elements (also those not visited); 0 when `array`
// holds no such array or it cannot be read.
template <class Visit>
int ForEachObject(const VARIANT& array, Visit visit) {
    if (V_VT(&array) != (VT_ARRAY | VT_VARIANT) || !V_ARRAY(&array) || SafeArrayGetDim(V_ARRAY(&array)) != 1)
        return 0;
    SAFEARRAY* elements = V_ARRAY(&array);
    LONG lower = 0;
    LONG upper = -1;
    VARIANT* data = nullptr;
    if (FAILED(SafeArrayGetLBound(elements, 1, &lower)) || FAILED(SafeArrayGetUBound(elements, 1, &upper)) ||
        FAILED(SafeArrayAccessData(elements, reinterpret_cast<void**>(&data))))
        return 0;
    const int count = static_cast<int>(upper - lower + 1);
    for (int i = 0; i < count; ++i) {
        if (!visit(ObjectOf(data[i]))) break;
    }
    SafeArrayUnaccessData(elements);
    return count;
}
