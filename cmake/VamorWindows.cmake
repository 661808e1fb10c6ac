# The Windows build (cmake/mingw-w64-x86_64.cmake, scripts/build-windows.sh): the printer
# side's deliverables, side by side in build-win/bin as on Windows they are deployed. No
# tests here: the Linux build's windows/ tests run these programs under Wine.
set(VAMOR_TOOLS_ONLY ON)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
# The C and C++ run-time linked in: the folder runs on a clean Windows.
add_link_options(-static)
# Windows names: vamorctl.dll, not libvamorctl.dll.
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_IMPORT_LIBRARY_PREFIX "")

include(VamorVersion)

# Lua 5.1 for brenna.lua and its modules, when scripts/build-windows.sh found its source tree
# (scripts/lua-source.sh); without it the Windows build leaves out Lua and the modules alone.
set(VAMOR_LUA51_SOURCE "" CACHE PATH "Lua 5.1's source tree, for lua.exe and lua51.dll")
if(VAMOR_LUA51_SOURCE AND EXISTS ${VAMOR_LUA51_SOURCE}/src/lua.h)
  include(Lua51)
endif()

foreach(dir platform codec vamorctl download eprom journal pellin gateway)
  add_subdirectory(${dir})
endforeach()
