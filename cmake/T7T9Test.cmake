# t7t9_add_test(<name> SOURCES <files...> LIBRARIES <targets...> [TIMEOUT <seconds>])
#
# Builds one Qt Test executable and registers it with CTest. Tests run
# offscreen, and with the sanitizers' settings when the build uses them.
function(t7t9_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Test ${ARG_LIBRARIES})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set(env "QT_QPA_PLATFORM=offscreen")
    if(T7T9_SANITIZE)
        list(APPEND env
            "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1"
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
            "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0")
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${env}")
endfunction()

# Under the sanitizers, take whole stacks for allocations: Qt's libraries
# have no frame pointers, so the default fast unwinding stops inside them,
# and the suppression of the offscreen platform's leaked screen in
# scripts/lsan.supp could not see the Qt function that it names. GUI tests
# call this after t7t9_add_test.
function(t7t9_whole_allocation_stacks test)
    if(T7T9_SANITIZE)
        get_test_property(${test} ENVIRONMENT env)
        list(TRANSFORM env REPLACE "^ASAN_OPTIONS=" "ASAN_OPTIONS=fast_unwind_on_malloc=0:")
        set_tests_properties(${test} PROPERTIES ENVIRONMENT "${env}")
    endif()
endfunction()
