/*
 * Each platform object here is a Scripted subclass. Most calls format themselves as a log line and
 * pass it to ScriptedDisplay::Call, which logs it and returns a scripted failure when that name
 * has one; otherwise the object does its small piece of work, such as handing out texture memory
 * or a new object. Objects hold a reference to the provider for logging, failures, adapter lookup
 * and handle names, and report their creation and deletion to its live count. The helpers in the
 * unnamed namespace turn enums, rects, vectors and present parameters into the log's text.
 */
#include "support/scripted_display.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace {

using platform::kOk;
using platform::Result;

std::string Format(const char* format, auto... arguments) {
    char text[512];
    std::snprintf(text, sizeof text, format, arguments...);
    return text;
}

// Values outside the listed enumerators fall past the switch and print as a number, e.g. "format
// 7", so stray values still log.
std::string FormatName(platform::PixelFormat format) {
    switch (format) {
        case platform::PixelFormat::Unknown: return "Unknown";
        case platform::PixelFormat::A8R8G8B8: return "A8R8G8B8";
        case platform::PixelFormat::X8R8G8B8: return "X8R8G8B8";
    }
    return Format("format %u", static_cast<unsigned>(format));
}

std::string PoolName(platform::MemoryPool pool) {
    switch (pool) {
        case platform::MemoryPool::Default: return "Default";
        case platform::MemoryPool::Managed: return "Managed";
    }
    return Format("pool %u", static_cast<unsigned>(pool));
}

std::string SwapName(platform::SwapEffect effect) {
    switch (effect) {
        case platform::SwapEffect::None: return "None";
        case platform::SwapEffect::Discard: return "Discard";
    }
    return Format("swap %u", static_cast<unsigned>(effect));
}

std::string TypeName(platform::DeviceType type) {
    if (type == platform::DeviceType::Hardware) return "Hardware";
    return Format("type %u", static_cast<unsigned>(type));
}

// Only whether a pointer is set is logged, never its address, so logs compare equal from run to
// run.
std::string Pointer(const void* pointer) { return pointer ? "set" : "null"; }

std::string RectText(const platform::Rect* rect) {
    if (!rect) return "null";
    return Format("{%d, %d, %d, %d}", rect->left, rect->top, rect->right, rect->bottom);
}

std::string VectorText(const platform::Vector3* vector) {
    if (!vector) return "null";
    return Format("(%g, %g, %g)", vector->x, vector->y, vector->z);
}

// The members that are not zero, in declaration order.
std::string ParamsText(const platform::PresentParams* params, const ScriptedDisplay& display) {
    if (!params) return "null";
    std::vector<std::string> parts;
    auto add = [&](const char* name, std::uint32_t value) {
        if (value) parts.push_back(Format("%s=%u", name, value));
    };
    add("backBufferWidth", params->backBufferWidth);
    add("backBufferHeight", params->backBufferHeight);
    if (params->backBufferFormat != platform::PixelFormat::Unknown)
        parts.push_back("backBufferFormat=" + FormatName(params->backBufferFormat));
    add("backBufferCount", params->backBufferCount);
    add("multiSampleType", params->multiSampleType);
    add("multiSampleQuality", params->multiSampleQuality);
    if (params->swapEffect != platform::SwapEffect::None)
        parts.push_back("swapEffect=" + SwapName(params->swapEffect));
    // Window handles print through the provider's names, so a test that named its window sees that
    // name instead of an address.
    if (params->deviceWindow) parts.push_back("deviceWindow=" + display.Name(params->deviceWindow));
    add("windowed", params->windowed);
    add("enableAutoDepthStencil", params->enableAutoDepthStencil);
    if (params->autoDepthStencilFormat != platform::PixelFormat::Unknown)
        parts.push_back("autoDepthStencilFormat=" + FormatName(params->autoDepthStencilFormat));
    add("flags", params->flags);
    add("fullScreenRefreshRateHz", params->fullScreenRefreshRateHz);
    add("presentationInterval", params->presentationInterval);
    std::string text = "{";
    // Parts are joined with ", " only between them: with just the format and windowed set this
    // gives {backBufferFormat=A8R8G8B8, windowed=1}, and with nothing set it gives {}.
    for (std::size_t index = 0; index < parts.size(); ++index)
        text += (index ? ", " : "") + parts[index];
    return text + "}";
}

// Reference counting shared by every object; each logs its release by kind.
template <typename Interface>
class Scripted : public Interface {
public:
    // Each object counts itself live here and uncounts itself in the destructor, so liveObjects()
    // returns to its earlier value only once every object made has been released to zero.
    Scripted(ScriptedDisplay& display, const char* kind) : display_(display), kind_(kind) {
        display_.Created();
    }

    // The release is logged with Log rather than Call, so it cannot be failed, and before the
    // count drops, so the last one shows too; the count is kept in a local because the object is
    // gone after delete this.
    std::uint32_t Release() override {
        display_.Log(Format("Release(%s)", kind_));
        const std::uint32_t left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~Scripted() { display_.Deleted(); }

    // A call that only records: it succeeds unless it is made to fail.
    Result Recorded(std::string line) { return display_.Call(std::move(line)).value_or(kOk); }

    // Every object calls back into its provider for logging, failures, adapters and names, which
    // is why the provider must outlive them.
    ScriptedDisplay& display_;

private:
    const char* kind_;
    std::uint32_t references_ = 1;
};

class ScriptedTexture final : public Scripted<platform::Texture> {
public:
    // pitchWords_ is declared before words_, so it is already set when words_ is sized: width 800
    // gives 800 + 64 / 4 = 816 words a row and 816 x height words in all.
    ScriptedTexture(ScriptedDisplay& display, std::uint32_t width, std::uint32_t height)
        : Scripted(display, "texture"),
          pitchWords_(width + ScriptedDisplay::kPaddingBytes / 4),
          words_(static_cast<std::size_t>(pitchWords_) * height, 0) {
        // Only the words past width in each row are padding; a write past a row's end changes them
        // where a test can see it.
        for (std::size_t row = 0; row < height; ++row)
            for (std::size_t word = width; word < pitchWords_; ++word)
                words_[row * pitchWords_ + word] = ScriptedDisplay::kPaddingWord;
    }

    Result LockRect(std::uint32_t level, platform::LockedRect* locked, const platform::Rect* rect,
                    std::uint32_t flags) override {
        if (auto failure = display_.Call(
                Format("LockRect(%u, %s, %u)", level, RectText(rect).c_str(), flags)))
            return *failure;
        // These checks come after the call is logged and any scripted failure returned: only a
        // whole level-0 lock with an out pointer succeeds, and a second lock before UnlockRect
        // never does.
        if (level != 0 || !locked || rect || locked_) return platform::kFail;
        locked->pitch = static_cast<std::int32_t>(pitchWords_ * 4);
        // The pointer is into words_, which lives as long as the texture, so pixels written under
        // one lock are still there at the next.
        locked->bits = words_.data();
        locked_ = true;
        return kOk;
    }

    Result UnlockRect(std::uint32_t level) override {
        if (auto failure = display_.Call(Format("UnlockRect(%u)", level))) return *failure;
        if (level != 0 || !locked_) return platform::kFail;
        locked_ = false;
        return kOk;
    }

private:
    std::uint32_t pitchWords_;
    std::vector<std::uint32_t> words_;
    bool locked_ = false;
};

class ScriptedDevice final : public Scripted<platform::Device> {
public:
    explicit ScriptedDevice(ScriptedDisplay& display) : Scripted(display, "device") {}

    Result CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                         std::uint32_t usage, platform::PixelFormat format,
                         platform::MemoryPool pool, platform::Texture** texture,
                         void* sharedHandle) override {
        std::string call = Format("CreateTexture(%u, %u, %u, %u, %s, %s, %s)", width, height, levels,
                                  usage, FormatName(format).c_str(), PoolName(pool).c_str(),
                                  Pointer(sharedHandle).c_str());
        if (auto failure = display_.Call(std::move(call))) return *failure;
        // The size check follows logging and scripted failures; zero or more than 16384 on either
        // side fails. Levels, usage, format and pool are only logged, and the texture is 32-bit
        // words regardless.
        constexpr std::uint32_t kMaxSize = 16384;
        if (!texture || width == 0 || height == 0 || width > kMaxSize || height > kMaxSize)
            return platform::kFail;
        *texture = new ScriptedTexture(display_, width, height);
        return kOk;
    }

    Result Clear(std::uint32_t rectCount, const platform::Rect* rects, std::uint32_t flags,
                 std::uint32_t color, float z, std::uint32_t stencil) override {
        return Recorded(Format("Clear(%u, %s, 0x%X, 0x%08X, %g, %u)", rectCount,
                               Pointer(rects).c_str(), flags, color, z, stencil));
    }

    Result BeginScene() override { return Recorded("BeginScene()"); }
    Result EndScene() override { return Recorded("EndScene()"); }

    Result Present(const platform::Rect* source, const platform::Rect* dest,
                   platform::WindowHandle destOverride, const void* dirtyRegion) override {
        return Recorded(Format("Present(%s, %s, %s, %s)", RectText(source).c_str(),
                               RectText(dest).c_str(), display_.Name(destOverride).c_str(),
                               Pointer(dirtyRegion).c_str()));
    }
};

class ScriptedSprite final : public Scripted<platform::Sprite> {
public:
    explicit ScriptedSprite(ScriptedDisplay& display) : Scripted(display, "sprite") {}

    Result Begin(std::uint32_t flags) override { return Recorded(Format("Begin(0x%X)", flags)); }

    Result Draw(platform::Texture* texture, const platform::Rect* source,
                const platform::Vector3* center, const platform::Vector3* position,
                std::uint32_t color) override {
        // dynamic_cast tells this provider's textures from any other. A foreign or null texture is
        // logged as such, but the draw still only records and succeeds unless made to fail.
        const char* textureName = !texture                                      ? "null"
                                  : dynamic_cast<ScriptedTexture*>(texture) ? "texture"
                                                                              : "foreign";
        return Recorded(Format("Draw(%s, %s, %s, %s, 0x%08X)", textureName,
                               RectText(source).c_str(), VectorText(center).c_str(),
                               VectorText(position).c_str(), color));
    }

    Result End() override { return Recorded("End()"); }
};

class ScriptedDisplaySystem final : public Scripted<platform::DisplaySystem> {
public:
    explicit ScriptedDisplaySystem(ScriptedDisplay& display) : Scripted(display, "display") {}

    // Logged with Log, not Call, so Fail cannot make it fail; it reports however many adapters are
    // scripted.
    std::uint32_t GetAdapterCount() override {
        display_.Log("GetAdapterCount()");
        return static_cast<std::uint32_t>(display_.adapters().size());
    }

    Result GetAdapterIdentifier(std::uint32_t adapter, std::uint32_t flags,
                                platform::AdapterIdentifier* identifier) override {
        if (auto failure = display_.Call(Format("GetAdapterIdentifier(%u, %u)", adapter, flags)))
            return *failure;
        const ScriptedAdapter* found = Find(adapter);
        // An index past the adapters, an adapter marked identifierOk false, or a null out pointer
        // fails; otherwise the identifier is zeroed and only its description is filled, e.g.
        // "Scripted adapter 0".
        if (!found || !found->identifierOk || !identifier) return platform::kFail;
        *identifier = {};
        std::snprintf(identifier->description, sizeof identifier->description,
                      "Scripted adapter %u", adapter);
        return kOk;
    }

    std::uint32_t GetAdapterModeCount(std::uint32_t adapter,
                                      platform::PixelFormat format) override {
        // Also logged without Call, so it cannot be failed; the format is only logged, and an
        // unknown adapter counts 0 modes.
        display_.Log(Format("GetAdapterModeCount(%u, %s)", adapter, FormatName(format).c_str()));
        const ScriptedAdapter* found = Find(adapter);
        return found ? static_cast<std::uint32_t>(found->modes.size()) : 0;
    }

    Result EnumAdapterModes(std::uint32_t adapter, platform::PixelFormat format, std::uint32_t mode,
                            platform::DisplayMode* displayMode) override {
        if (auto failure = display_.Call(
                Format("EnumAdapterModes(%u, %s, %u)", adapter, FormatName(format).c_str(), mode)))
            return *failure;
        const ScriptedAdapter* found = Find(adapter);
        if (!found || mode >= found->modes.size() || !displayMode) return platform::kFail;
        const ScriptedMode& entry = found->modes[mode];
        // The entry's own result is returned, so a failing mode is scripted in the adapter rather
        // than with Fail; an UnfilledMode entry returns kFail and leaves displayMode as the caller
        // had it.
        if (entry.result == kOk || entry.writtenOnFailure) *displayMode = entry.mode;
        return entry.result;
    }

    Result CreateDevice(std::uint32_t adapter, platform::DeviceType type,
                        platform::WindowHandle focusWindow, std::uint32_t behaviorFlags,
                        platform::PresentParams* params, platform::Device** device) override {
        // The present parameters are formatted before the call is logged and are never changed;
        // the device needs only a non-null out pointer.
        std::string call = Format("CreateDevice(%u, %s, %s, 0x%X, %s)", adapter,
                                  TypeName(type).c_str(), display_.Name(focusWindow).c_str(),
                                  behaviorFlags, ParamsText(params, display_).c_str());
        if (auto failure = display_.Call(std::move(call))) return *failure;
        if (!device) return platform::kFail;
        *device = new ScriptedDevice(display_);
        return kOk;
    }

private:
    // Adapters are indexed by position; an index past the end gives null, which each caller turns
    // into kFail or zero.
    const ScriptedAdapter* Find(std::uint32_t adapter) const {
        return adapter < display_.adapters().size() ? &display_.adapters()[adapter] : nullptr;
    }
};

}  // namespace

ScriptedMode Mode(std::uint32_t width, std::uint32_t height, std::uint32_t refreshRate,
                  platform::PixelFormat format) {
    return {{width, height, refreshRate, format}, kOk, false};
}

// writtenOnFailure stays false, so the 60 Hz X8R8G8B8 mode held here is never handed out.
ScriptedMode UnfilledMode(std::uint32_t width, std::uint32_t height) {
    return {{width, height, 60, platform::PixelFormat::X8R8G8B8}, platform::kFail, false};
}

// The log pointer falls back to ownLog_, and the default script is one adapter whose identifier
// succeeds, with the single 800 x 600 mode. The provider installs itself here; the destructor sets
// the provider back to null.
ScriptedDisplay::ScriptedDisplay(std::vector<std::string>* log)
    : log_(log ? log : &ownLog_), adapters_{{true, {Mode(800, 600)}}} {
    platform::SetDisplayProvider(this);
}

ScriptedDisplay::~ScriptedDisplay() { platform::SetDisplayProvider(nullptr); }

// Zero times removes any scripted failure for the name; otherwise the entry replaces an earlier
// one for the same name rather than adding to it.
void ScriptedDisplay::Fail(std::string_view call, platform::Result result, int times) {
    if (times == 0) {
        failures_.erase(std::string(call));
        return;
    }
    failures_[std::string(call)] = {result, times};
}

std::optional<platform::Result> ScriptedDisplay::Call(std::string line) {
    // The name is the text before "(", looked up as a view through the transparent std::less<>
    // comparator; the lookup must come before line is moved into the log.
    auto found = failures_.find(std::string_view(line).substr(0, line.find('(')));
    Log(std::move(line));
    if (found == failures_.end()) return std::nullopt;
    const platform::Result result = found->second.result;
    // A positive count runs down and the entry goes at zero: times 2 fails two calls and the third
    // goes ahead. kEveryCall is negative, so it never runs down.
    if (found->second.times > 0 && --found->second.times == 0) failures_.erase(found);
    return result;
}

std::string ScriptedDisplay::Name(const void* handle) const {
    if (!handle) return "null";
    if (auto found = names_.find(handle); found != names_.end()) return found->second;
    return Format("0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(handle));
}

platform::DisplaySystem* ScriptedDisplay::CreateDisplaySystem(std::uint32_t version) {
    // Any scripted failure gives null here; the failure's result itself is dropped.
    if (Call(Format("CreateDisplaySystem(%u)", version))) return nullptr;
    return new ScriptedDisplaySystem(*this);
}

platform::Result ScriptedDisplay::CreateSprite(platform::Device* device,
                                               platform::Sprite** sprite) {
    // A device from elsewhere is logged as "foreign" but still gets a sprite unless the call is
    // made to fail.
    const char* deviceName = !device                                     ? "null"
                             : dynamic_cast<ScriptedDevice*>(device) ? "device"
                                                                      : "foreign";
    if (auto failure = Call(Format("CreateSprite(%s)", deviceName))) return *failure;
    if (!sprite) return platform::kFail;
    *sprite = new ScriptedSprite(*this);
    return kOk;
}
