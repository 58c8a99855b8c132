// A display provider for tests: adapters that the test describes, textures
// in plain memory, a log line for every call, and any call made to fail.
//
// While it exists it is the process's display provider (the constructor
// installs it, the destructor uninstalls it).
//
// Log lines read like the calls, arguments in order, objects by kind
// ("display", "device", "texture", "sprite"), pointers as "null" or, for
// window handles, the name given with NameHandle (hex otherwise):
//   CreateDisplaySystem(32)
//   GetAdapterCount()
//   GetAdapterIdentifier(0, 0)
//   GetAdapterModeCount(0, X8R8G8B8)
//   EnumAdapterModes(0, X8R8G8B8, 1)
//   CreateDevice(0, Hardware, window, 0x40, {backBufferFormat=A8R8G8B8, swapEffect=Discard, windowed=1})
//   CreateTexture(800, 600, 1, 0, A8R8G8B8, Managed, null)
//   CreateSprite(device)
//   LockRect(0, null, 0)            UnlockRect(0)
//   Clear(0, null, 0x1, 0xFF000000, 1, 0)
//   BeginScene()   EndScene()   Present(null, null, null, null)
//   Begin(0x10)    Draw(texture, null, (400, 300, 0), (400, 300, 0), 0xFFFFFFFF)    End()
//   Release(sprite)
// The present parameters show only their members that are not zero.
//
// Behaviour:
//   - Adapters are as set with SetAdapters; by default one adapter listing
//     800 x 600 X8R8G8B8 at 60 Hz. An adapter reports its one mode list for
//     every format asked (the log shows which format was asked).
//   - EnumAdapterModes writes the entry and returns the entry's result; an
//     entry that fails is left as it was unless it is marked written anyway.
//   - Textures are plain memory that persists across locks: pixels start 0,
//     every row is followed by kPaddingBytes of kPaddingWord, and the pitch is
//     4 x width + kPaddingBytes. LockRect fails on a locked texture and for a
//     part of one, UnlockRect on an unlocked one. Sprite and device calls only
//     record.
//   - Objects are reference counted and deleted when the count reaches 0;
//     liveObjects() counts those not yet deleted. The provider must outlive them.
//   - Fail("Name", result, times) makes the next `times` calls named Name
//     (the word before "(" in the log) return `result` instead, without any
//     other effect; a failing CreateDisplaySystem returns null. times =
//     kEveryCall fails every call from then on. Failing calls are logged too.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"

struct ScriptedMode {
    platform::DisplayMode mode{};
    platform::Result result = platform::kOk;  // what EnumAdapterModes returns for it
    bool writtenOnFailure = false;            // a failing entry is still written
};

// An entry that enumerates as the given mode.
ScriptedMode Mode(std::uint32_t width, std::uint32_t height, std::uint32_t refreshRate = 60,
                  platform::PixelFormat format = platform::PixelFormat::X8R8G8B8);
// An entry that would be the given mode, but enumeration fails and writes nothing.
ScriptedMode UnfilledMode(std::uint32_t width, std::uint32_t height);

struct ScriptedAdapter {
    bool identifierOk = true;  // GetAdapterIdentifier succeeds
    std::vector<ScriptedMode> modes;
};

class ScriptedDisplay : public platform::DisplayProvider {
public:
    static constexpr std::int32_t kPaddingBytes = 64;
    static constexpr std::uint32_t kPaddingWord = 0xA5A5A5A5;
    static constexpr int kEveryCall = -1;

    // Lines go to `log`, which may be shared with another scripted provider so
    // that the order of calls across both shows; by default to a log of its own.
    explicit ScriptedDisplay(std::vector<std::string>* log = nullptr);
    ~ScriptedDisplay();
    ScriptedDisplay(const ScriptedDisplay&) = delete;
    ScriptedDisplay& operator=(const ScriptedDisplay&) = delete;

    // Script.
    void SetAdapters(std::vector<ScriptedAdapter> adapters) { adapters_ = std::move(adapters); }
    void Fail(std::string_view call, platform::Result result = platform::kFail, int times = 1);
    void NameHandle(const void* handle, std::string name) { names_[handle] = std::move(name); }

    // Observe.
    std::vector<std::string>& log() { return *log_; }
    int liveObjects() const { return liveObjects_; }

    platform::DisplaySystem* CreateDisplaySystem(std::uint32_t version) override;
    platform::Result CreateSprite(platform::Device* device, platform::Sprite** sprite) override;

    // Used by the provider's objects.
    void Log(std::string line) { log_->push_back(std::move(line)); }
    // Logs a call and gives the result it is to return instead when it is
    // made to fail; nullopt when it goes ahead.
    std::optional<platform::Result> Call(std::string line);
    std::string Name(const void* handle) const;
    const std::vector<ScriptedAdapter>& adapters() const { return adapters_; }
    void Created() { ++liveObjects_; }
    void Deleted() { --liveObjects_; }

private:
    struct Failure {
        platform::Result result;
        int times;
    };

    std::vector<std::string> ownLog_;
    std::vector<std::string>* log_;
    std::vector<ScriptedAdapter> adapters_;
    std::map<std::string, Failure, std::less<>> failures_;
    std::map<const void*, std::string> names_;
    int liveObjects_ = 0;
};
