# cmake -DSOURCE_DIR=<tree> -P checklayers.cmake
# Fails when a source file includes a header from a folder that the
# dependency rule of the README's folder map does not let its own folder
# know. Every folder knows itself and, from the bottom up:
#
#   classlib, p2p      nothing of the plug-in (and not each other);
#                      inside p2p: base < xml < xmpp < transport < session
#   resources          nothing
#   support            classlib, resources
#   engine             p2p, support (and so classlib and resources), the
#                      host interface declarations (module/hostinterfaces.h)
#   items              engine and everything it knows, Dromlet's own
#                      interfaces (module/dromletinterfaces.h)
#   panel              items and everything below
#   module             everything of the plug-in: the DLL's entry points
#                      and the module object make the panel's classes
#   host               classlib and the host interface declarations only
#
# An include is resolved as the compiler does: beside the including file
# first, then from the tree's root; anything found in neither is a system or
# third-party header. tests/, bench/ and fuzz/ may include anything; no
# source folder may include them.

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<tree> -P checklayers.cmake")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

set(p2p_units p2p_base p2p_xml p2p_xmpp p2p_transport p2p_session)
set(allow_classlib)
set(allow_p2p_base)
set(allow_p2p_xml p2p_base)
set(allow_p2p_xmpp p2p_base p2p_xml)
set(allow_p2p_transport p2p_base p2p_xml p2p_xmpp)
set(allow_p2p_session p2p_base p2p_xml p2p_xmpp p2p_transport)
set(allow_resources)
set(allow_hostinterfaces)
set(allow_dromletinterfaces hostinterfaces)
set(allow_support classlib resources)
set(allow_engine ${p2p_units} ${allow_support} support hostinterfaces)
set(allow_items ${allow_engine} engine dromletinterfaces)
set(allow_panel ${allow_items} items)
set(allow_module ${allow_panel} panel)
set(allow_host classlib hostinterfaces)
set(source_folders classlib p2p resources support engine items panel module host)

# The unit a path relative to the tree belongs to, or "outside" (a folder
# that is no source folder).
function(unit_of path out)
    if(path MATCHES "^p2p/(base|xml|xmpp|transport|session)/")
        set(unit "p2p_${CMAKE_MATCH_1}")
    elseif(path STREQUAL "module/hostinterfaces.h")
        set(unit hostinterfaces)
    elseif(path STREQUAL "module/dromletinterfaces.h")
        set(unit dromletinterfaces)
    elseif(path MATCHES "^(classlib|resources|support|engine|items|panel|module|host)/")
        set(unit "${CMAKE_MATCH_1}")
    elseif(path MATCHES "^(tests|bench|fuzz)/")
        set(unit "${CMAKE_MATCH_1}")
    else()
        set(unit outside)
    endif()
    set(${out} ${unit} PARENT_SCOPE)
endfunction()

set(violations 0)
set(checked 0)
foreach(folder ${source_folders})
    if(NOT IS_DIRECTORY "${SOURCE_DIR}/${folder}")
        continue()
    endif()
    file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}"
         "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.hpp" "${SOURCE_DIR}/${folder}/*.inl"
         "${SOURCE_DIR}/${folder}/*.c" "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.rc"
         "${SOURCE_DIR}/${folder}/*.idl")
    foreach(file ${files})
        math(EXPR checked "${checked} + 1")
        unit_of("${file}" unit)
        get_filename_component(dir "${SOURCE_DIR}/${file}" DIRECTORY)
        file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
        foreach(line ${lines})
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" included "${line}")
            if(EXISTS "${dir}/${included}" AND NOT IS_DIRECTORY "${dir}/${included}")
                get_filename_component(target "${dir}/${included}" ABSOLUTE)
            elseif(EXISTS "${SOURCE_DIR}/${included}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${included}")
                get_filename_component(target "${SOURCE_DIR}/${included}" ABSOLUTE)
            else()
                continue()  # a system or third-party header
            endif()
            file(RELATIVE_PATH target "${SOURCE_DIR}" "${target}")
            unit_of("${target}" target_unit)
            if(target_unit STREQUAL unit)
                continue()
            endif()
            list(FIND allow_${unit} "${target_unit}" found)
            if(found EQUAL -1)
                string(REPLACE "p2p_" "p2p/" unit_name "${unit}")
                string(REPLACE "p2p_" "p2p/" target_name "${target_unit}")
                message("${file} includes ${target}: ${unit_name} may not know ${target_name}")
                math(EXPR violations "${violations} + 1")
            endif()
        endforeach()
    endforeach()
endforeach()

if(checked EQUAL 0)
    message(FATAL_ERROR "no source files under ${SOURCE_DIR}")
endif()
if(violations GREATER 0)
    message(FATAL_ERROR "${violations} include(s) against the dependency rule")
endif()
message(STATUS "${checked} files follow the dependency rule")
