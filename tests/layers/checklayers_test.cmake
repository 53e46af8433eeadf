# cmake -DSOURCE_DIR=<repository> -P checklayers_test.cmake
# The include-direction check against tree/, a small tree with allowed and
# forbidden includes of every kind: it must fail and name exactly the
# forbidden ones.
set(expected
    "classlib/window.h includes support/text.h"
    "p2p/base/stream.h includes tests/common/helper.h"
    "p2p/transport/channel.h includes p2p/session/session.h"
    "engine/pump.cpp includes items/item.h"
    "engine/pump.cpp includes panel/plugin.h"  # a relative path
    "items/item.h includes panel/plugin.h"
    "host/site.h includes module/dromletinterfaces.h"
    "host/site.h includes engine/pump.h")

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}/tree
                        -P ${SOURCE_DIR}/cmake/checklayers.cmake
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "the check passed a tree with forbidden includes:\n${output}")
endif()
foreach(line ${expected})
    string(FIND "${output}" "${line}:" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the check missed \"${line}\":\n${output}")
    endif()
endforeach()
string(REGEX MATCHALL "[^\n]* includes [^\n]*" reported "${output}")
list(LENGTH reported count)
list(LENGTH expected wanted)
if(NOT count EQUAL wanted)
    message(FATAL_ERROR "the check reported ${count} includes instead of ${wanted}:\n${output}")
endif()
