/*
 * Tests the graphics manager against a scripted display that records each call it gets as a text
 * line and can be told to fail chosen calls, plus one test that runs from canvas pixels to the
 * shown frame on an in-memory provider. The fixture points g_window at a token the script logs as
 * "window", and TearDown deletes g_manager and then checks that the display has no live objects
 * left. Most tests compare the recorded call log with an expected sequence and then check the
 * manager's locked and inScene flags and its error code. The free functions LockCanvas,
 * UnlockCanvas, ClearCanvas, BeginFrame and RenderFrame all act on g_manager, so each test creates
 * it first.
 */
#include "graphics/manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "graphics/window.h"
#include "platform/memory_display.h"
#include "support/scripted_display.h"

namespace {

using Log = std::vector<std::string>;

const std::string kLock = "LockRect(0, null, 0)";
const std::string kUnlock = "UnlockRect(0)";
// The calls BeginFrame makes from idle, and the calls RenderFrame makes to finish an open frame;
// both vectors in the Draw line are (400, 300, 0), half of the 800x600 canvas on each axis.
const Log kFrameStart = {"Clear(0, null, 0x1, 0xFF000000, 1, 0)", "BeginScene()"};
const Log kFrameEnd = {"Begin(0x10)",
                       "Draw(texture, null, (400, 300, 0), (400, 300, 0), 0xFFFFFFFF)", "End()",
                       "EndScene()", "Present(null, null, null, null)"};
// Reverse order of construction, which creates the display, device, texture and sprite in that
// order.
const Log kReleaseAll = {"Release(sprite)", "Release(texture)", "Release(device)",
                         "Release(display)"};

// Rows are stepped by the pitch in bytes, not by width * 4, so any row padding is skipped; with a
// pitch of 3200 + P, pixel (5, 2) sits at bits + 2 * (3200 + P) + 20.
std::uint32_t* PixelAt(const platform::LockedRect& rect, std::uint32_t column, std::uint32_t row) {
    auto* rowStart = static_cast<unsigned char*>(rect.bits) + std::ptrdiff_t{rect.pitch} * row;
    return reinterpret_cast<std::uint32_t*>(rowStart) + column;
}

class ManagerTest : public ::testing::Test {
protected:
    // Naming the token makes CreateDevice log its window as "window", and resetting g_adapter
    // gives every test the same starting adapter.
    void SetUp() override {
        display.NameHandle(&windowToken, "window");
        g_window = &windowToken;
        g_adapter = 0;
    }

    // The manager is deleted before the count is checked, because it holds the objects it made; a
    // count of zero means each created object was released.
    void TearDown() override {
        delete g_manager;
        g_manager = nullptr;
        g_window = nullptr;
        EXPECT_EQ(display.liveObjects(), 0);
    }

    // A ready manager in g_manager, with the log of its construction dropped.
    void Create() {
        g_manager = CreateManager();
        ASSERT_NE(g_manager, nullptr);
        display.log().clear();
    }

    // Clearing after taking the log means the next comparison sees only calls made since this one.
    Log TakeLog() {
        Log taken = display.log();
        display.log().clear();
        return taken;
    }

    // Only the address of this token is used, as the window handle.
    char windowToken = 0;
    ScriptedDisplay display;
};

// Only adapter 1 lists 800x600, so the search asks both adapters and the device is created on
// adapter 1; the texture then takes the size of that mode.
TEST_F(ManagerTest, ConstructionCreatesEverythingOnTheFoundAdapter) {
    display.SetAdapters({{true, {Mode(1024, 768)}}, {true, {Mode(800, 600)}}});

    zt2DManager* manager = CreateManager();

    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(TakeLog(),
              (Log{"CreateDisplaySystem(32)", "GetAdapterCount()", "GetAdapterIdentifier(0, 0)",
                   "GetAdapterModeCount(0, X8R8G8B8)", "EnumAdapterModes(0, X8R8G8B8, 0)",
                   "GetAdapterIdentifier(1, 0)", "GetAdapterModeCount(1, X8R8G8B8)",
                   "EnumAdapterModes(1, X8R8G8B8, 0)",
                   "CreateDevice(1, Hardware, window, 0x40, "
                   "{backBufferFormat=A8R8G8B8, swapEffect=Discard, windowed=1})",
                   "CreateTexture(800, 600, 1, 0, A8R8G8B8, Managed, null)",
                   "CreateSprite(device)"}));
    EXPECT_EQ(manager->errorCode, 0);
    EXPECT_EQ(manager->lastResult, platform::kOk);
    EXPECT_EQ(manager->clearColor, 0xFF000000u);
    EXPECT_FALSE(manager->inScene);
    EXPECT_FALSE(manager->locked);
    EXPECT_EQ(manager->width, 800u);
    EXPECT_EQ(manager->height, 600u);

    delete manager;
    EXPECT_EQ(TakeLog(), kReleaseAll);
}

// Each step stops construction with its own code and leaves exactly the
// objects made before it, which go in reverse order of creation.
TEST_F(ManagerTest, FailureAtEachConstructionStepReleasesWhatExists) {
    // arrange scripts the failure, code is the expected errorCode, lastResult is the raw result
    // the manager keeps, and releases are the Release calls expected when it is deleted.
    struct Case {
        const char* step;
        std::function<void(ScriptedDisplay&)> arrange;
        std::int32_t code;
        platform::Result lastResult;
        Log releases;
    };
    // The texture case fails with 1 to show that a positive result counts as a failure; when the
    // display system or the adapter search fails, no call result is kept and lastResult stays 0.
    const std::vector<Case> cases = {
        {"CreateDisplaySystem", [](ScriptedDisplay& d) { d.Fail("CreateDisplaySystem"); },
         ERR_NO_D3D, 0, {}},
        {"GetAdapterCount", [](ScriptedDisplay& d) { d.SetAdapters({}); }, ERR_NO_MODE, 0,
         {"Release(display)"}},
        {"CreateDevice", [](ScriptedDisplay& d) { d.Fail("CreateDevice", platform::kFail); },
         ERR_DEVICE, platform::kFail, {"Release(display)"}},
        {"CreateTexture", [](ScriptedDisplay& d) { d.Fail("CreateTexture", 1); }, ERR_TEXTURE, 1,
         {"Release(device)", "Release(display)"}},
        {"CreateSprite", [](ScriptedDisplay& d) { d.Fail("CreateSprite", 0x087A); }, ERR_SPRITE,
         0x087A, {"Release(texture)", "Release(device)", "Release(display)"}},
    };
    // Each case runs twice: once through the constructor to inspect the codes, then through
    // CreateManager, which must return null and still release everything; arrange runs again
    // before the second run so the same step fails there too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        c.arrange(display);
        auto* manager = new zt2DManager(&windowToken);
        const Log made = TakeLog();
        ASSERT_FALSE(made.empty());
        // rfind(step, 0) == 0 means the last logged call begins with the step's name, so
        // construction stopped right at the failing step.
        EXPECT_EQ(made.back().rfind(c.step, 0), 0u) << "construction went on after " << made.back();
        EXPECT_EQ(manager->errorCode, c.code);
        EXPECT_EQ(manager->lastResult, c.lastResult);
        delete manager;
        EXPECT_EQ(TakeLog(), c.releases);

        c.arrange(display);
        EXPECT_EQ(CreateManager(), nullptr);
        const Log all = TakeLog();
        // Only the tail of the log is compared, since the creation calls before it vary from case
        // to case.
        EXPECT_EQ(Log(all.end() - static_cast<std::ptrdiff_t>(c.releases.size()), all.end()),
                  c.releases);
        EXPECT_EQ(display.liveObjects(), 0);
        // The "GetAdapterCount" case leaves no adapters, so a single matching adapter is scripted
        // again for the next case.
        display.SetAdapters({{true, {Mode(800, 600)}}});
    }
}

// The first adapter whose identifier succeeds and which lists an exact 800x600 X8R8G8B8 mode wins;
// the refresh rate is ignored, and a mode entry counts only when its enumeration succeeds and
// fills it in.
TEST_F(ManagerTest, AdapterSearchTakesTheFirstAdapterListing800x600X8R8G8B8) {
    using platform::PixelFormat;
    struct Case {
        const char* name;
        std::vector<ScriptedAdapter> adapters;
        bool found;
        std::uint32_t adapter;  // g_adapter afterwards; 99 means left alone
    };
    // An entry whose enumeration reports failure even though it is filled with a matching mode;
    // the search must not count it.
    ScriptedMode failingButWritten{{800, 600, 60, PixelFormat::X8R8G8B8}, platform::kFail, true};
    const std::vector<Case> cases = {
        {"no adapters", {}, false, 99},
        {"both adapters match", {{true, {Mode(800, 600)}}, {true, {Mode(800, 600)}}}, true, 0},
        {"identifier failure passes over", {{false, {Mode(800, 600)}}, {true, {Mode(800, 600)}}},
         true, 1},
        {"any refresh rate", {{true, {Mode(800, 600, 85)}}}, true, 0},
        {"zero refresh rate", {{true, {Mode(800, 600, 0)}}}, true, 0},
        {"other formats only",
         {{true, {Mode(800, 600, 60, PixelFormat::A8R8G8B8), Mode(800, 600, 60, PixelFormat::Unknown)}}},
         false, 99},
        {"other sizes only", {{true, {Mode(800, 601), Mode(799, 600), Mode(600, 800)}}}, false, 99},
        {"unfilled entry", {{true, {UnfilledMode(800, 600)}}}, false, 99},
        {"failing entry written anyway", {{true, {failingButWritten}}}, false, 99},
        {"unfilled entry, then a match", {{true, {UnfilledMode(800, 600), Mode(800, 600)}}}, true, 0},
        {"empty list, then a later mode", {{true, {}}, {true, {Mode(640, 480), Mode(800, 600)}}},
         true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        display.SetAdapters(c.adapters);
        platform::DisplaySystem* system = display.CreateDisplaySystem(platform::kVersion);
        g_adapter = 99;
        EXPECT_EQ(FindAdapter(system), c.found);
        EXPECT_EQ(g_adapter, c.adapter);
        system->Release();
    }
}

// Adapter 0 fails its identifier and is asked nothing more, adapter 1 is enumerated only up to its
// first 800x600 entry (index 1, so index 2 is never asked), and adapter 2 is never touched.
TEST_F(ManagerTest, AdapterSearchStopsAtTheFirstMatchingMode) {
    display.SetAdapters({{false, {Mode(800, 600)}},
                         {true, {Mode(640, 480), Mode(800, 600), Mode(800, 600, 75)}},
                         {true, {Mode(800, 600)}}});
    platform::DisplaySystem* system = display.CreateDisplaySystem(platform::kVersion);
    // The log is cleared so only the search's own calls are compared.
    display.log().clear();

    EXPECT_TRUE(FindAdapter(system));

    EXPECT_EQ(TakeLog(), (Log{"GetAdapterCount()", "GetAdapterIdentifier(0, 0)",
                              "GetAdapterIdentifier(1, 0)", "GetAdapterModeCount(1, X8R8G8B8)",
                              "EnumAdapterModes(1, X8R8G8B8, 0)",
                              "EnumAdapterModes(1, X8R8G8B8, 1)"}));
    EXPECT_EQ(g_adapter, 1u);
    system->Release();
}

enum class State { Idle, Locked, InFrame, Both };

const char* StateName(State state) {
    switch (state) {
        case State::Idle: return "Idle";
        case State::Locked: return "Locked";
        case State::InFrame: return "InFrame";
        case State::Both: return "Locked and InFrame";
    }
    return "?";
}

// Folds the two flags into one State so a table row can name a start and an end state.
State StateOf(const zt2DManager& manager) {
    if (manager.locked && manager.inScene) return State::Both;
    if (manager.locked) return State::Locked;
    return manager.inScene ? State::InFrame : State::Idle;
}

// Locking and frames exclude each other: LockCanvas during a frame and BeginFrame while locked do
// nothing and report no error, and RenderFrame outside a frame issues nothing; only ClearCanvas
// reports ERR_NOT_LOCKED.
TEST_F(ManagerTest, EachOperationInEachState) {
    struct Case {
        State from;
        const char* operation;
        void (*run)();
        Log calls;
        State to;
        std::int32_t code;
    };
    const std::vector<Case> cases = {
        {State::Idle, "LockCanvas", LockCanvas, {kLock}, State::Locked, 0},
        {State::Locked, "LockCanvas", LockCanvas, {}, State::Locked, 0},
        {State::InFrame, "LockCanvas", LockCanvas, {}, State::InFrame, 0},
        {State::Idle, "UnlockCanvas", UnlockCanvas, {}, State::Idle, 0},
        {State::Locked, "UnlockCanvas", UnlockCanvas, {kUnlock}, State::Idle, 0},
        {State::InFrame, "UnlockCanvas", UnlockCanvas, {}, State::InFrame, 0},
        {State::Idle, "ClearCanvas", ClearCanvas, {}, State::Idle, ERR_NOT_LOCKED},
        {State::Locked, "ClearCanvas", ClearCanvas, {}, State::Locked, 0},
        {State::InFrame, "ClearCanvas", ClearCanvas, {}, State::InFrame, ERR_NOT_LOCKED},
        {State::Idle, "BeginFrame", BeginFrame, kFrameStart, State::InFrame, 0},
        {State::Locked, "BeginFrame", BeginFrame, {}, State::Locked, 0},
        {State::InFrame, "BeginFrame", BeginFrame, {}, State::InFrame, 0},
        {State::Idle, "RenderFrame", RenderFrame, {}, State::Idle, 0},
        {State::Locked, "RenderFrame", RenderFrame, {}, State::Locked, 0},
        {State::InFrame, "RenderFrame", RenderFrame, kFrameEnd, State::Idle, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " in " + StateName(c.from));
        // A fresh manager per row is brought to the start state by the real operations, and the
        // log is then cleared so only the operation under test is compared.
        Create();
        if (c.from == State::Locked) LockCanvas();
        if (c.from == State::InFrame) BeginFrame();
        ASSERT_EQ(StateOf(*g_manager), c.from);
        display.log().clear();

        c.run();

        EXPECT_EQ(TakeLog(), c.calls);
        EXPECT_EQ(StateOf(*g_manager), c.to) << StateName(StateOf(*g_manager));
        EXPECT_EQ(g_manager->GetError(), c.code);
        // Deleting and nulling here lets the next row's Create start clean and keeps TearDown from
        // deleting it a second time.
        delete g_manager;
        g_manager = nullptr;
    }
}

// ClearCanvas records ERR_NOT_LOCKED and the failed lock then overwrites it with ERR_D3D_CALL, so
// only the latest code is returned, and the second GetError returns 0 because the first one reset
// it.
TEST_F(ManagerTest, GetErrorReturnsTheLatestCodeOnce) {
    Create();
    EXPECT_EQ(g_manager->GetError(), 0);

    ClearCanvas();                // not locked
    display.Fail("LockRect", 1);  // a positive result is a failure too
    LockCanvas();

    EXPECT_FALSE(g_manager->locked);
    EXPECT_EQ(g_manager->lastResult, 1);
    EXPECT_EQ(g_manager->GetError(), ERR_D3D_CALL);
    EXPECT_EQ(g_manager->GetError(), 0);
}

// ClearCanvas zeroes the 800 pixels of each row but not the padding words after them, and a pixel
// written before unlocking is still there after locking again.
TEST_F(ManagerTest, ClearCanvasZeroesPixelsOnlyAndOnlyWhileLocked) {
    Create();
    LockCanvas();
    const platform::LockedRect rect = g_manager->lockedRect;
    // A pitch larger than 800 * 4 makes any clear that uses width * 4 per row, or that runs over
    // the whole pitch, fail the checks below.
    ASSERT_EQ(rect.pitch, 800 * 4 + ScriptedDisplay::kPaddingBytes);
    for (std::uint32_t row = 0; row < 600; ++row)
        for (std::uint32_t column = 0; column < 800; ++column)
            *PixelAt(rect, column, row) = 0x12345678;

    ClearCanvas();

    EXPECT_EQ(g_manager->GetError(), 0);
    for (std::uint32_t row = 0; row < 600; ++row) {
        for (std::uint32_t column = 0; column < 800; ++column)
            ASSERT_EQ(*PixelAt(rect, column, row), 0u) << "pixel " << column << ", " << row;
        for (std::uint32_t word = 800; word < 800 + ScriptedDisplay::kPaddingBytes / 4; ++word)
            ASSERT_EQ(*PixelAt(rect, word, row), ScriptedDisplay::kPaddingWord)
                << "padding word " << word << " of row " << row;
    }

    *PixelAt(rect, 10, 20) = 0xFF00FF00;
    UnlockCanvas();
    ClearCanvas();
    EXPECT_EQ(g_manager->GetError(), ERR_NOT_LOCKED);
    LockCanvas();
    EXPECT_EQ(*PixelAt(g_manager->lockedRect, 10, 20), 0xFF00FF00u);
}

// When the sprite's Begin fails, RenderFrame stops right there and the frame stays open, so
// BeginFrame and LockCanvas change nothing until a second RenderFrame completes it.
TEST_F(ManagerTest, FailingSpriteBeginKeepsTheFrameOpenUntilARetrySucceeds) {
    Create();
    BeginFrame();
    display.log().clear();
    display.Fail("Begin");

    RenderFrame();

    EXPECT_EQ(TakeLog(), Log{"Begin(0x10)"});
    EXPECT_EQ(StateOf(*g_manager), State::InFrame);
    EXPECT_EQ(g_manager->GetError(), ERR_D3D_CALL);

    BeginFrame();
    LockCanvas();
    EXPECT_EQ(TakeLog(), Log{});
    EXPECT_EQ(StateOf(*g_manager), State::InFrame);

    RenderFrame();
    EXPECT_EQ(TakeLog(), kFrameEnd);
    EXPECT_EQ(StateOf(*g_manager), State::Idle);
    EXPECT_EQ(g_manager->GetError(), 0);
}

// Unlike a failing Begin, a failing Draw does not stop the frame: the remaining calls run, the
// frame closes, and the failure is still kept in lastResult and in the error code.
TEST_F(ManagerTest, FailingSpriteDrawStillPresentsTheFrame) {
    Create();
    BeginFrame();
    display.log().clear();
    display.Fail("Draw", 1);

    RenderFrame();

    EXPECT_EQ(TakeLog(), kFrameEnd);
    EXPECT_EQ(StateOf(*g_manager), State::Idle);
    EXPECT_EQ(g_manager->lastResult, 1);
    EXPECT_EQ(g_manager->GetError(), ERR_D3D_CALL);
}

// The listed calls fail on every call, yet the log has its full length of 2 + start + end calls,
// the state returns to idle and no error or result is kept, so the manager does not act on these
// results.
TEST_F(ManagerTest, ResultsOfUnexaminedCallsChangeNothing) {
    Create();
    for (const char* call : {"UnlockRect", "Clear", "BeginScene", "End", "EndScene", "Present"})
        display.Fail(call, platform::kFail, ScriptedDisplay::kEveryCall);

    LockCanvas();
    UnlockCanvas();
    BeginFrame();
    RenderFrame();

    EXPECT_EQ(TakeLog().size(), 2 + kFrameStart.size() + kFrameEnd.size());
    EXPECT_EQ(StateOf(*g_manager), State::Idle);
    EXPECT_EQ(g_manager->lastResult, platform::kOk);
    EXPECT_EQ(g_manager->GetError(), 0);
}

// The whole way from canvas pixels to the presented frame, with the in-memory provider.
TEST(ManagerPicture, PresentedFrameShowsTheCanvasBlendedOverBlack) {
    platform::MemoryDisplayProvider provider;
    platform::SetDisplayProvider(&provider);
    g_manager = CreateManager();
    ASSERT_NE(g_manager, nullptr);

    LockCanvas();
    ASSERT_TRUE(g_manager->locked);
    // The provider pads its rows, so PixelAt's use of the pitch is exercised here as well.
    ASSERT_GT(g_manager->lockedRect.pitch, 800 * 4);
    ClearCanvas();
    const platform::LockedRect& rect = g_manager->lockedRect;
    *PixelAt(rect, 0, 0) = 0xFFFF0000;    // opaque red
    *PixelAt(rect, 1, 0) = 0x80FFFFFF;    // half-transparent white
    *PixelAt(rect, 2, 0) = 0x00FFFFFF;    // transparent white
    *PixelAt(rect, 799, 599) = 0xFF0000FF;
    UnlockCanvas();
    for (int frame = 0; frame < 2; ++frame) {  // the clear keeps frames from piling up
        BeginFrame();
        RenderFrame();
    }

    EXPECT_EQ(g_manager->GetError(), 0);
    // If frames were not cleared, the second present would blend the half-transparent white over
    // the first frame's 0xFF808080 again and push that pixel towards white.
    EXPECT_EQ(provider.PresentCount(), 2u);
    const platform::Image& shown = provider.PresentedFrame();
    ASSERT_EQ(shown.width, 800u);
    ASSERT_EQ(shown.height, 600u);
    EXPECT_EQ(shown.Pixel(0, 0), 0xFFFF0000u);
    // Alpha 0x80 over a black clear gives about half of each channel, 0x80; alpha 0 leaves the
    // black as it was.
    EXPECT_EQ(shown.Pixel(1, 0), 0xFF808080u);
    EXPECT_EQ(shown.Pixel(2, 0), 0xFF000000u);
    EXPECT_EQ(shown.Pixel(3, 0), 0xFF000000u);  // a cleared pixel
    EXPECT_EQ(shown.Pixel(799, 599), 0xFF0000FFu);
    // The texture keeps its own alpha, so the blending happens only in the presented frame.
    EXPECT_EQ(provider.TexturePixels().Pixel(1, 0), 0x80FFFFFFu);

    LockCanvas();
    EXPECT_EQ(*PixelAt(g_manager->lockedRect, 0, 0), 0xFFFF0000u);  // kept across locks
    delete g_manager;
    g_manager = nullptr;
    platform::SetDisplayProvider(nullptr);
}

// The provider accepts only kVersion, a second lock of the texture fails, Draw fails while the
// texture is locked even though Begin and End succeed, and a second unlock fails; Release returns
// the references still held.
TEST(MemoryDisplay, TextureLocksOnceAndSpritesKeepTheirDevice) {
    platform::MemoryDisplayProvider provider;
    EXPECT_EQ(provider.CreateDisplaySystem(platform::kVersion + 1), nullptr);
    platform::DisplaySystem* system = provider.CreateDisplaySystem(platform::kVersion);
    ASSERT_NE(system, nullptr);
    platform::PresentParams params{};
    platform::Device* device = nullptr;
    ASSERT_EQ(system->CreateDevice(0, platform::DeviceType::Hardware, nullptr,
                                   platform::kHardwareVertexProcessing, &params, &device),
              platform::kOk);
    platform::Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(800, 600, 1, 0, platform::PixelFormat::A8R8G8B8,
                                    platform::MemoryPool::Managed, &texture, nullptr),
              platform::kOk);
    platform::Sprite* sprite = nullptr;
    ASSERT_EQ(provider.CreateSprite(device, &sprite), platform::kOk);

    platform::LockedRect rect{};
    EXPECT_EQ(texture->LockRect(0, &rect, nullptr, 0), platform::kOk);
    EXPECT_NE(texture->LockRect(0, &rect, nullptr, 0), platform::kOk);
    EXPECT_EQ(sprite->Begin(platform::kSpriteAlphaBlend), platform::kOk);
    EXPECT_NE(sprite->Draw(texture, nullptr, nullptr, nullptr, 0xFFFFFFFF), platform::kOk);
    EXPECT_EQ(sprite->End(), platform::kOk);
    EXPECT_EQ(texture->UnlockRect(0), platform::kOk);
    EXPECT_NE(texture->UnlockRect(0), platform::kOk);

    EXPECT_EQ(device->Release(), 1u);  // the sprite still holds it
    EXPECT_EQ(sprite->Release(), 0u);  // and lets it go now
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(system->Release(), 0u);
}

}  // namespace
