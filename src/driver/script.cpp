#include "driver/script.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

bool CanOpenScript(const char* path) {
    std::ifstream file(path);
    if (file.fail() || file.bad()) return false;
    struct stat info {};
    if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return true;
}

int RunScript(lua_State* L, const char* path) {
    int status = luaL_loadfile(L, path);
    if (status == 0) status = lua_pcall(L, 0, LUA_MULTRET, 0);
    return status;
}

void ReportScriptError(lua_State* L) {
    if (lua_type(L, -1) == LUA_TNIL) return;
    if (const char* message = lua_tolstring(L, -1, nullptr)) {
        std::fflush(stdout);  // keep the order of the two streams on a shared console
        std::fprintf(stderr, "%s\n", message);
        std::fflush(stderr);
    }
}
