// Every function of the `turtle` and `bit` libraries, under every name a
// script can use, called from a real Lua state with arguments of every kind a
// script can pass, in any number. The input bytes choose the calls and their
// arguments; each call runs under lua_pcall on a fresh turtle per input,
// drawing into a guarded canvas.
//
// Checked per call: it returns; a failure is Lua's argument error and leaves
// the turtle and the manager as they were; a success returns what the
// function promises (count and kind of results, whole positions, Goto's
// truncated arguments, an opaque pen colour). Per input: nothing was written
// outside the canvas, and the Lua stack is back where it started.
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include <lua.hpp>

#include "driver/libraries.h"
#include "guarded_canvas.h"
#include "turtle/turtle.h"

namespace {

enum class Results {
    None,
    Position,  // x and y of the turtle, whole numbers
    Target,    // the same, equal to the two arguments truncated
    Heading,
    Toggle,
    Greeting,
    Number,
};

struct Function {
    const char* library;
    const char* name;
    Results results;
};

constexpr Function kFunctions[] = {
    {"turtle", "Go", Results::Position},        {"turtle", "TurnLeft", Results::Heading},
    {"turtle", "TurnRight", Results::Heading},  {"turtle", "Reset", Results::None},
    {"turtle", "Show", Results::None},          {"turtle", "Goto", Results::Target},
    {"turtle", "PenDown", Results::None},       {"turtle", "PenUp", Results::None},
    {"turtle", "PenToggle", Results::Toggle},   {"turtle", "SetColor", Results::None},
    {"turtle", "SetAngle", Results::None},      {"turtle", "vorwaerts", Results::Position},
    {"turtle", "links", Results::Heading},      {"turtle", "rechts", Results::Heading},
    {"turtle", "gehezu", Results::Target},    {"turtle", "drehezu", Results::None},
    {"turtle", "stifthoch", Results::None},     {"turtle", "stiftab", Results::None},
    {"turtle", "stiftfarbe", Results::None},    {"turtle", "anfang", Results::None},
    {"turtle", "HelloTurtle", Results::Greeting},
    {"bit", "bnot", Results::Number},           {"bit", "band", Results::Number},
    {"bit", "bor", Results::Number},            {"bit", "bxor", Results::Number},
    {"bit", "lshift", Results::Number},         {"bit", "rshift", Results::Number},
    {"bit", "arshift", Results::Number},        {"bit", "mod", Results::Number},
};
constexpr int kFunctionCount = sizeof kFunctions / sizeof kFunctions[0];

// Numbers at the edges of every conversion the libraries make.
const double kEdgeNumbers[] = {
    0.0, -0.0, 0.5, -0.5, 0.9, -0.9, 1.5, 2.5, -2.5, 44.5, 45.5, 45.9, -50.8,
    0.49999999999999994, 4.9406564584124654e-324, -2.2250738585072014e-308,
    90, 180, 270, 360, -360, 900, 255, 256, -1, 300,
    2147483647.0, 2147483647.5, 2147483648.0, -2147483648.0, -2147483648.9, -2147483649.0,
    4294967296.0, 9007199254740992.0, 9223372036854775807.0, -9223372036854775808.0,
    18446744073709551616.0, 1e300, -1e300,
    std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
};

// Texts Lua turns into numbers, and a few it does not.
const char* const kNumericTexts[] = {
    "100", " 100 ", "-50.8", "0x10", "0X7fffffff", "1e2", "2147483648", "-2147483649",
    "1e309", "-1e309", "nan", "inf", "-inf", "0x", "", " ", "1 2", "5e-324", "44.5", "\t7\n",
};

// Colour names, near misses, and names cut short by a zero byte.
const std::string kColorTexts[] = {
    "blue", "blau", "red", "rot", "green", "gruen", "yellow", "gelb", "orange", "purple",
    "violett", "pink", "grey", "grau", "black", "schwarz", "Red", "red ", "whit", "white",
    std::string("red\0blue", 8), std::string("\0red", 4), std::string("rot\0", 4),
};

[[noreturn]] void Fail(const Function& function, const char* what) {
    std::fprintf(stderr, "%s.%s: %s\n", function.library, function.name, what);
    std::abort();
}

int DoNothing(lua_State*) { return 0; }

// Pushes one argument; returns its number when it is a Lua number.
std::optional<double> PushArgument(lua_State* L, FuzzedDataProvider& data) {
    switch (data.ConsumeIntegralInRange(0, 14)) {
    case 0: lua_pushnil(L); return {};
    case 1: lua_pushboolean(L, data.ConsumeBool()); return {};
    case 2: {
        const double value = data.ConsumeIntegral<std::int8_t>();
        lua_pushnumber(L, value);
        return value;
    }
    case 3: {
        const double value = data.ConsumeIntegral<std::int32_t>();
        lua_pushnumber(L, value);
        return value;
    }
    case 4: {  // a fraction
        const double value = data.ConsumeIntegral<std::int16_t>() /
                             static_cast<double>(data.ConsumeIntegralInRange(1, 64));
        lua_pushnumber(L, value);
        return value;
    }
    case 5: {  // any bit pattern: NaNs, subnormals, huge values
        const double value = std::bit_cast<double>(data.ConsumeIntegral<std::uint64_t>());
        lua_pushnumber(L, value);
        return value;
    }
    case 6:
    case 7: {
        const double value = data.PickValueInArray(kEdgeNumbers);
        lua_pushnumber(L, value);
        return value;
    }
    case 8: lua_pushstring(L, data.PickValueInArray(kNumericTexts)); return {};
    case 9: {  // a number written out, as a script might build it
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", data.PickValueInArray(kEdgeNumbers));
        lua_pushstring(L, text);
        return {};
    }
    case 10: {
        const std::string& text = data.PickValueInArray(kColorTexts);
        lua_pushlstring(L, text.data(), text.size());
        return {};
    }
    case 11: {  // any bytes, zeros included
        const std::string text = data.ConsumeRandomLengthString(24);
        lua_pushlstring(L, text.data(), text.size());
        return {};
    }
    case 12:
        lua_createtable(L, 0, 0);
        if (data.ConsumeBool()) {
            lua_pushnumber(L, 5);
            lua_rawseti(L, -2, 1);
        }
        return {};
    case 13: lua_pushcfunction(L, DoNothing); return {};
    default:
        if (data.ConsumeBool())
            lua_newthread(L);
        else
            lua_newuserdata(L, 8);
        return {};
    }
}

// A number cut toward zero to 32 bits; out of range, or NaN, gives the minimum.
double Truncated32(double value) {
    const double whole = std::trunc(value);
    if (!(whole >= -2147483648.0 && whole <= 2147483647.0)) return -2147483648.0;
    return whole;
}

struct TurtleState {
    std::uint64_t x, y, heading;
    std::uint32_t color;
    bool penDown;
    std::int32_t errorCode;

    static TurtleState Of(const ztTurtle& turtle) {
        return {std::bit_cast<std::uint64_t>(turtle.x), std::bit_cast<std::uint64_t>(turtle.y),
                std::bit_cast<std::uint64_t>(turtle.heading), turtle.color, turtle.penDown,
                turtle.manager->errorCode};
    }
    bool operator==(const TurtleState&) const = default;
};

bool IsWhole32(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TNUMBER) return false;
    const double value = lua_tonumber(L, index);
    return value == std::trunc(value) && value >= -2147483648.0 && value <= 2147483647.0;
}

void CheckResults(lua_State* L, const Function& function, int base, bool penBefore,
                  const std::optional<double> (&numbers)[2]) {
    const int count = lua_gettop(L) - base;
    switch (function.results) {
    case Results::None:
        if (count != 0) Fail(function, "returned values");
        break;
    case Results::Position:
    case Results::Target:
        if (count != 2 || !IsWhole32(L, base + 1) || !IsWhole32(L, base + 2))
            Fail(function, "did not return a whole position");
        if (function.results == Results::Target && numbers[0] && numbers[1] &&
            (lua_tonumber(L, base + 1) != Truncated32(*numbers[0]) ||
             lua_tonumber(L, base + 2) != Truncated32(*numbers[1])))
            Fail(function, "did not return its truncated arguments");
        break;
    case Results::Heading:
        if (count != 1 || lua_type(L, base + 1) != LUA_TNUMBER ||
            !std::isfinite(lua_tonumber(L, base + 1)))
            Fail(function, "did not return a heading");
        break;
    case Results::Toggle:
        if (count != 1 || lua_type(L, base + 1) != LUA_TBOOLEAN ||
            lua_toboolean(L, base + 1) == penBefore ||
            lua_toboolean(L, base + 1) != g_turtle->penDown)
            Fail(function, "did not flip the pen");
        break;
    case Results::Greeting: {
        std::size_t length = 0;
        const char* text = count == 1 && lua_type(L, base + 1) == LUA_TSTRING
                               ? lua_tolstring(L, base + 1, &length)
                               : nullptr;
        if (!text || std::string(text, length) != "Hello there :)") Fail(function, "did not greet");
        break;
    }
    case Results::Number: {
        const double value = count == 1 && lua_type(L, base + 1) == LUA_TNUMBER
                                 ? lua_tonumber(L, base + 1)
                                 : std::numeric_limits<double>::quiet_NaN();
        if (!(value == std::trunc(value)) || std::fabs(value) > 18446744073709551616.0)
            Fail(function, "did not return one whole number");
        break;
    }
    }
    if (g_turtle->color >> 24 != 0xFF) Fail(function, "left a pen colour that is not opaque");
}

void CallOne(lua_State* L, FuzzedDataProvider& data) {
    const Function& function = kFunctions[data.ConsumeIntegralInRange(0, kFunctionCount - 1)];
    int argumentCount = data.ConsumeIntegralInRange(0, 5);
    if (argumentCount == 5) argumentCount = data.ConsumeIntegralInRange(5, 48);  // too many

    const int base = lua_gettop(L);
    if (!lua_checkstack(L, argumentCount + 8)) Fail(function, "no stack space");
    lua_getglobal(L, function.library);
    lua_getfield(L, -1, function.name);
    lua_remove(L, -2);
    if (!lua_iscfunction(L, -1)) Fail(function, "is not registered");
    std::optional<double> numbers[2];
    for (int n = 0; n < argumentCount; ++n) {
        std::optional<double> number = PushArgument(L, data);
        if (n < 2) numbers[n] = number;
    }

    const TurtleState before = TurtleState::Of(*g_turtle);
    if (lua_pcall(L, argumentCount, LUA_MULTRET, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        if (!message || std::strncmp(message, "bad argument #", 14) != 0)
            Fail(function, "failed with something other than an argument error");
        if (!(TurtleState::Of(*g_turtle) == before))
            Fail(function, "changed the turtle or the error code before failing");
    } else {
        CheckResults(L, function, base, before.penDown, numbers);
    }
    lua_settop(L, base);
}

GuardedCanvas* g_canvas = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_luaState = luaL_newstate();
    if (!g_luaState) std::abort();
    OpenLibraries();
    lua_settop(g_luaState, 0);
    g_canvas = new GuardedCanvas;
    g_manager = &g_canvas->manager();
    g_canvasWidth = GuardedCanvas::kWidth;
    g_canvasHeight = GuardedCanvas::kHeight;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    delete g_turtle;
    g_turtle = new ztTurtle;
    g_manager->errorCode = 0;

    FuzzedDataProvider data(bytes, size);
    while (data.remaining_bytes() > 0) CallOne(g_luaState, data);

    if (lua_gettop(g_luaState) != 0) {
        std::fprintf(stderr, "the Lua stack holds %d values after the calls\n",
                     lua_gettop(g_luaState));
        std::abort();
    }
    g_canvas->CheckSurroundings();
    return 0;
}
