/*
 * Wraps each function of the Lua "turtle" table so that a call which changes the turtle's
 * position, heading, colour or pen, or draws something, is handed to a sink as a TraceEvent, and
 * renders such events as JSON or short text. The constructor swaps in closures that carry the
 * Tracer and the function's index; Tracer::Call snapshots the turtle, runs the real function with
 * collecting_ set, and gathers the lines and circles the manager reports through OnLine and
 * OnCircle. One pending_ event is reused for every call, so a sink that keeps data must copy it.
 */
#include "engine/trace.h"

#include <cmath>
#include <cstdio>

#include "turtle/turtle.h"
#include "turtle/turtle_lib.h"

namespace engine {

namespace {

// Snapshot compared before and after a call; equality is exact, so any change in heading counts.
struct TurtleState {
    double x, y, heading;
    std::uint32_t color;
    bool penDown;

    explicit TurtleState(const ztTurtle& turtle)
        : x(turtle.x), y(turtle.y), heading(turtle.heading), color(turtle.color),
          penDown(turtle.penDown) {}
    bool operator==(const TurtleState&) const = default;
};

int TracedCall(lua_State* L) {
    // Upvalue 1 is the Tracer's bare address, not a Lua-owned object; upvalue 2 is the index into
    // turtleLibrary set by the constructor.
    auto* tracer = static_cast<Tracer*>(lua_touserdata(L, lua_upvalueindex(1)));
    const luaL_Reg& entry = turtleLibrary[lua_tointeger(L, lua_upvalueindex(2))];
    return tracer->Call(L, entry);
}

void AppendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);  // other bytes go as they are, like Lua strings
        }
    }
    out += '"';
}

// Exact and short: an integer as one, anything else with all its digits.
std::string JsonNumber(double value) {
    // JSON has no NaN or infinity literals, so these go out as strings.
    if (std::isnan(value)) return "\"nan\"";
    if (std::isinf(value)) return value > 0 ? "\"inf\"" : "\"-inf\"";
    char text[32];
    // 90.0 prints as "90"; 0.1 fails the test and prints as "0.10000000000000001", which reads
    // back to the same double.
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string Hex(std::uint32_t color) {
    char text[8];
    // Only the low 24 bits are written, e.g. 0xFF336699 gives "#336699".
    std::snprintf(text, sizeof text, "#%06x", color & 0xFFFFFF);
    return text;
}

std::string Pair(std::int32_t a, std::int32_t b) {
    char text[32];
    std::snprintf(text, sizeof text, "[%d,%d]", a, b);
    return text;
}

std::string Point(std::int32_t column, std::int32_t row) {
    char text[32];
    std::snprintf(text, sizeof text, "(%d,%d)", column, row);
    return text;
}

}  // namespace

std::string TraceJson(const TraceEvent& event) {
    std::string out = "{\"n\":" + std::to_string(event.index) + ",\"call\":";
    AppendJsonString(out, event.call);
    out += ",\"file\":";
    AppendJsonString(out, event.file);
    out += ",\"line\":" + std::to_string(event.line) + ",\"args\":[";
    for (std::size_t i = 0; i < event.args.size(); ++i) {
        const TraceValue& value = event.args[i];
        if (i > 0) out += ',';
        switch (value.type) {
            case TraceValue::kNil: out += "null"; break;
            case TraceValue::kBoolean: out += value.boolean ? "true" : "false"; break;
            case TraceValue::kNumber: out += JsonNumber(value.number); break;
            case TraceValue::kString: AppendJsonString(out, value.text); break;
            // Non-plain arguments keep only their type name, shown in angle brackets, e.g.
            // "<table>".
            case TraceValue::kOther: AppendJsonString(out, "<" + value.text + ">"); break;
        }
    }
    out += "],\"pen\":";
    out += event.penDown ? "\"down\"" : "\"up\"";
    out += ",\"color\":\"" + Hex(event.color) + "\",\"from\":" +
           Pair(event.fromColumn, event.fromRow) + ",\"to\":" + Pair(event.toColumn, event.toRow) +
           ",\"heading\":" + JsonNumber(event.heading) + ",\"draws\":[";
    // A circle's radius sits in x1 (see OnCircle), so it is written as [cx,cy,radius].
    for (std::size_t i = 0; i < event.draws.size(); ++i) {
        const TraceDraw& draw = event.draws[i];
        if (i > 0) out += ',';
        if (draw.kind == TraceDraw::kLine)
            out += "{\"line\":[" + std::to_string(draw.x0) + "," + std::to_string(draw.y0) + "," +
                   std::to_string(draw.x1) + "," + std::to_string(draw.y1) + "]";
        else
            out += "{\"circle\":[" + std::to_string(draw.x0) + "," + std::to_string(draw.y0) +
                   "," + std::to_string(draw.x1) + "]";
        out += ",\"color\":\"" + Hex(draw.color) + "\"}";
    }
    out += "]}";
    return out;
}

std::string CallText(const TraceEvent& event) {
    std::string out = event.call + "(";
    for (std::size_t i = 0; i < event.args.size(); ++i) {
        const TraceValue& value = event.args[i];
        if (i > 0) out += ", ";
        switch (value.type) {
            case TraceValue::kNil: out += "nil"; break;
            case TraceValue::kBoolean: out += value.boolean ? "true" : "false"; break;
            case TraceValue::kNumber: {
                char text[32];
                // Numbers use Lua's own format, so forward(100) reads as "forward(100)". Strings
                // are quoted without escaping.
                std::snprintf(text, sizeof text, LUA_NUMBER_FMT, value.number);
                out += text;
                break;
            }
            case TraceValue::kString: out += "\"" + value.text + "\""; break;
            case TraceValue::kOther: out += value.text; break;
        }
    }
    return out + ")";
}

std::string DrawnText(const TraceEvent& event) {
    if (event.draws.empty()) return "drew nothing";
    // A line, or the marker: a circle, its stroke and a smaller circle.
    if (event.draws.size() == 1 && event.draws[0].kind == TraceDraw::kLine) {
        const TraceDraw& line = event.draws[0];
        return "drew " + Point(line.x0, line.y0) + "-" + Point(line.x1, line.y1);
    }
    // Anything else is taken to be the marker, placed at the centre of its first circle.
    return "drew the marker at " + Point(event.draws[0].x0, event.draws[0].y0);
}

Tracer::Tracer(lua_State* L, TraceSink sink) : sink_(std::move(sink)), manager_(g_manager) {
    // Registers as the manager's draw listener so OnLine and OnCircle see what each call draws.
    if (manager_) manager_->drawListener = this;
    lua_getglobal(L, "turtle");
    for (int i = 0; turtleLibrary[i].name != nullptr; ++i) {
        lua_pushlightuserdata(L, this);
        lua_pushinteger(L, i);
        lua_pushcclosure(L, TracedCall, 2);
        lua_setfield(L, -2, turtleLibrary[i].name);
    }
    lua_pop(L, 1);
}

Tracer::~Tracer() {
    // Clears the listener only if the same manager is still current.
    if (manager_ && g_manager == manager_) manager_->drawListener = nullptr;
}

// The library's own function runs in this call's frame, so an argument
// error names the function and the script's line just as without the trace.
// Only plain values live here across it, since an error leaves by longjmp.
int Tracer::Call(lua_State* L, const luaL_Reg& entry) {
    const ztTurtle* turtle = g_turtle;
    // Without a turtle nothing can be compared, so the call runs untraced.
    if (turtle == nullptr) return entry.func(L);

    pending_.args.resize(static_cast<std::size_t>(lua_gettop(L)));
    for (std::size_t i = 0; i < pending_.args.size(); ++i) {
        TraceValue& value = pending_.args[i];
        const int index = static_cast<int>(i) + 1;
        // Resets the slot so a value or text from an earlier call at this position does not carry
        // over.
        value = TraceValue{};
        switch (lua_type(L, index)) {
            case LUA_TNIL: value.type = TraceValue::kNil; break;
            case LUA_TBOOLEAN:
                value.type = TraceValue::kBoolean;
                value.boolean = lua_toboolean(L, index) != 0;
                break;
            case LUA_TNUMBER:
                value.type = TraceValue::kNumber;
                value.number = lua_tonumber(L, index);
                break;
            case LUA_TSTRING: {
                std::size_t length = 0;
                // Taking the length keeps strings with embedded zero bytes whole.
                const char* bytes = lua_tolstring(L, index, &length);
                value.type = TraceValue::kString;
                value.text.assign(bytes, length);
                break;
            }
            default:
                value.type = TraceValue::kOther;
                value.text = luaL_typename(L, index);
                break;
        }
    }
    const TurtleState before(*turtle);
    pending_.fromColumn = turtle->Column();
    pending_.fromRow = turtle->Row();
    pending_.draws.clear();
    collecting_ = true;
    const int results = entry.func(L);
    collecting_ = false;

    // A call that changed nothing and drew nothing, such as a query, gives no event and uses no
    // number; the same holds if the call replaced the global turtle.
    if (g_turtle != turtle || (TurtleState(*turtle) == before && pending_.draws.empty()))
        return results;
    // Numbers run 1, 2, 3 over reported events only.
    pending_.index = ++count_;
    pending_.call = entry.name;
    pending_.file.clear();
    pending_.line = 0;
    lua_Debug where{};
    if (lua_getstack(L, 1, &where) && lua_getinfo(L, "Sl", &where)) {
        pending_.file = where.source[0] == '@' ? where.source + 1 : where.short_src;
        pending_.line = where.currentline;
    }
    pending_.penDown = turtle->penDown;
    pending_.color = turtle->color;
    pending_.heading = turtle->HeadingDegrees();
    // The tip place is stored in the event but TraceJson writes only the "to" place.
    const ztTurtle::MarkerPlace marker = turtle->Marker();
    pending_.toColumn = marker.column;
    pending_.toRow = marker.row;
    pending_.tipColumn = marker.tipColumn;
    pending_.tipRow = marker.tipRow;
    sink_(pending_);
    return results;
}

void Tracer::OnLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                    std::uint32_t color) {
    // Drawing outside a traced call is ignored.
    if (collecting_) pending_.draws.push_back({TraceDraw::kLine, x0, y0, x1, y1, color});
}

void Tracer::OnCircle(std::int32_t radius, std::int32_t cx, std::int32_t cy,
                      std::uint32_t color) {
    // Centre goes in x0 and y0, radius in x1, which TraceJson and DrawnText read.
    if (collecting_) pending_.draws.push_back({TraceDraw::kCircle, cx, cy, radius, 0, color});
}

}  // namespace engine
