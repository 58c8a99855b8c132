# Lua 5.1 for the web build, compiled from Debian's lua5.1 source package
# (Debian's patches applied), as the native programs' liblua5.1 is built.
zarkel_source_package(lua5.1 ZARKEL_LUA_DIR)

# A copy of the source, with the conversions of numbers to integers made to
# give what the native build gives (web/lua_numbers.h): 64-bit lua_Integer,
# x86-64's results for numbers out of range, and string positions taken in
# 64 bits before they are cut to the string.
set(lua_src "${CMAKE_CURRENT_BINARY_DIR}/lua-src")
file(GLOB lua_files "${ZARKEL_LUA_DIR}/src/*.[ch]")
file(MAKE_DIRECTORY "${lua_src}")
# zarkel_lua_replace(VAR FROM TO): FROM, which must be there, becomes TO in VAR.
function(zarkel_lua_replace var from to)
  string(FIND "${${var}}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "Lua's source has changed: '${from}' is not in it")
  endif()
  string(REPLACE "${from}" "${to}" replaced "${${var}}")
  set(${var} "${replaced}" PARENT_SCOPE)
endfunction()
foreach(file IN LISTS lua_files)
  get_filename_component(name "${file}" NAME)
  if(NOT name MATCHES "^(luaconf\\.h|lstrlib\\.c)$")
    file(COPY_FILE "${file}" "${lua_src}/${name}" ONLY_IF_DIFFERENT)
  endif()
endforeach()
file(READ "${ZARKEL_LUA_DIR}/src/luaconf.h" luaconf)
zarkel_lua_replace(luaconf "#define LUA_INTEGER\tptrdiff_t" "#define LUA_INTEGER\tlong long")
zarkel_lua_replace(luaconf "#define lua_number2int(i,d)\t((i)=(int)(d))"
                           "#define lua_number2int(i,d)\t((i)=zarkel_number_to_int(d))")
zarkel_lua_replace(luaconf "#define lua_number2integer(i,d)\t((i)=(lua_Integer)(d))"
                           "#define lua_number2integer(i,d)\t((i)=zarkel_number_to_integer(d))")
file(CONFIGURE OUTPUT "${lua_src}/luaconf.h" CONTENT "${luaconf}" @ONLY)
file(READ "${ZARKEL_LUA_DIR}/src/lstrlib.c" lstrlib)
zarkel_lua_replace(lstrlib "static ptrdiff_t posrelat (ptrdiff_t pos, size_t len) {"
                           "static ptrdiff_t posrelat (lua_Integer pos, size_t len) {")
zarkel_lua_replace(lstrlib "if (pos < 0) pos += (ptrdiff_t)len + 1"
                           "if (pos < 0) pos += (lua_Integer)len + 1")
zarkel_lua_replace(lstrlib "return (pos >= 0) ? pos : 0"
                           "return (pos >= 0) ? (pos > (lua_Integer)len + 1 ? (ptrdiff_t)len + 1 : (ptrdiff_t)pos) : 0")
zarkel_lua_replace(lstrlib "(LUA_INTFRM_T)luaL_checknumber(L, arg)"
                           "(LUA_INTFRM_T)zarkel_number_to_integer(luaL_checknumber(L, arg))")
zarkel_lua_replace(lstrlib "(unsigned LUA_INTFRM_T)luaL_checknumber(L, arg)"
                           "(unsigned LUA_INTFRM_T)zarkel_number_to_unsigned(luaL_checknumber(L, arg))")
file(CONFIGURE OUTPUT "${lua_src}/lstrlib.c" CONTENT "${lstrlib}" @ONLY)

file(GLOB lua_sources "${lua_src}/l*.c")
list(APPEND lua_sources "${lua_src}/lstrlib.c")
list(REMOVE_DUPLICATES lua_sources)
list(REMOVE_ITEM lua_sources "${lua_src}/lua.c" "${lua_src}/luac.c")

# Debian's luaconf.h includes a header that its packaging generates.
file(WRITE "${lua_src}/lua5.1-deb-multiarch.h.new" "#define DEB_HOST_MULTIARCH \"wasm32-unknown-emscripten\"\n")
file(COPY_FILE "${lua_src}/lua5.1-deb-multiarch.h.new" "${lua_src}/lua5.1-deb-multiarch.h" ONLY_IF_DIFFERENT)

add_library(zarkel_lua_source STATIC ${lua_sources})
set_target_properties(zarkel_lua_source PROPERTIES C_STANDARD 99)
# LUA_USELONGLONG: string.format's %d takes 64 bits, as on the native build.
target_compile_definitions(zarkel_lua_source PUBLIC LUA_USE_POSIX LUA_USELONGLONG)
target_compile_options(zarkel_lua_source PRIVATE -w)
target_compile_options(zarkel_lua_source PUBLIC "SHELL:-include ${PROJECT_SOURCE_DIR}/web/lua_numbers.h")
# The engine includes <lua.hpp>, which the source keeps in etc/.
target_include_directories(zarkel_lua_source PUBLIC "${lua_src}" "${ZARKEL_LUA_DIR}/etc")
