# mavelo_add_test(<name> SOURCES <files...> LIBS <targets...> [OWN_MAIN])
# Builds one GoogleTest executable and registers its cases with CTest as <name>.<case>.
# OWN_MAIN: the sources bring their own main() (window tests start a QApplication).
find_package(GTest REQUIRED)
include(GoogleTest)

function(mavelo_add_test name)
    cmake_parse_arguments(T "OWN_MAIN" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    # Shared test helpers are included as "common/...".
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    if(T_OWN_MAIN)
        target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock mavelo_warnings)
    else()
        target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock mavelo_warnings)
    endif()
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60)
endfunction()
