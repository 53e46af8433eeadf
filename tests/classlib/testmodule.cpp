#include "tests/classlib/testclasses.h"

namespace {
CAtlClassObjectEntry g_objects[] = {
    OBJECT_ENTRY(CLSID_TestCounted, CCounted),
};
CAtlModule g_module(LIBID_TestLib, g_objects);
}  // namespace

CAtlModule& TestModule() {
    return g_module;
}
