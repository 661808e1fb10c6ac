# Lua 5.1 for Windows: lua51.dll and lua.exe, compiled here from the tree of Debian's lua5.1
# source package (its patches applied, as the Linux lua5.1 is built) that
# scripts/lua-source.sh fetched. Lua's own code, so its warnings are not this project's.
set(LUA51_SRC ${VAMOR_LUA51_SOURCE}/src)
set(LUA51_FILES lapi lcode ldebug ldo ldump lfunc lgc llex lmem lobject lopcodes lparser lstate
                lstring ltable ltm lundump lvm lzio
                lauxlib lbaselib ldblib liolib lmathlib loslib ltablib lstrlib loadlib linit)
list(TRANSFORM LUA51_FILES PREPEND ${LUA51_SRC}/)
list(TRANSFORM LUA51_FILES APPEND .c)

add_library(lua51 SHARED ${LUA51_FILES})
# The API exported by lua51.dll and imported by lua.exe and the modules.
target_compile_definitions(lua51 PUBLIC LUA_BUILD_AS_DLL)
target_include_directories(lua51 SYSTEM PUBLIC ${LUA51_SRC} ${VAMOR_LUA51_SOURCE}/etc)
target_compile_options(lua51 PRIVATE -w)

add_executable(lua ${LUA51_SRC}/lua.c)
target_link_libraries(lua PRIVATE lua51)
target_compile_options(lua PRIVATE -w)
