/*
 * Tests the Lua turtle library by running Lua chunks against a turtle on an 800 x 600 buffer
 * canvas. The checks cover what the chunks return, what they draw, and what they leave in the
 * turtle's fields. Each test gets a Lua state with the standard libraries and the turtle library
 * opened, and Run turns a chunk's results or its error into one string. Two of the tables call
 * StartOver for each case, so every chunk begins with a new turtle and canvas, which Canvas() then
 * returns. The other tables reset the fields they watch before each case.
 */
#include "turtle/turtle_lib.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "turtle/turtle_fixture.h"

namespace {

class TurtleLibrary : public TurtleTest {
protected:
    // luaopen_turtle is called with the module name as its only argument and its results are
    // dropped. The registration test expects this to leave both a global turtle and
    // package.loaded.turtle.
    TurtleLibrary() : L(luaL_newstate()) {
        luaL_openlibs(L);
        lua_pushcfunction(L, luaopen_turtle);
        lua_pushstring(L, "turtle");
        lua_call(L, 1, 0);
    }
    ~TurtleLibrary() override { lua_close(L); }

    // The chunk's results through tostring, separated by blanks, or its error text.
    std::string Run(const std::string& chunk) {
        // A load or run failure leaves the error message on top of the stack. Clearing the stack
        // means every Run starts empty, so values from an earlier chunk are never counted again.
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            std::string message = lua_tostring(L, -1);
            lua_settop(L, 0);
            return message;
        }
        std::string results;
        for (int i = 1, top = lua_gettop(L); i <= top; ++i) {
            // The global tostring turns nil, booleans and tables into text too: results false and
            // true give "false true", and a chunk with no results yields "".
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            if (i > 1) results += ' ';
            results += lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        lua_settop(L, 0);
        return results;
    }

    // A fresh turtle on a fresh canvas for each case of a table.
    void StartOver() {
        // Replacing canvas_ destroys the previous case's canvas, and g_manager is pointed at the
        // new one so drawing lands there. The size globals set by TurtleTest stay 800 x 600.
        delete g_turtle;
        canvas_ = std::make_unique<CanvasFixture>();
        g_manager = &canvas_->manager();
        g_turtle = new ztTurtle;
    }
    // Until StartOver runs, the turtle draws on the fixture's own canvas.
    CanvasFixture& Canvas() { return canvas_ ? *canvas_ : canvas; }

    lua_State* L;

private:
    std::unique_ptr<CanvasFixture> canvas_;
};

TEST_F(TurtleLibrary, ReturnsTruncatedPositionsAndReportedHeadings) {
    // Positions come back truncated toward zero, and TurnLeft and TurnRight truncate their angle:
    // 45.9 gives 45. SetAngle instead rounds to nearest with halves to even, so 44.5 gives 44 and
    // 45.5 gives 46. Turns wrap into 0 to 359 (TurnRight(90) gives 270), but SetAngle(-90) stays
    // -90.
    const struct {
        const char* chunk;
        const char* results;
    } cases[] = {
        {"return turtle.Go(100)", "100 0"},
        {"turtle.Go(100) return turtle.TurnLeft(90)", "90"},
        {"turtle.Go(100) turtle.TurnLeft(90) return turtle.Go(50)", "100 50"},
        {"return turtle.Go('100')", "100 0"},
        {"return turtle.Go(-50.8)", "-50 0"},
        {"return turtle.Go(0.9)", "0 0"},
        {"turtle.TurnLeft(45) return turtle.Go(10)", "7 7"},  // 7.07 each way
        {"turtle.TurnLeft(180) return turtle.Go(3)", "-3 0"},
        {"return turtle.Goto(-3.7, 2.9)", "-3 2"},
        {"return turtle.Goto(5, 6, 'ignored')", "5 6"},
        {"return turtle.TurnLeft(45.9)", "45"},
        {"return turtle.TurnLeft(360)", "0"},
        {"return turtle.TurnRight(90)", "270"},
        {"return turtle.TurnRight(-45.9)", "45"},
        {"turtle.SetAngle(45.9) return turtle.TurnLeft(0)", "46"},
        {"turtle.SetAngle(44.5) return turtle.TurnLeft(0)", "44"},
        {"turtle.SetAngle(45.5) return turtle.TurnLeft(0)", "46"},
        {"turtle.SetAngle(-90) return turtle.TurnLeft(0)", "-90"},
        {"return turtle.PenToggle(), turtle.PenToggle()", "false true"},
        {"return turtle.HelloTurtle(1, {}, nil)", "Hello there :)"},
        {"return select('#', turtle.Reset()) + select('#', turtle.Show()) + select('#', turtle.PenUp())"
         " + select('#', turtle.PenDown()) + select('#', turtle.SetColor()) + select('#', turtle.SetAngle(1))",
         "0"},
        // Out of range: the distance, and then the position read back, become -2^31.
        {"turtle.PenUp() return turtle.Go(1e10)", "-2147483648 0"},
        {"turtle.PenUp() return turtle.Go(0/0)", "-2147483648 0"},
        {"turtle.PenUp() turtle.Go(2e9) return turtle.Go(2e9)", "-2147483648 0"},
        {"turtle.PenUp() return turtle.Goto(-2^31 - 0.5, 2^31 - 0.5)", "-2147483648 2147483647"},
        {"return turtle.TurnLeft(2^31)", "-2147483648"},
        {"turtle.SetAngle(2^31 - 0.5) return turtle.TurnLeft(0)", "-2147483648"},
    };
    for (const auto& c : cases) {
        // A fresh turtle per chunk means no case inherits the previous one's position, heading or
        // pen.
        StartOver();
        EXPECT_EQ(Run(c.chunk), c.results) << c.chunk;
    }
}

TEST_F(TurtleLibrary, DrawsInThePenColourFromTheTruncatedPixels) {
    const std::uint32_t white = 0xFFFFFFFF;
    const std::uint32_t green = 0xFF00FF00;
    // Turtle (0, 0) is column 400, row 300, and y grows upward: Goto(-3.7, 2.9) truncates to (-3,
    // 2) and ends at column 397, row 298. A line writes both endpoints, so Go(100) covers columns
    // 400 to 500, which is 101 pixels.
    const struct {
        const char* chunk;
        ExpectedCanvas pixels;
    } cases[] = {
        {"turtle.Go(100)", ExpectedCanvas().Run(400, 300, +1, 0, 101, white)},
        {"turtle.Go(0.9)", ExpectedCanvas().Run(400, 300, 0, 0, 1, white)},
        {"turtle.Go(-50.8)", ExpectedCanvas().Run(350, 300, +1, 0, 51, white)},
        {"turtle.Goto(-3.7, 2.9)",
         ExpectedCanvas().Run(400, 300, 0, 0, 1, white).Run(399, 299, -1, 0, 2, white).Run(397, 298, 0, 0, 1, white)},
        {"turtle.SetColor('gruen') turtle.Go(2)", ExpectedCanvas().Run(400, 300, +1, 0, 3, green)},
        {"turtle.PenUp() turtle.Go(5) turtle.PenDown() turtle.Go(1)", ExpectedCanvas().Run(405, 300, +1, 0, 2, white)},
        {"turtle.stifthoch() turtle.gehezu(10, 10) turtle.stiftab() turtle.stiftfarbe(0, 255, 0)"
         " turtle.drehezu(90) turtle.vorwaerts(1)",
         ExpectedCanvas().Run(410, 290, 0, -1, 2, green)},
        {"turtle.Go(4) turtle.anfang() turtle.Go(-1)", ExpectedCanvas().Run(399, 300, +1, 0, 6, white)},
        {"turtle.PenToggle() turtle.Go(3) turtle.PenToggle() turtle.Go(1)", ExpectedCanvas().Run(403, 300, +1, 0, 2, white)},
        {"turtle.SetColor('red') turtle.Show()",
         ExpectedCanvas().Circle(4, 400, 300).Run(400, 300, +1, 0, 11, MARKER_COLOR).Circle(2, 410, 300)},
    };
    for (const auto& c : cases) {
        StartOver();
        // None of these calls returns anything, so an empty result also shows that no Lua error
        // was raised.
        EXPECT_EQ(Run(c.chunk), "") << c.chunk;
        // FirstDifference names the first mismatched pixel instead of printing both whole lists.
        EXPECT_EQ(FirstDifference(Canvas().WrittenPixels(), c.pixels.Pixels()), "") << c.chunk;
    }
}

TEST_F(TurtleLibrary, SetsTheColourByNameOrComponentsAndWhiteOtherwise) {
    // Only a single string or exactly three numbers set a colour. Any other argument count, and
    // any unknown or differently spelt name, gives opaque white. Components are rounded half to
    // even and keep their low byte: 256, -1, 300 give 0x00, 0xFF, 0x2C, and 255.5 rounds to 256
    // and so to 0.
    const struct {
        const char* arguments;
        std::uint32_t color;
    } cases[] = {
        {"'blue'", 0xFF0000FF},    {"'blau'", 0xFF0000FF},    {"'red'", 0xFFFF0000},
        {"'rot'", 0xFFFF0000},     {"'green'", 0xFF00FF00},   {"'gruen'", 0xFF00FF00},
        {"'yellow'", 0xFFFFFF00},  {"'gelb'", 0xFFFFFF00},    {"'orange'", 0xFFFF8000},
        {"'purple'", 0xFFB42DD2},  {"'violett'", 0xFFB42DD2}, {"'pink'", 0xFFFA3CB4},
        {"'grey'", 0xFF808080},    {"'grau'", 0xFF808080},    {"'black'", 0xFF000000},
        {"'schwarz'", 0xFF000000},
        // The name ends at the first zero byte.
        {"'red\\0trailer'", 0xFFFF0000},
        {"'Red'", 0xFFFFFFFF},     {"'red '", 0xFFFFFFFF},    {"'white'", 0xFFFFFFFF},
        {"''", 0xFFFFFFFF},        {"5", 0xFFFFFFFF},         {"", 0xFFFFFFFF},
        {"'red', 1", 0xFFFFFFFF},  {"{}, {}", 0xFFFFFFFF},    {"1, 2, 3, 4", 0xFFFFFFFF},
        {"255, 128, 0", 0xFFFF8000},
        {"256, -1, 300", 0xFF00FF2C},
        {"1.5, 2.5, 0", 0xFF020200},
        {"'16', 0, '0x10'", 0xFF100010},
        {"1e300, 0/0, 255.5", 0xFF000000},
    };
    for (const auto& c : cases) {
        // Starting each case from an unusual colour proves every case writes a colour, white
        // included.
        turtle().color = 0x12345678;
        const std::string chunk = std::string("turtle.SetColor(") + c.arguments + ")";
        EXPECT_EQ(Run(chunk), "") << chunk;
        EXPECT_EQ(turtle().color, c.color) << chunk;
    }
    // Setting a colour never draws.
    EXPECT_TRUE(canvas.WrittenPixels().empty());
}

TEST_F(TurtleLibrary, ArgumentErrorsChangeNothing) {
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"turtle.Go()", "bad argument #1 to 'Go' (number expected, got no value)"},
        {"turtle.Go({})", "bad argument #1 to 'Go' (number expected, got table)"},
        {"turtle.Go('ten')", "bad argument #1 to 'Go' (number expected, got string)"},
        {"turtle.vorwaerts()", "bad argument #1 to 'vorwaerts' (number expected, got no value)"},
        {"turtle.Goto(1)", "bad argument #2 to 'Goto' (number expected, got no value)"},
        {"turtle.Goto({}, 1)", "bad argument #1 to 'Goto' (number expected, got table)"},
        {"turtle.TurnLeft(true)", "bad argument #1 to 'TurnLeft' (number expected, got boolean)"},
        {"turtle.TurnRight(print)", "bad argument #1 to 'TurnRight' (number expected, got function)"},
        {"turtle.SetAngle(nil)", "bad argument #1 to 'SetAngle' (number expected, got nil)"},
        {"turtle.SetColor(1, 2, {})", "bad argument #3 to 'SetColor' (number expected, got table)"},
        {"turtle.SetColor(1, 'x', 3)", "bad argument #2 to 'SetColor' (number expected, got string)"},
        {"turtle.SetColor({})", "bad argument #1 to 'SetColor' (string expected, got table)"},
        {"turtle.SetColor(nil)", "bad argument #1 to 'SetColor' (string expected, got nil)"},
    };
    for (const auto& c : cases) {
        // The watched fields get non-default values before each call, so any change made before
        // the argument check would show.
        turtle().x = 5.5;
        turtle().y = -2.25;
        turtle().heading = 1.0;
        turtle().color = 0x12345678;
        turtle().penDown = true;
        // Errors carry Lua's position prefix for a string chunk, which quotes the chunk text
        // itself.
        const std::string where = std::string("[string \"") + c.call + "\"]:1: ";
        EXPECT_EQ(Run(c.call), where + c.message);
        EXPECT_EQ(turtle().x, 5.5) << c.call;
        EXPECT_EQ(turtle().y, -2.25) << c.call;
        EXPECT_EQ(turtle().heading, 1.0) << c.call;
        EXPECT_EQ(turtle().color, 0x12345678u) << c.call;
        EXPECT_TRUE(turtle().penDown) << c.call;
    }
    EXPECT_TRUE(canvas.WrittenPixels().empty());
}

TEST_F(TurtleLibrary, RegistersTwentyOneNamesGermanOnesForTheSameFunctions) {
    std::vector<std::string> names;
    // The walk stops at the entry with a null name, which ends turtleLibrary.
    for (const luaL_Reg* entry = turtleLibrary; entry->name != nullptr; ++entry) names.push_back(entry->name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Go", "TurnLeft", "TurnRight", "Reset", "Show", "Goto", "PenDown", "PenUp",
                         "PenToggle", "SetColor", "SetAngle", "vorwaerts", "links", "rechts", "gehezu",
                         "drehezu", "stifthoch", "stiftab", "stiftfarbe", "anfang", "HelloTurtle"}));
    // Counting the table's pairs shows it holds exactly the 21 registered names and nothing else.
    // The comparison shows package.loaded holds the same table.
    EXPECT_EQ(Run("local n = 0 for _ in pairs(turtle) do n = n + 1 end"
                  " return n, package.loaded.turtle == turtle"),
              "21 true");

    // Lua wraps each registration in a closure of its own, so compare the C functions.
    const auto function = [&](const char* name) {
        lua_getglobal(L, "turtle");
        lua_getfield(L, -1, name);
        lua_CFunction found = lua_tocfunction(L, -1);
        lua_pop(L, 2);
        return found;
    };
    const std::pair<const char*, const char*> aliases[] = {
        {"vorwaerts", "Go"},     {"links", "TurnLeft"},    {"rechts", "TurnRight"},
        {"gehezu", "Goto"},      {"drehezu", "SetAngle"},  {"stifthoch", "PenUp"},
        {"stiftab", "PenDown"},  {"stiftfarbe", "SetColor"}, {"anfang", "Reset"}};
    for (const auto& [german, english] : aliases) {
        // Checking that the English name resolves first keeps two missing functions from comparing
        // equal as null.
        EXPECT_NE(function(english), nullptr) << english;
        EXPECT_EQ(function(german), function(english)) << german;
    }
}

}  // namespace
