# Lua 5.1 for the web build, compiled from Debian's lua5.1 source package
# (Debian's patches applied), as the native programs' liblua5.1 is built.
zarkel_source_package(lua5.1 ZARKEL_LUA_DIR)
set(lua_src "${ZARKEL_LUA_DIR}/src")
file(GLOB lua_sources "${lua_src}/l*.c")
list(REMOVE_ITEM lua_sources "${lua_src}/lua.c" "${lua_src}/luac.c")

# Debian's luaconf.h includes a header that its packaging generates.
set(lua_generated "${CMAKE_CURRENT_BINARY_DIR}/lua-include")
file(WRITE "${lua_generated}/lua5.1-deb-multiarch.h.new"
     "#define DEB_HOST_MULTIARCH \"wasm32-unknown-emscripten\"\n")
file(COPY_FILE "${lua_generated}/lua5.1-deb-multiarch.h.new"
     "${lua_generated}/lua5.1-deb-multiarch.h" ONLY_IF_DIFFERENT)

add_library(zarkel_lua_source STATIC ${lua_sources})
set_target_properties(zarkel_lua_source PROPERTIES C_STANDARD 99)
# LUA_USELONGLONG: string.format's %d takes 64 bits, as on the native build.
target_compile_definitions(zarkel_lua_source PUBLIC LUA_USE_POSIX LUA_USELONGLONG)
target_compile_options(zarkel_lua_source PRIVATE -w)
target_include_directories(zarkel_lua_source PUBLIC "${lua_src}" "${lua_generated}")
# The engine includes <lua.hpp>, which the source keeps in etc/.
target_include_directories(zarkel_lua_source PUBLIC "${ZARKEL_LUA_DIR}/etc")
