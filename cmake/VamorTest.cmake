# Test helpers shared by every folder.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# Tests build outside build/bin so that only deliverables land there.
set(VAMOR_TEST_DIR ${CMAKE_BINARY_DIR}/tests)

# Lua modules are loaded by the system's lua5.1, which is not built with AddressSanitizer,
# and the ASan runtime must come first in a process. So a module keeps UBSan only; its C
# logic lives in plain functions that the gtest suites check under ASan.
function(vamor_foreign_loaded target)
  if(VAMOR_SANITIZE)
    get_target_property(opts ${target} COMPILE_OPTIONS)
    list(REMOVE_ITEM opts -fsanitize=address,undefined)
    list(APPEND opts -fsanitize=undefined)
    set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${opts}")
    get_target_property(lopts ${target} LINK_OPTIONS)
    list(REMOVE_ITEM lopts -fsanitize=address,undefined)
    list(APPEND lopts -fsanitize=undefined)
    set_target_properties(${target} PROPERTIES LINK_OPTIONS "${lopts}")
  endif()
endfunction()

# vamor_gtest(NAME SOURCES src... [LIBS lib...])
function(vamor_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vamor_testsupport GTest::gtest GTest::gtest_main
                                        GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VAMOR_TEST_DIR})
  target_compile_definitions(${name} PRIVATE
    VAMOR_BIN_DIR="${VAMOR_BIN_DIR}" VAMOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
