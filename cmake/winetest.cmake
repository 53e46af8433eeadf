# dromlet_add_test(NAME <name> SOURCES <files...> [LIBRARIES <targets...>] [ARGS <args...>])
# One GoogleTest program, run by CTest through Wine (the crosscompiling
# emulator). Every test program carries the module's resources, so the code
# under test finds the same strings, icons and dialogs as in Dromlet.dll.
function(dromlet_add_test)
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBRARIES;ARGS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_compile_options(${T_NAME} PRIVATE ${DROMLET_WARNINGS})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBRARIES} dromlet_resources GTest::gtest GTest::gtest_main)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_ARGS})
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 120)
endfunction()
