/*
 * Drives InitGraphics, RunMainLoop and WindowProc against scripted window-system and display
 * providers that append every call they receive to one shared log, then compares that log, line by
 * line, with expected sequences. Session owns the log and both providers and deletes any g_turtle
 * and g_manager a test leaves behind. kFrame, Concat and CountPresents build expected logs and
 * count frames in them. Besides the log, the tests read the globals that InitGraphics and
 * RunMainLoop set: g_window, g_manager, g_turtle, g_quit and the canvas size.
 */
#include "graphics/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "graphics/manager.h"
#include "support/process_globals.h"
#include "support/scripted_display.h"
#include "support/scripted_window.h"
#include "turtle/turtle.h"

namespace {

using Lines = std::vector<std::string>;

// The extremes feed metric cases whose computed window size falls outside 32 bits; there the
// expected size is kMinInt.
constexpr std::int32_t kMinInt = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();

// Both scripted providers writing to one log, and the process-wide state
// reset before and after, as at the start of a process.
struct Session {
    // One log for both providers, so calls to the window system and the display are recorded in
    // the order they happened.
    Lines log;
    ScriptedDisplay display{&log};
    ScriptedWindowSystem windows{&log};

    Session() {
        // Makes the display's log lines show this handle as "window", as in CreateDevice(0,
        // Hardware, window, ...).
        display.NameHandle(windows.windowHandle(), "window");
        ResetProcessGlobals();
    }
    // Tests that stop after InitGraphics leave the turtle and manager alive, so they are deleted
    // here before the globals are reset.
    ~Session() {
        delete g_turtle;
        delete g_manager;
        ResetProcessGlobals();
    }
    // Both providers hold a pointer to this object's log, so a copy would keep writing into the
    // original's log.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;


    // The lines logged from `start` on.
    Lines Since(std::size_t start) const { return Lines(log.begin() + start, log.end()); }
};

// What one drawn and presented frame logs.
const Lines kFrame = {
    "Clear(0, null, 0x1, 0xFF000000, 1, 0)",
    "BeginScene()",
    "Begin(0x10)",
    "Draw(texture, null, (400, 300, 0), (400, 300, 0), 0xFFFFFFFF)",
    "End()",
    "EndScene()",
    "Present(null, null, null, null)",
};

// The peeked message's name, or "none" when the pass found nothing, is logged after the "= ".
const std::string kPeek = "PeekMessage(null, 0, 0, 0x1) = ";

// Joins the parts in the order given, so expected logs can be written from shared pieces such as
// kFrame.
Lines Concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

int CountPresents(const Lines& lines) {
    int count = 0;
    // rfind at position 0 is a prefix test, so only lines that begin with "Present(" count.
    for (const std::string& line : lines) count += line.rfind("Present(", 0) == 0;
    return count;
}

TEST(InitGraphics, CreatesTheHiddenWindowSizedFromTheMetrics) {
    struct Case {
        std::int32_t dialogFrame, border, caption;
        // Expected size is 800 + 2 * (dialogFrame + border) wide and 600 + 2 * (dialogFrame +
        // border) + caption high, for example 800 + 2 * 4 = 808 and 600 + 8 + 19 = 627 for the
        // first case.
        std::int32_t width, height;
    } cases[] = {
        {3, 1, 19, 808, 627},
        {0, 0, 0, 800, 600},
        {-400, 0, 5, 0, -195},
        {1000000, 0, -2000000, 2000800, 600},
        // Sums beyond 32 bits neither wrap nor overflow.
        {kMaxInt, kMaxInt, 0, kMinInt, kMinInt},
        {kMinInt, kMinInt, kMinInt, kMinInt, kMinInt},
        {0, 0, kMaxInt, 800, kMinInt},
    };
    for (const Case& c : cases) {
        // A fresh session per case, so neither metrics nor globals carry over from the previous
        // case.
        Session session;
        session.windows.SetMetric(platform::kMetricDialogFrameWidth, c.dialogFrame);
        session.windows.SetMetric(platform::kMetricBorderWidth, c.border);
        session.windows.SetMetric(platform::kMetricCaptionHeight, c.caption);
        InitGraphics();
        const std::string expected = "CreateWindow(0x0, zt2D Zarkel, Zarkel, 0xCF0000, 100, 50, " +
                                     std::to_string(c.width) + ", " + std::to_string(c.height) +
                                     ", null, null, instance, null)";
        // Index 5 is the sixth call, after GetModuleHandle, RegisterClass and the three metric
        // reads.
        EXPECT_EQ(session.log[5], expected)
            << "metrics " << c.dialogFrame << ", " << c.border << ", " << c.caption;
        EXPECT_EQ(g_window, session.windows.windowHandle());
        EXPECT_TRUE(session.windows.windowExists());
        EXPECT_FALSE(session.windows.windowVisible());
    }
}

TEST(InitGraphics, TakesItsStepsInOrderAcrossWindowSystemAndDisplay) {
    Session session;
    session.windows.SetTickCount(987654);
    InitGraphics();
    // Taken straight after InitGraphics, before anything else can draw from the generator.
    const int firstRandom = std::rand();

    // The manager's own creation calls are its business; here they are one step.
    Lines steps;
    // Every line from CreateDisplaySystem through CreateSprite, both included, is replaced by one
    // placeholder: the opening line pushes it and sets the flag, and the closing line is skipped
    // before it clears the flag.
    bool creatingManager = false;
    for (const std::string& line : session.log) {
        if (line.rfind("CreateDisplaySystem(", 0) == 0) {
            creatingManager = true;
            steps.push_back("<CreateManager>");
        }
        if (!creatingManager) steps.push_back(line);
        if (line.rfind("CreateSprite(", 0) == 0) creatingManager = false;
    }
    // After the manager exists, the canvas is locked, cleared and unlocked, one frame is drawn,
    // and the canvas is locked again for the script.
    const Lines expected = Concat({
        {
            "GetModuleHandle()",
            "RegisterClass(size=" + std::to_string(sizeof(platform::WindowClass)) +
                ", style=0x3, procedure, 0, 0, instance, null, null, null, null, zt2D Zarkel, "
                "null)",
            "GetSystemMetrics(7)",
            "GetSystemMetrics(5)",
            "GetSystemMetrics(4)",
            "CreateWindow(0x0, zt2D Zarkel, Zarkel, 0xCF0000, 100, 50, 808, 627, null, null, "
            "instance, null)",
            "LoadIcon(instance, 101)",
            "SetClassIcon(window, -14, icon)",
            "GetTickCount()",
            "<CreateManager>",
            "LockRect(0, null, 0)",  // lock, clear (in memory), unlock
            "UnlockRect(0)",
        },
        kFrame,
        {"LockRect(0, null, 0)"},
    });
    EXPECT_EQ(steps, expected);

    // The device presents into our window, and scripts draw from a generator
    // seeded with the tick count.
    EXPECT_NE(std::find(session.log.begin(), session.log.end(),
                        "CreateDevice(0, Hardware, window, 0x40, {backBufferFormat=A8R8G8B8, "
                        "swapEffect=Discard, windowed=1})"),
              session.log.end());
    // Reseeding with the same tick count reproduces the first value only if InitGraphics seeded
    // with that tick count and drew nothing from the generator afterwards.
    std::srand(987654);
    EXPECT_EQ(firstRandom, std::rand());
}

TEST(InitGraphics, LeavesTheCanvasLockedAndClearForTheScript) {
    Session session;
    InitGraphics();

    EXPECT_FALSE(g_quit);
    ASSERT_NE(g_manager, nullptr);
    ASSERT_NE(g_turtle, nullptr);
    EXPECT_EQ(g_turtle->manager, g_manager);
    EXPECT_EQ(g_canvasWidth, 800);
    EXPECT_EQ(g_canvasHeight, 600);
    EXPECT_EQ(g_manager->errorCode, 0);
    EXPECT_FALSE(g_manager->inScene);
    ASSERT_TRUE(g_manager->locked);

    const auto* bits = static_cast<const unsigned char*>(g_manager->lockedRect.bits);
    // Rows are pitch bytes apart. Each of the 800 words of a row must be zero, and the word after
    // them must still hold kPaddingWord, so the clear stays inside the canvas width.
    for (std::int32_t row = 0; row < 600; ++row) {
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(
            bits + static_cast<std::ptrdiff_t>(row) * g_manager->lockedRect.pitch);
        for (std::int32_t column = 0; column < 800; ++column)
            ASSERT_EQ(pixels[column], 0u) << "pixel (" << column << ", " << row << ")";
        ASSERT_EQ(pixels[800], ScriptedDisplay::kPaddingWord) << "padding after row " << row;
    }
}

TEST(InitGraphics, TellsTheUserOnceAndStopsWhenTheManagerCannotBeCreated) {
    // Each case fails one of the calls the manager's creation makes.
    for (const char* failingCall : {"CreateDisplaySystem", "CreateDevice", "CreateSprite"}) {
        SCOPED_TRACE(failingCall);
        Session session;
        session.display.Fail(failingCall);
        InitGraphics();

        EXPECT_TRUE(g_quit);
        EXPECT_EQ(g_manager, nullptr);
        EXPECT_EQ(g_turtle, nullptr);
        // Exactly one box, whichever creation call failed.
        ASSERT_EQ(session.windows.messageBoxes().size(), 1u);
        const ScriptedWindowSystem::MessageBoxCall& box = session.windows.messageBoxes()[0];
        EXPECT_EQ(box.owner, session.windows.windowHandle());
        EXPECT_EQ(box.text, "Unable to initialize ZT2D subsystem");
        EXPECT_EQ(box.caption, "ERROR!");
        EXPECT_EQ(box.type, platform::kMessageBoxIconError);
        // The box is the last thing done; what the manager made is released,
        // and the hidden window and its class stay for the process's end.
        EXPECT_EQ(session.log.back().rfind("MessageBox(", 0), 0u) << session.log.back();
        EXPECT_EQ(session.display.liveObjects(), 0);
        EXPECT_TRUE(session.windows.windowExists());
        EXPECT_FALSE(session.windows.windowVisible());
        EXPECT_TRUE(session.windows.classRegistered());
    }
}

TEST(RunMainLoop, EscClosesTheWindowAfterThePassThatDispatchesTheCloseThenTearsDown) {
    Session session;
    InitGraphics();
    // A single Esc press; the scripted window system also queues the Char that translating it
    // produces.
    session.windows.PushMessage(platform::kMsgKeyDown, platform::kKeyEscape);
    // The log from here on holds only what RunMainLoop does.
    const std::size_t start = session.log.size();
    RunMainLoop();

    // Esc only posts Close, so that Close is queued behind the Char. Two passes dispatch the key
    // and the character and draw a frame each before the pass that closes.
    const Lines expected = Concat({
        {"UnlockRect(0)", "ShowWindow(window, 10)", "UpdateWindow(window)", "-> Paint"},
        kFrame,  // the first visible frame, before any pass
        {"DefWindowProc(window, Paint, 0, 0)"},
        {kPeek + "KeyDown", "TranslateMessage(KeyDown, 27)",
         "DispatchMessage(window, KeyDown, 27, 0)",
         "-> KeyDown", "PostMessage(window, Close, 0, 0)"},
        kFrame,
        // The character that Esc also types goes its default way.
        {kPeek + "Char", "TranslateMessage(Char, 27)", "DispatchMessage(window, Char, 27, 0)",
         "-> Char", "DefWindowProc(window, Char, 27, 0)"},
        kFrame,
        // Closing destroys the window; this pass draws nothing.
        {kPeek + "Close", "TranslateMessage(Close, 0)", "DispatchMessage(window, Close, 0, 0)",
         "-> Close", "DefWindowProc(window, Close, 0, 0)", "-> Destroy", "PostQuitMessage(0)"},
        // The turtle goes first, unlogged; then the manager's objects, then the class.
        {"Release(sprite)", "Release(texture)", "Release(device)", "Release(display)",
         "UnregisterClass(zt2D Zarkel, instance)"},
    });
    EXPECT_EQ(session.Since(start), expected);
    EXPECT_TRUE(g_quit);
    EXPECT_EQ(g_turtle, nullptr);
    EXPECT_EQ(g_manager, nullptr);
    EXPECT_EQ(session.display.liveObjects(), 0);
    EXPECT_FALSE(session.windows.windowExists());
    EXPECT_FALSE(session.windows.classRegistered());
}

TEST(RunMainLoop, DrawsOneFramePerPassUntilThePassThatClosesTheWindow) {
    // A zero message marks a pass that finds nothing; the replay loop below pushes an empty pass
    // for it.
    const platform::Message kNothing{};
    const platform::Message kClose{nullptr, platform::kMsgClose, 0, 0};
    struct Case {
        const char* name;
        std::vector<platform::Message> script;  // kNothing: a pass that finds no message
        // Passes that dispatch a message and do not close draw one frame each, and so does the
        // first paint; the closing pass draws none.
        int presents;                           // including the first paint's
        Lines reachDefault;                     // messages the default processing must see
    } cases[] = {
        // The title bar's close button, Alt+F4 and the system menu all arrive as Close.
        {"close at once", {kClose}, 1, {"DefWindowProc(window, Close, 0, 0)"}},
        {"an empty pass, then close", {kNothing, kClose}, 2, {}},
        // The character that the key types is queued behind the close.
        {"another key, then close",
         {{nullptr, platform::kMsgKeyDown, 'A', 0}, kClose},
         2,
         {"DefWindowProc(window, KeyDown, 65, 0)"}},
        {"a typed character, then close",
         {{nullptr, platform::kMsgChar, 'a', 0}, kClose},
         2,
         {"DefWindowProc(window, Char, 97, 0)"}},
        {"Esc released, not pressed",
         {{nullptr, platform::kMsgKeyUp, platform::kKeyEscape, 0}, kClose},
         2,
         {"DefWindowProc(window, KeyUp, 27, 0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        InitGraphics();
        for (const platform::Message& message : c.script) {
            if (message.message == 0)
                session.windows.PushNoMessage();
            else
                session.windows.PushMessage(message.message, message.wParam, message.lParam);
        }
        const std::size_t start = session.log.size();
        RunMainLoop();

        const Lines lines = session.Since(start);
        EXPECT_EQ(CountPresents(lines), c.presents);
        // Only Esc posts Close, and no case presses it.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "PostMessage(window, Close, 0, 0)"), 0);
        for (const std::string& line : c.reachDefault)
            EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
        // Every case ends with teardown, so the manager is gone.
        EXPECT_EQ(g_manager, nullptr);
    }
}

TEST(RunMainLoop, APassWithNoMessageDispatchesNothingAndDrawsExactlyOneFrame) {
    Session session;
    InitGraphics();
    session.windows.PushNoMessage();
    session.windows.PushMessage(platform::kMsgClose);
    RunMainLoop();

    // Finds the pass that peeked and found nothing; it must be followed by exactly one frame and
    // then the next peek.
    const auto pass = std::find(session.log.begin(), session.log.end(), kPeek + "none");
    ASSERT_NE(pass, session.log.end());
    const Lines expected = Concat({{kPeek + "none"}, kFrame, {kPeek + "Close"}});
    EXPECT_EQ(Lines(pass, pass + static_cast<std::ptrdiff_t>(expected.size())), expected);
}

// Writes what the loop tells it into the log, among the calls; takes S only.
class RecordingListener final : public WindowListener {
public:
    // Registers itself on construction and unregisters on destruction, so the loop never calls a
    // listener that no longer exists.
    explicit RecordingListener(Lines& log) : log_(log) { SetWindowListener(this); }
    ~RecordingListener() { SetWindowListener(nullptr); }

    void BeforeFrame() override { log_.push_back("BeforeFrame"); }
    bool OnKey(std::uintptr_t key) override {
        log_.push_back("OnKey(" + std::to_string(key) + ")");
        // True tells the loop the key was taken; only 'S' is taken.
        return key == 'S';
    }

private:
    Lines& log_;
};

TEST(RunMainLoop, AListenerHearsOfEveryFrameAndOfEveryKeyButEsc) {
    Session session;
    InitGraphics();
    // Created after InitGraphics, so the frame drawn during initialization is not heard. It logs
    // into the session's log, so its lines fall among the provider calls.
    RecordingListener listener(session.log);
    session.windows.PushMessage(platform::kMsgKeyDown, 'S');
    session.windows.PushMessage(platform::kMsgKeyDown, 'A');
    session.windows.PushMessage(platform::kMsgKeyDown, platform::kKeyEscape);
    const std::size_t start = session.log.size();
    RunMainLoop();

    // Each frame of the loop, the first visible one included, comes right after the listener's turn.
    const Lines lines = session.Since(start);
    int frames = 0;
    // Each frame starts with its Clear line, so the line just before every Clear must be the
    // listener's BeforeFrame.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != kFrame[0]) continue;
        ++frames;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(lines[i - 1], "BeforeFrame") << "frame at line " << i;
    }
    // Every frame both starts with a Clear and ends with a Present, so the two counts agree.
    EXPECT_EQ(frames, CountPresents(lines));
    // No BeforeFrame without a frame after it.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "BeforeFrame"), frames);

    // A key it takes gets no default processing; one it leaves does; Esc never reaches it.
    const auto next = [&](const std::string& line) {
        const auto found = std::find(session.log.begin(), session.log.end(), line);
        return found == session.log.end() || found + 1 == session.log.end() ? std::string("(none)")
                                                                            : *(found + 1);
    };
    // After the taken 'S', the next line is the following frame's BeforeFrame, with no
    // DefWindowProc in between.
    EXPECT_EQ(next("OnKey(83)"), "BeforeFrame");
    EXPECT_EQ(next("OnKey(65)"), "DefWindowProc(window, KeyDown, 65, 0)");
    EXPECT_EQ(std::count(session.log.begin(), session.log.end(), "OnKey(27)"), 0);
    // Esc still posts Close once, without passing through the listener.
    EXPECT_EQ(std::count(session.log.begin(), session.log.end(), "PostMessage(window, Close, 0, 0)"), 1);
}

TEST(WindowProc, PaintDrawsAFrameOnlyWhileThereIsAManagerAndNoQuit) {
    struct Case {
        const char* name;
        bool quitting;
        bool withManager;
        bool draws;
    } cases[] = {
        {"running", false, true, true},
        {"quitting", true, true, false},
        {"no manager", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        InitGraphics();
        UnlockCanvas();  // as in the main loop, where frames can be drawn
        // The manager is saved and restored below, so the Session destructor still deletes it in
        // the case that hides it.
        zt2DManager* manager = g_manager;
        if (!c.withManager) g_manager = nullptr;
        g_quit = c.quitting;
        const std::size_t start = session.log.size();

        // Paint returns 0 and always reaches default processing; only the frame before it depends
        // on the case.
        EXPECT_EQ(WindowProc(g_window, platform::kMsgPaint, 0, 0), 0);
        const Lines expected =
            Concat({c.draws ? kFrame : Lines{}, {"DefWindowProc(window, Paint, 0, 0)"}});
        EXPECT_EQ(session.Since(start), expected);
        g_manager = manager;
    }
}

}  // namespace
