// The drawing trace: one event for every turtle call that changes the turtle
// or the picture, with what the call drew. A trace holds everything needed to
// draw the picture again, one call at a time, pixel for pixel.
//
// As JSON (one object per line; see the README for the schema):
//   {"n":3,"call":"Go","file":"square.lua","line":4,"args":[150],"pen":"down",
//    "color":"#ffffff","from":[550,150],"to":[400,150],"heading":180,
//    "draws":[{"line":[550,150,400,150],"color":"#ffffff"}]}
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <lua.hpp>

#include "graphics/manager.h"

namespace engine {

// An argument as the script gave it.
struct TraceValue {
    enum Type { kNil, kBoolean, kNumber, kString, kOther } type = kNil;
    double number = 0.0;
    bool boolean = false;
    std::string text;  // a string's bytes, or the type name of another value
};

// One line or circle, in canvas pixels, as handed to the raster primitives.
struct TraceDraw {
    enum Kind { kLine, kCircle } kind = kLine;
    std::int32_t x0 = 0, y0 = 0;  // a line's start, a circle's centre
    std::int32_t x1 = 0, y1 = 0;  // a line's end; x1 is a circle's radius
    std::uint32_t color = 0;
};

struct TraceEvent {
    std::uint64_t index = 0;  // 1, 2, ... in the order of the calls
    std::string call;         // the name it was called by: "Go", "vorwaerts", ...
    std::string file;         // the script as named, and the line of the call
    int line = 0;
    std::vector<TraceValue> args;
    // The turtle after the call: pen, colour, heading in degrees.
    bool penDown = true;
    std::uint32_t color = 0;
    double heading = 0.0;
    // The canvas pixel under the turtle before and after the call.
    std::int32_t fromColumn = 0, fromRow = 0, toColumn = 0, toRow = 0;
    // Where the stroke of the turtle's marker would end, were it stamped
    // after the call (for showing the turtle; not part of the JSON).
    std::int32_t tipColumn = 0, tipRow = 0;
    std::vector<TraceDraw> draws;  // in the order drawn
};

using TraceSink = std::function<void(const TraceEvent&)>;

// The most calls of a run that a trace file holds, or that are kept for a
// replay: enough for any drawing worth watching, and a bound on the memory
// of one that runs on and on.
inline constexpr std::size_t kTraceLimit = 1000000;

// The event as one line of JSON, without the line break.
std::string TraceJson(const TraceEvent& event);
// The call as a script would write it: Go(150), SetColor("red").
std::string CallText(const TraceEvent& event);
// What the call drew, for people: "drew (550,150)-(400,150)".
std::string DrawnText(const TraceEvent& event);

// Takes the trace of the running script: the functions of the turtle table
// are replaced by tracing ones that call the same code (errors read exactly
// the same), and the canvas manager reports its lines and circles. Lives
// from after the graphics have started until the Lua state is closed.
class Tracer final : private DrawListener {
public:
    Tracer(lua_State* L, TraceSink sink);
    ~Tracer();
    Tracer(const Tracer&) = delete;
    Tracer& operator=(const Tracer&) = delete;

    int Call(lua_State* L, const luaL_Reg& entry);

private:
    void OnLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                std::uint32_t color) override;
    void OnCircle(std::int32_t radius, std::int32_t cx, std::int32_t cy,
                  std::uint32_t color) override;

    TraceSink sink_;
    zt2DManager* manager_;
    TraceEvent pending_;
    bool collecting_ = false;
    std::uint64_t count_ = 0;
};

}  // namespace engine
