# Points the test prefix's .txt and .bmp file types and its http and https
# URL protocols at the shell recorder, or puts back what was there.
#
#   cmake -DMODE=register -DWINE=wine -DRECORDER=Z:/.../shellrecorder.exe -DSTATE_DIR=<dir> -P shellassociations.cmake
#   cmake -DMODE=restore  -DWINE=wine -DSTATE_DIR=<dir> -P shellassociations.cmake
#
# Wine's HKEY_CLASSES_ROOT does not merge HKCU\Software\Classes, so the keys
# are written where the shell reads them; register first saves each key as it
# was (or notes that there was none) in STATE_DIR, and restore brings that
# back. A register that finds saved state from a run whose restore never ran
# keeps that state, which still holds the prefix's own keys.
set(KEYS .txt .bmp http https)
set(PROGID DromletTest.RecordedFile)

function(run_reg)
    execute_process(COMMAND ${WINE} reg ${ARGN} RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "wine reg ${ARGN} failed (${result})")
    endif()
endfunction()

function(save_key key)
    set(saved "${STATE_DIR}/${key}.reg")
    set(absent "${STATE_DIR}/${key}.absent")
    if(EXISTS "${saved}" OR EXISTS "${absent}")
        return()
    endif()
    execute_process(COMMAND ${WINE} reg query "HKCR\\${key}" RESULT_VARIABLE found OUTPUT_QUIET ERROR_QUIET)
    if(found EQUAL 0)
        run_reg(export "HKCR\\${key}" "${saved}" /y)
    else()
        file(WRITE "${absent}" "")
    endif()
endfunction()

function(restore_key key)
    set(saved "${STATE_DIR}/${key}.reg")
    set(absent "${STATE_DIR}/${key}.absent")
    if(NOT EXISTS "${saved}" AND NOT EXISTS "${absent}")
        return()
    endif()
    # Gone already is fine: then there is nothing of ours left to remove.
    execute_process(COMMAND ${WINE} reg delete "HKCR\\${key}" /f OUTPUT_QUIET ERROR_QUIET)
    if(EXISTS "${saved}")
        run_reg(import "${saved}")
    endif()
    file(REMOVE "${saved}" "${absent}")
endfunction()

if(MODE STREQUAL "register")
    file(MAKE_DIRECTORY "${STATE_DIR}")
    foreach(key ${KEYS} ${PROGID})
        save_key(${key})
    endforeach()
    string(REPLACE "/" "\\" recorder "${RECORDER}")
    set(command "\"${recorder}\" \"%1\"")
    run_reg(add "HKCR\\${PROGID}" /ve /d "Recorded by the tests' shell recorder" /f)
    run_reg(add "HKCR\\${PROGID}\\shell\\open\\command" /ve /d "${command}" /f)
    foreach(type .txt .bmp)
        run_reg(add "HKCR\\${type}" /ve /d "${PROGID}" /f)
    endforeach()
    foreach(scheme http https)
        # A protocol's own key, as Windows expects it: "URL Protocol" marks it.
        execute_process(COMMAND ${WINE} reg delete "HKCR\\${scheme}" /f OUTPUT_QUIET ERROR_QUIET)
        run_reg(add "HKCR\\${scheme}" /ve /d "URL:${scheme}" /f)
        run_reg(add "HKCR\\${scheme}" /v "URL Protocol" /d "" /f)
        run_reg(add "HKCR\\${scheme}\\shell\\open\\command" /ve /d "${command}" /f)
    endforeach()
elseif(MODE STREQUAL "restore")
    foreach(key ${KEYS} ${PROGID})
        restore_key(${key})
    endforeach()
else()
    message(FATAL_ERROR "MODE must be register or restore")
endif()
