# Test helpers shared by every folder.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# Tests build outside build/bin so that only deliverables land there.
set(VAMOR_TEST_DIR ${CMAKE_BINARY_DIR}/tests)

# Programs from outside the build (lua5.1, gpg) that load a sanitized module or run a
# sanitized child need the sanitizer runtime preloaded; leak checks stay with our own code.
set(VAMOR_TEST_ENV "")
if(VAMOR_SANITIZE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE VAMOR_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(VAMOR_FOREIGN_ENV "LD_PRELOAD=${VAMOR_ASAN_RUNTIME}" "ASAN_OPTIONS=detect_leaks=0")
else()
  set(VAMOR_FOREIGN_ENV "")
endif()

# vamor_gtest(NAME SOURCES src... [LIBS lib...])
function(vamor_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VAMOR_TEST_DIR})
  target_compile_definitions(${name} PRIVATE
    VAMOR_BIN_DIR="${VAMOR_BIN_DIR}" VAMOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
