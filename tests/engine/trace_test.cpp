// The drawing trace: what an event holds, which calls make one, and that a
// traced run ends exactly as an untraced one.
#include "engine/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/compare.h"
#include "engine/engine.h"
#include "support/run_process.h"

namespace {

// A run's outcome, each trace event both as a value and as the JSON text made from it, and the
// packed picture, which stays empty when the engine drew none.
struct Traced {
    engine::Outcome outcome;
    std::vector<engine::TraceEvent> events;
    std::vector<std::string> json;
    platform::Image picture;
};

// Each run writes the source to its own temporary folder as s.lua; with trace false no callback is
// set, which gives the plain run to compare against.
Traced RunTraced(const std::string& source, bool trace = true) {
    const std::string dir = MakeTempDir();
    WriteFile(dir + "/s.lua", source);
    Traced traced;
    engine::Engine engine;
    engine::RunOptions options;
    options.script = dir + "/s.lua";
    if (trace)
        options.trace = [&traced](const engine::TraceEvent& event) {
            traced.events.push_back(event);
            traced.json.push_back(engine::TraceJson(event));
        };
    traced.outcome = engine.Run(options);
    if (!engine.Picture().empty()) traced.picture = engine::PackedPicture(engine.Picture(), false);
    // The folder is removed after the run; the command's result is not used.
    [[maybe_unused]] int ignored = std::system(("rm -rf '" + dir + "'").c_str());
    return traced;
}

TEST(Trace, OneEventPerCallThatChangesTheTurtleOrThePicture) {
    const Traced traced = RunTraced(
        "turtle.Go(100)\n"
        "turtle.links(90.7)\n"
        "turtle.HelloTurtle() turtle.PenUp() turtle.PenUp()\n"  // the second changes nothing
        "turtle.stiftfarbe('rot') turtle.gehezu(-5, '7')\n"
        "turtle.PenDown() turtle.Show()\n");
    ASSERT_EQ(traced.json.size(), 7u);  // Go, links, PenUp, stiftfarbe, gehezu, PenDown, Show
    // The folder is taken from the first event's own file name, up to its last '/', so the
    // expected JSON matches wherever the temporary folder was made.
    const std::string dir = traced.events[0].file.substr(0, traced.events[0].file.rfind('/') + 1);
    const std::string file = "\"file\":\"" + dir + "s.lua\"";
    EXPECT_EQ(traced.json[0],
              "{\"n\":1,\"call\":\"Go\"," + file + ",\"line\":1,\"args\":[100],\"pen\":\"down\","
              "\"color\":\"#ffffff\",\"from\":[400,300],\"to\":[500,300],\"heading\":0,"
              "\"draws\":[{\"line\":[400,300,500,300],\"color\":\"#ffffff\"}]}");
    // args keep the number as given and print it with full precision, so 90.7 appears as
    // 90.700000000000003, while heading shows 90.
    EXPECT_EQ(traced.json[1],
              "{\"n\":2,\"call\":\"links\"," + file + ",\"line\":2,\"args\":[90.700000000000003],"
              "\"pen\":\"down\",\"color\":\"#ffffff\",\"from\":[500,300],\"to\":[500,300],"
              "\"heading\":90,\"draws\":[]}");
    EXPECT_EQ(traced.events[2].call, "PenUp");
    EXPECT_FALSE(traced.events[2].penDown);
    EXPECT_EQ(traced.events[3].call, "stiftfarbe");
    EXPECT_EQ(traced.events[3].color, 0xFFFF0000u);
    EXPECT_EQ(traced.events[4].call, "gehezu");
    EXPECT_EQ(engine::CallText(traced.events[4]), "gehezu(-5, \"7\")");  // as given
    // The string '7' counts as a number: from the start at (400,300), column 400 - 5 = 395 and row
    // 300 - 7 = 293.
    EXPECT_EQ(traced.events[4].toColumn, 395);
    EXPECT_EQ(traced.events[4].toRow, 293);
    EXPECT_TRUE(traced.events[4].draws.empty());  // the pen was up
    EXPECT_EQ(engine::DrawnText(traced.events[0]), "drew (400,300)-(500,300)");
    EXPECT_EQ(engine::DrawnText(traced.events[6]), "drew the marker at (395,293)");
    ASSERT_EQ(traced.events[6].draws.size(), 3u);  // circle, stroke, tip
}

TEST(Trace, TracedRunsEndAndDrawExactlyAsUntracedOnes) {
    const char* const scripts[] = {
        "for i = 1, 200 do turtle.Go(i) turtle.TurnLeft(59) end turtle.Show()",
        "turtle.Go({})",                      // the argument error names Go and the line
        "turtle.vorwaerts(10)\nturtle.vorwaerts()",
        "local f = turtle.Goto f(1e10, 5)",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        // Every script runs twice, once traced and once plain, each in its own folder.
        const Traced traced = RunTraced(script), plain = RunTraced(script, false);
        EXPECT_EQ(traced.outcome.exitCode, plain.outcome.exitCode);
        // Only the text after the last '/' is compared, because each run's error names its own
        // temporary folder.
        EXPECT_EQ(traced.outcome.error.substr(traced.outcome.error.rfind('/') + 1),
                  plain.outcome.error.substr(plain.outcome.error.rfind('/') + 1));
        // Traced and plain runs must draw the same picture; DrawnAgain then rebuilds an 800 x 600
        // picture from the events alone.
        EXPECT_TRUE(engine::ComparePictures(traced.picture, plain.picture).equal());

        // Drawn again from the trace alone, the picture is the same.
        EXPECT_TRUE(engine::ComparePictures(engine::DrawnAgain(traced.events, 800, 600),
                                            plain.picture).equal());
    }
}

}  // namespace
