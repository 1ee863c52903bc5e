# orven_add_gtest(<name>
#     LABEL <unit|ui|integration|e2e|bench-smoke>
#     SOURCES <files...>
#     [LINK <targets...>]          default: orven_hub_core
#     [NETNS]                      run inside tests/support/netns-run (private network, test CA, vendor servers)
#     [KEYRING]                    run inside tests/support/keyring-run (private D-Bus session with a Secret Service)
#     [XVFB]                       run inside tests/support/display-run (private X display with a window manager)
#     [TIMEOUT <seconds>])         default: 300
#
# One CTest entry per executable: the wrappers start servers once per suite, not once per test case.
find_package(GTest REQUIRED)
include(GoogleTest)

function(orven_add_gtest name)
    cmake_parse_arguments(ARG "NETNS;KEYRING;XVFB" "LABEL;TIMEOUT" "SOURCES;LINK" ${ARGN})
    if(NOT ARG_LABEL)
        message(FATAL_ERROR "orven_add_gtest(${name}): LABEL is required")
    endif()
    if(NOT ARG_LINK)
        set(ARG_LINK orven_hub_core)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()

    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LINK} orven_test_support GTest::gtest GTest::gmock)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ORVEN_OUTPUT_DIR}/tests")

    set(command $<TARGET_FILE:${name}>)
    if(ARG_KEYRING)
        set(command "${PROJECT_SOURCE_DIR}/tests/support/keyring-run" ${command})
    endif()
    if(ARG_XVFB)
        set(command "${PROJECT_SOURCE_DIR}/tests/support/display-run" ${command})
    endif()
    if(ARG_NETNS)
        set(command "${PROJECT_SOURCE_DIR}/tests/support/netns-run" ${command})
    endif()
    add_test(NAME ${name} COMMAND ${command} --gtest_output=xml:${CMAKE_BINARY_DIR}/test-results/${name}.xml)
    set_tests_properties(${name} PROPERTIES
        LABELS "${ARG_LABEL}"
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "ORVEN_SOURCE_DIR=${PROJECT_SOURCE_DIR};ORVEN_BIN_DIR=${ORVEN_OUTPUT_DIR}")
endfunction()

# Adds every direct subdirectory of <dir> that has a CMakeLists.txt, so that each subsystem's tests stand alone.
function(orven_add_test_subdirectories dir)
    file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS "${dir}/*")
    list(SORT children)
    foreach(child IN LISTS children)
        if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
            add_subdirectory("${child}")
        endif()
    endforeach()
endfunction()
