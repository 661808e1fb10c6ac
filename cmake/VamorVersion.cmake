# The version the commands print with --version.
set(VAMOR_VERSION_DIR ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${VAMOR_VERSION_DIR}/vamor_version.h CONTENT
  "#pragma once\n#define VAMOR_VERSION \"${PROJECT_VERSION}\"\n")
add_library(vamor_version INTERFACE)
target_include_directories(vamor_version INTERFACE ${VAMOR_VERSION_DIR})
