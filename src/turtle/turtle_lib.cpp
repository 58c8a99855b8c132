/*
 * Exposes the turtle to Lua scripts as the global table `turtle`. Each C function first checks and
 * converts its Lua arguments, then looks up the global turtle through Turtle, calls or sets its
 * members, and pushes back a position, heading or pen state where it returns anything. Distances
 * and turns truncate to 32-bit integers, while colour components and SetAngle round half to even.
 * The registration table lists every function under an English name and again under an alias that
 * points at the same C function.
 */
#include "turtle/turtle_lib.h"

#include <cstdint>
#include <cstring>

#include "common/convert.h"
#include "turtle/turtle.h"

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFF;

struct ColorName {
    const char* name;
    std::uint32_t color;
};

// Tried in this order; any other name gives white.
constexpr ColorName kColorNames[] = {
    {"blue", 0xFF0000FF},   {"blau", 0xFF0000FF},    {"red", 0xFFFF0000},
    {"rot", 0xFFFF0000},    {"green", 0xFF00FF00},   {"gruen", 0xFF00FF00},
    {"yellow", 0xFFFFFF00}, {"gelb", 0xFFFFFF00},    {"orange", 0xFFFF8000},
    {"purple", 0xFFB42DD2}, {"violett", 0xFFB42DD2}, {"pink", 0xFFFA3CB4},
    {"grey", 0xFF808080},   {"grau", 0xFF808080},    {"black", 0xFF000000},
    {"schwarz", 0xFF000000},
};

// The turtle is gone once the window has closed, but the script's finalizers
// still run while the Lua state closes; a turtle call there gets a Lua error,
// which the closing state swallows.
ztTurtle& Turtle(lua_State* L) {
    if (g_turtle == nullptr) luaL_error(L, "the turtle is gone: the picture has already been shown");
    return *g_turtle;
}

// Both read a Lua number, which luaL_checknumber turns into a Lua error for non-numbers, and
// differ only in rounding: 3.5 truncates to 3 but rounds to 4, and 2.5 gives 2 either way.
std::int32_t CheckTruncated(lua_State* L, int arg) { return TruncateToInt32(luaL_checknumber(L, arg)); }
std::int32_t CheckRounded(lua_State* L, int arg) { return RoundHalfEvenToInt32(luaL_checknumber(L, arg)); }

// Reports turtle coordinates truncated toward zero, so x = -2.7 gives -2; the return value is the
// count of pushed results.
int PushPosition(lua_State* L, const ztTurtle& turtle) {
    lua_pushnumber(L, TruncateToInt32(turtle.x));
    lua_pushnumber(L, TruncateToInt32(turtle.y));
    return 2;
}

int Go(lua_State* L) {
    // The argument is checked before the turtle is looked up, so a bad distance is reported as
    // such even once the turtle is gone.
    const std::int32_t distance = CheckTruncated(L, 1);
    ztTurtle& turtle = Turtle(L);
    turtle.MoveForward(distance);
    return PushPosition(L, turtle);
}

int TurnLeft(lua_State* L) {
    const std::int32_t degrees = CheckTruncated(L, 1);
    lua_pushnumber(L, Turtle(L).TurnLeft(degrees));
    return 1;
}

int TurnRight(lua_State* L) {
    const std::int32_t degrees = CheckTruncated(L, 1);
    lua_pushnumber(L, Turtle(L).TurnRight(degrees));
    return 1;
}

int Reset(lua_State* L) {
    Turtle(L).Reset();
    return 0;
}

int Show(lua_State* L) {
    Turtle(L).StampTurtle();
    return 0;
}

int Goto(lua_State* L) {
    const std::int32_t x = CheckTruncated(L, 1);
    const std::int32_t y = CheckTruncated(L, 2);
    ztTurtle& turtle = Turtle(L);
    turtle.MoveTo(x, y);
    return PushPosition(L, turtle);
}

int PenDown(lua_State* L) {
    Turtle(L).penDown = true;
    return 0;
}

int PenUp(lua_State* L) {
    Turtle(L).penDown = false;
    return 0;
}

int PenToggle(lua_State* L) {
    ztTurtle& turtle = Turtle(L);
    turtle.penDown = !turtle.penDown;
    lua_pushboolean(L, turtle.penDown);
    return 1;
}

std::uint32_t ColorNamed(const char* text) {
    // Compared as a C string: the name ends at the first zero byte.
    for (const ColorName& entry : kColorNames)
        if (std::strcmp(text, entry.name) == 0) return entry.color;
    return kWhite;
}

int SetColor(lua_State* L) {
    std::uint32_t color = kWhite;
    // Dispatches on the argument count alone: two or four arguments give white rather than an
    // error, and a single number passes luaL_checklstring as its string form, which matches no
    // name.
    switch (lua_gettop(L)) {
    case 1:
        color = ColorNamed(luaL_checklstring(L, 1, nullptr));
        break;
    // Example: (255, 128, 0.4) packs to 0xFFFF8000, with the top byte always 0xFF.
    case 3: {
        // Each component keeps its low byte: 256 gives 0, -1 gives 255.
        const auto red = static_cast<std::uint32_t>(CheckRounded(L, 1)) & 0xFF;
        const auto green = static_cast<std::uint32_t>(CheckRounded(L, 2)) & 0xFF;
        const auto blue = static_cast<std::uint32_t>(CheckRounded(L, 3)) & 0xFF;
        color = 0xFF000000 | red << 16 | green << 8 | blue;
        break;
    }
    default:  // any other number of arguments: white
        break;
    }
    Turtle(L).color = color;
    return 0;
}

int SetAngle(lua_State* L) {
    // Unlike TurnLeft and TurnRight, the angle is rounded: 90.5 gives 90 and 91.5 gives 92.
    const std::int32_t degrees = CheckRounded(L, 1);
    Turtle(L).SetAngle(degrees);
    return 0;
}

int HelloTurtle(lua_State* L) {
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    luaL_addstring(&buffer, "Hello there :)");
    luaL_pushresult(&buffer);
    return 1;
}

}  // namespace

const luaL_Reg turtleLibrary[] = {
    {"Go", Go},
    {"TurnLeft", TurnLeft},
    {"TurnRight", TurnRight},
    {"Reset", Reset},
    {"Show", Show},
    {"Goto", Goto},
    {"PenDown", PenDown},
    {"PenUp", PenUp},
    {"PenToggle", PenToggle},
    {"SetColor", SetColor},
    {"SetAngle", SetAngle},
    {"vorwaerts", Go},
    {"links", TurnLeft},
    {"rechts", TurnRight},
    {"gehezu", Goto},
    {"drehezu", SetAngle},
    {"stifthoch", PenUp},
    {"stiftab", PenDown},
    {"stiftfarbe", SetColor},
    {"anfang", Reset},
    {"HelloTurtle", HelloTurtle},
    {nullptr, nullptr},
};

// luaL_register creates or reuses the global table `turtle`, fills it from turtleLibrary and
// leaves it on the stack as the one returned value.
int luaopen_turtle(lua_State* L) {
    luaL_register(L, "turtle", turtleLibrary);
    return 1;
}
