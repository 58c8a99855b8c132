// Whole runs of the windowed program with one platform call failing at a
// time: the ending and its texts, the code the manager holds, what the window
// gets to show, and every display object released once, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "graphics/manager.h"
#include "graphics/window.h"
#include "support/program_in_process.h"
#include "support/run_process.h"
#include "support/scripted_display.h"
#include "support/transcript.h"
#include "turtle/turtle.h"

namespace {

using Log = std::vector<std::string>;
using platform::kFail;

using namespace transcript;

// 50 pixels of a red line from the centre of the canvas.
const char* kScript = "print('script ran') turtle.SetColor('red') turtle.Go(49)";
constexpr int kLinePixels = 50;

const Log kReleaseAll = {"Release(sprite)", "Release(texture)", "Release(device)",
                         "Release(display)"};
const std::string kBox = "Unable to initialize ZT2D subsystem, ERROR!, 0x10)";

// Wraps each sprite so that the test can step in once the first frame has
// been drawn: between the first and the final lock of the graphics start.
class SteppingSprite final : public platform::Sprite {
public:
    SteppingSprite(platform::Sprite* inner, std::function<void()>& afterFirstFrame)
        : inner_(inner), afterFirstFrame_(afterFirstFrame) {}

    std::uint32_t Release() override {
        const std::uint32_t left = inner_->Release();
        if (left == 0) delete this;
        return left;
    }
    platform::Result Begin(std::uint32_t flags) override { return inner_->Begin(flags); }
    platform::Result Draw(platform::Texture* texture, const platform::Rect* source,
                          const platform::Vector3* center, const platform::Vector3* position,
                          std::uint32_t color) override {
        return inner_->Draw(texture, source, center, position, color);
    }
    platform::Result End() override {
        const platform::Result result = inner_->End();
        if (afterFirstFrame_) {
            std::function<void()> step = std::move(afterFirstFrame_);
            afterFirstFrame_ = nullptr;
            step();
        }
        return result;
    }

private:
    ~SteppingSprite() = default;

    platform::Sprite* inner_;
    std::function<void()>& afterFirstFrame_;
};

class SteppingDisplay : public ScriptedDisplay {
public:
    using ScriptedDisplay::ScriptedDisplay;

    std::function<void()> afterFirstFrame;

    platform::Result CreateSprite(platform::Device* device, platform::Sprite** sprite) override {
        const platform::Result result = ScriptedDisplay::CreateSprite(device, sprite);
        if (result == platform::kOk) *sprite = new SteppingSprite(*sprite, afterFirstFrame);
        return result;
    }
};

// The canvas as the manager last locked it. The scripted texture keeps one
// buffer for its whole life, so this is what the window shows, read without a
// lock of our own that would show in the log or use up an injected failure.
int WrittenPixels(const zt2DManager& manager) {
    const auto* bits = static_cast<const unsigned char*>(manager.lockedRect.bits);
    if (!bits) return 0;  // never locked: nothing could be written
    int written = 0;
    for (std::uint32_t row = 0; row < manager.height; ++row) {
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(
            bits + static_cast<std::ptrdiff_t>(row) * manager.lockedRect.pitch);
        written += static_cast<int>(
            std::count_if(pixels, pixels + manager.width, [](std::uint32_t p) { return p != 0; }));
    }
    return written;
}

int Count(const Log& log, const std::string& start) {
    return static_cast<int>(std::count_if(
        log.begin(), log.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
}

// The display and frame calls from the showing of the window on, by name.
Log FramesAfterShow(const Log& log) {
    auto shown = std::find_if(log.begin(), log.end(), [](const std::string& line) {
        return line.rfind("ShowWindow", 0) == 0;
    });
    Log calls;
    for (auto line = shown; line != log.end(); ++line)
        for (const char* name : {"Clear(", "Begin(", "Present("})
            if (line->rfind(name, 0) == 0) calls.push_back(std::string(name, line->find('(')));
    return calls;
}

struct Harness {
    Log log;
    SteppingDisplay display{&log};
    FaultyWindowSystem windows{&log};
    std::string dir = MakeTempDir();
    std::string script = dir + "/s.lua";

    // Seen when the window is about to show, and when Esc asks it to close.
    std::int32_t codeAtShow = -1;
    int pixelsAtShow = -1;
    std::int32_t codeAtClose = -1;

    Harness() {
        WriteFile(script, kScript);
        display.NameHandle(windows.windowHandle(), "window");
        windows.PushMessage(platform::kMsgKeyDown, 'A');
        windows.PushMessage(platform::kMsgKeyDown, platform::kKeyEscape);
        windows.onShow = [this] {
            if (!g_manager) return;
            codeAtShow = g_manager->errorCode;
            pixelsAtShow = WrittenPixels(*g_manager);
        };
        windows.onClose = [this] {
            if (g_manager) codeAtClose = g_manager->errorCode;
        };
    }
    ~Harness() {
        std::remove(script.c_str());
        std::remove(dir.c_str());
    }

    CapturedRun Run() { return RunProgramInProcess({script}); }
};

struct Fault {
    const char* name;
    std::function<void(Harness&)> arrange;
    int exitCode;        // 12: the graphics did not start; 0: the normal ending
    Log releases;        // every Release of the run, in order
    const char* owner;   // exit 12: the message box's owner; null: the box was refused
    std::int32_t code;   // exit 0: the code pending when the window shows
    int pixels;          // exit 0: canvas pixels the script got to write
    std::function<void(const Harness&)> check = nullptr;
};

void Refuses(Harness& h, std::initializer_list<const char*> calls) {
    for (const char* call : calls) h.windows.Refuse(call);
}

// A window system without a window is refused a device by every display that
// draws into a window (the SDL one looks the window up); the scripted display
// is told to refuse it, and the log shows that it was asked with no window.
void NoWindowNoDevice(Harness& h) { h.display.Fail("CreateDevice"); }

void AskedForADeviceWithoutAWindow(const Harness& h) {
    EXPECT_EQ(Count(h.log, "CreateDevice(0, Hardware, null, 0x40,"), 1);
    EXPECT_EQ(Count(h.log, "SetClassIcon(null, -14, icon)"), 1);
}

const std::vector<Fault> kFaults = {
    // The graphics cannot start: the message box, exit 12, the script never runs.
    {"NoDisplaySystem", [](Harness& h) { h.display.Fail("CreateDisplaySystem"); }, 12, {},
     "window", 0, 0},
    {"NoAdapter", [](Harness& h) { h.display.SetAdapters({}); }, 12, {"Release(display)"},
     "window", 0, 0},
    {"AdapterIdentifierFails",
     [](Harness& h) { h.display.Fail("GetAdapterIdentifier", kFail, ScriptedDisplay::kEveryCall); },
     12, {"Release(display)"}, "window", 0, 0},
    {"ModeEnumerationFails",
     [](Harness& h) { h.display.Fail("EnumAdapterModes", kFail, ScriptedDisplay::kEveryCall); },
     12, {"Release(display)"}, "window", 0, 0},
    {"CreateDeviceFails", [](Harness& h) { h.display.Fail("CreateDevice"); }, 12,
     {"Release(display)"}, "window", 0, 0},
    {"CreateTextureFails", [](Harness& h) { h.display.Fail("CreateTexture", 1); }, 12,
     {"Release(device)", "Release(display)"}, "window", 0, 0},
    {"CreateSpriteFails", [](Harness& h) { h.display.Fail("CreateSprite"); }, 12,
     {"Release(texture)", "Release(device)", "Release(display)"}, "window", 0, 0},
    {"MessageBoxFailsToo",
     [](Harness& h) {
         h.display.Fail("CreateDevice");
         Refuses(h, {"MessageBox"});
     },
     12, {"Release(display)"}, nullptr, 0, 0},
    {"RegisterClassFails",
     [](Harness& h) {
         Refuses(h, {"RegisterClass"});
         NoWindowNoDevice(h);
     },
     12, {"Release(display)"}, "null", 0, 0, AskedForADeviceWithoutAWindow},
    {"CreateWindowFails",
     [](Harness& h) {
         Refuses(h, {"CreateWindow"});
         NoWindowNoDevice(h);
     },
     12, {"Release(display)"}, "null", 0, 0, AskedForADeviceWithoutAWindow},

    // The graphics start; faults are recorded, reported nowhere, and Esc ends the run.
    {"NothingFails", [](Harness&) {}, 0, kReleaseAll, nullptr, 0, kLinePixels},
    {"NoIcon", [](Harness& h) { Refuses(h, {"LoadIcon"}); }, 0, kReleaseAll, nullptr, 0,
     kLinePixels,
     [](const Harness& h) { EXPECT_EQ(Count(h.log, "SetClassIcon(window, -14, null)"), 1); }},
    {"WindowResultsIgnored",
     [](Harness& h) { Refuses(h, {"SetClassIcon", "ShowWindow", "UpdateWindow", "UnregisterClass"}); },
     0, kReleaseAll, nullptr, 0, kLinePixels,
     [](const Harness& h) { EXPECT_EQ(Count(h.log, "-> Paint"), 0); }},
    // The clear is refused, the final lock holds the script's drawing.
    {"FirstLockFails", [](Harness& h) { h.display.Fail("LockRect"); }, 0, kReleaseAll, nullptr,
     ERR_NOT_LOCKED, kLinePixels},
    // Every pixel of the script is refused: the window shows black.
    {"FinalLockFails",
     [](Harness& h) { h.display.afterFirstFrame = [&h] { h.display.Fail("LockRect"); }; }, 0,
     kReleaseAll, nullptr, ERR_NOT_LOCKED, 0},
    // The display keeps the texture locked, so it refuses the final lock.
    {"UnlockFails",
     [](Harness& h) { h.display.Fail("UnlockRect", kFail, ScriptedDisplay::kEveryCall); }, 0,
     kReleaseAll, nullptr, ERR_NOT_LOCKED, 0},
    // The first frame stays open, so the final lock does nothing and the
    // script draws nothing; the window's first paint finishes that frame.
    {"SpriteBeginFailsAtStart", [](Harness& h) { h.display.Fail("Begin"); }, 0, kReleaseAll,
     nullptr, ERR_NOT_LOCKED, 0,
     [](const Harness& h) {
         EXPECT_EQ(FramesAfterShow(h.log),
                   (Log{"Begin", "Present", "Clear", "Begin", "Present", "Clear", "Begin",
                        "Present", "Clear", "Begin", "Present", "Clear", "Begin", "Present"}));
     }},
    // Nothing is ever presented; the loop goes on and Esc still ends it.
    {"SpriteBeginAlwaysFails",
     [](Harness& h) { h.display.Fail("Begin", kFail, ScriptedDisplay::kEveryCall); }, 0,
     kReleaseAll, nullptr, ERR_NOT_LOCKED, 0,
     [](const Harness& h) {
         EXPECT_EQ(Count(h.log, "Present("), 0);
         EXPECT_EQ(FramesAfterShow(h.log), (Log{"Begin", "Begin", "Begin", "Begin", "Begin"}));
         EXPECT_EQ(h.codeAtClose, ERR_D3D_CALL);
     }},
    // The open frame is retried, not restarted, until the sprite begins again.
    {"SpriteBeginFailsInTheLoop",
     [](Harness& h) {
         h.windows.onShow = [&h, show = h.windows.onShow] {
             show();
             h.display.Fail("Begin", kFail, 3);
         };
     },
     0, kReleaseAll, nullptr, 0, kLinePixels,
     [](const Harness& h) {
         EXPECT_EQ(FramesAfterShow(h.log),
                   (Log{"Clear", "Begin", "Begin", "Begin", "Begin", "Present", "Clear", "Begin",
                        "Present"}));
         EXPECT_EQ(h.codeAtClose, ERR_D3D_CALL);
     }},
    // Every frame is still presented, showing the clear colour alone.
    {"SpriteDrawAlwaysFails",
     [](Harness& h) { h.display.Fail("Draw", kFail, ScriptedDisplay::kEveryCall); }, 0,
     kReleaseAll, nullptr, ERR_D3D_CALL, kLinePixels,
     [](const Harness& h) { EXPECT_EQ(Count(h.log, "Present("), Count(h.log, "Draw(")); }},
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class FailureInjection : public ::testing::TestWithParam<Fault> {};

TEST_P(FailureInjection, EndsAsStatedAndReleasesEverything) {
    const Fault& fault = GetParam();
    Harness h;
    fault.arrange(h);

    CapturedRun run = h.Run();

    EXPECT_EQ(run.exitCode, fault.exitCode);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Count(h.log, "Release("), static_cast<int>(fault.releases.size()));
    EXPECT_EQ(h.display.liveObjects(), 0);
    ASSERT_GT(h.log.size(), fault.releases.size());
    const auto last = h.log.end() - 1;
    EXPECT_EQ(Log(last - static_cast<std::ptrdiff_t>(fault.releases.size()), last),
              fault.releases);

    if (fault.exitCode == 12) {
        EXPECT_EQ(run.out, kNoGraphics);
        // The manager is gone before the box is shown.
        EXPECT_EQ(*last, fault.owner ? "MessageBox(" + std::string(fault.owner) + ", " + kBox
                                     : "MessageBox refused");
        EXPECT_EQ(Count(h.log, "ShowWindow"), 0);
    } else {
        EXPECT_EQ(run.out, NormalRun(h.script, "script ran\n"));
        EXPECT_TRUE(*last == "UnregisterClass(zt2D Zarkel, instance)" ||
                    *last == "UnregisterClass refused")
            << *last;
        EXPECT_EQ(h.codeAtShow, fault.code);
        EXPECT_EQ(h.pixelsAtShow, fault.pixels);
        EXPECT_TRUE(h.windows.messageBoxes().empty());
    }
    if (fault.check) fault.check(h);
}

INSTANTIATE_TEST_SUITE_P(OneFaultPerRun, FailureInjection, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// The display results that nothing examines: a run where they all fail makes
// exactly the calls of a run where none does.
TEST(FailureInjectionWhole, UnexaminedDisplayResultsChangeNothing) {
    Log clean;
    {
        Harness h;
        ASSERT_EQ(h.Run().exitCode, 0);
        clean = h.log;
    }
    Harness h;
    for (const char* call : {"Clear", "BeginScene", "End", "EndScene", "Present"})
        h.display.Fail(call, kFail, ScriptedDisplay::kEveryCall);
    CapturedRun run = h.Run();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(h.codeAtShow, 0);
    EXPECT_EQ(h.pixelsAtShow, kLinePixels);
    EXPECT_EQ(h.log, clean);
}

// A window system that gives no window, with a display that needs none: the
// graphics still start and the script draws. (The main loop would then have
// no window to close; no window system and display of the program pair up
// that way.)
TEST(FailureInjectionWhole, NoWindowOnADisplayThatNeedsNoneStillStartsTheGraphics) {
    Harness h;
    h.windows.Refuse("CreateWindow");
    g_quit = false;
    InitGraphics();

    EXPECT_FALSE(g_quit);
    EXPECT_EQ(g_window, nullptr);
    ASSERT_NE(g_manager, nullptr);
    EXPECT_TRUE(g_manager->locked);
    AskedForADeviceWithoutAWindow(h);

    delete g_turtle;
    g_turtle = nullptr;
    delete g_manager;
    g_manager = nullptr;
    g_instance = nullptr;
    EXPECT_EQ(h.display.liveObjects(), 0);
}

}  // namespace
