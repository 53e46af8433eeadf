# expat, cross-compiled as a static library from Debian's source package,
# which the setup script unpacks outside the repository (EXPAT_SOURCE_DIR).
set(EXPAT_SOURCE_DIR "" CACHE PATH "expat source tree (the folder holding expat/CMakeLists.txt)")
if(NOT EXISTS "${EXPAT_SOURCE_DIR}/expat/CMakeLists.txt")
    message(FATAL_ERROR "EXPAT_SOURCE_DIR does not hold expat's source; scripts/setup fetches it")
endif()

set(EXPAT_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(EXPAT_BUILD_TOOLS OFF CACHE BOOL "" FORCE)
set(EXPAT_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(EXPAT_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(EXPAT_BUILD_DOCS OFF CACHE BOOL "" FORCE)
set(EXPAT_BUILD_PKGCONFIG OFF CACHE BOOL "" FORCE)
set(EXPAT_ENABLE_INSTALL OFF CACHE BOOL "" FORCE)
# No DTDs: XMPP forbids them, and Debian's patched source only builds
# through CMake without them (its "#if XML_DTD == 1" needs a value).
set(EXPAT_DTD OFF CACHE BOOL "" FORCE)
add_subdirectory("${EXPAT_SOURCE_DIR}/expat" "${CMAKE_BINARY_DIR}/expat" EXCLUDE_FROM_ALL SYSTEM)

# Code that includes expat.h links against the static library.
target_compile_definitions(expat INTERFACE XML_STATIC)
