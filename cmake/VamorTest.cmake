# Test helpers shared by every folder. Without BUILD_TESTING the tests are still defined
# (the folders refer to them) but neither registered nor built by default.
if(BUILD_TESTING)
  enable_testing()
endif()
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

# vamor_gtest(NAME SOURCES src... [LIBS lib...] [PROPERTIES name value...])
function(vamor_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vamor_testsupport GTest::gtest GTest::gtest_main
                                        GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VAMOR_TEST_DIR})
  target_compile_definitions(${name} PRIVATE
    VAMOR_BIN_DIR="${VAMOR_BIN_DIR}" VAMOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(BUILD_TESTING)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
  endif()
endfunction()

# Leaves out of the default target every target of the tree that `deliverables` does not
# name: test programs, test-only libraries and drivers. What the deliverables need is still
# built as their dependency, so `all` (and cpack, which builds it) makes exactly them.
function(vamor_default_target_is_deliverables)
  get_property(wanted TARGET deliverables PROPERTY MANUALLY_ADDED_DEPENDENCIES)
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      if(NOT target IN_LIST wanted)
        set_property(TARGET ${target} PROPERTY EXCLUDE_FROM_ALL TRUE)
      endif()
    endforeach()
  endwhile()
endfunction()
