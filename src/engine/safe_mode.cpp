// Safe mode for other people's scripts: being built; until then it takes nothing away.
#include "engine/safe_mode.h"

namespace engine {

void ApplySafeMode(lua_State*, const char*) {}

bool ExitRequested(lua_State*, int*) { return false; }

}  // namespace engine
