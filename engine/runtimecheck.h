// Consistency checks of the engine: a broken invariant is reported with its
// expression, file and line through the C runtime's assertion report, which
// ends the process. Unlike assert() it stays on in release builds, where a
// broken invariant matters just as much.
#pragma once

#include <assert.h>

#ifdef __FILE_NAME__
#define ENGINE_CHECK_FILE __FILE_NAME__
#else
#define ENGINE_CHECK_FILE __FILE__
#endif

#define ENGINE_CHECK_WIDEN2(text) L##text
#define ENGINE_CHECK_WIDEN(text) ENGINE_CHECK_WIDEN2(text)

#define ENGINE_CHECK(expression)                                                                  \
    ((void)((!!(expression)) ||                                                                   \
            (_wassert(ENGINE_CHECK_WIDEN(#expression), ENGINE_CHECK_WIDEN(ENGINE_CHECK_FILE),     \
                      __LINE__),                                                                  \
             0)))
