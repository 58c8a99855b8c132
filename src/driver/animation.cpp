#include "driver/animation.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "driver/output_file.h"
#include "engine/replay.h"

namespace {

struct EncoderDeleter {
    void operator()(WebPAnimEncoder* encoder) const { WebPAnimEncoderDelete(encoder); }
};
using Encoder = std::unique_ptr<WebPAnimEncoder, EncoderDeleter>;

struct Encoded {
    WebPData data;
    Encoded() { WebPDataInit(&data); }
    ~Encoded() { WebPDataClear(&data); }
    Encoded(const Encoded&) = delete;
    Encoded& operator=(const Encoded&) = delete;
};

std::string EncoderError(WebPAnimEncoder* encoder) {
    const char* message = WebPAnimEncoderGetError(encoder);
    return message != nullptr && *message != '\0' ? message : "the encoder failed";
}

// Speed over size: a frame of a long drawing adds only the rectangle that
// changed since the one before, encoded with the quickest lossless effort.
// A key frame (a whole picture) is only worth its cost where a viewer would
// seek, which an animation that plays from its start never does.
bool SetUp(std::uint32_t width, std::uint32_t height, Encoder& encoder, WebPConfig& config,
           std::string& error) {
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config)) {
        error = "the WebP library does not match the one built against";
        return false;
    }
    options.anim_params.loop_count = 0;  // for ever
    options.anim_params.bgcolor = 0xFF000000;  // opaque black, as A8R8G8B8
    options.minimize_size = 0;
    options.kmax = 0;  // no key frames but the first
    options.allow_mixed = 0;
    options.verbose = 0;
    config.lossless = 1;
    config.method = 0;
    config.quality = 0;
    config.exact = 1;
    if (!WebPValidateConfig(&config)) {
        error = "the WebP encoder refuses its settings";
        return false;
    }
    encoder.reset(WebPAnimEncoderNew(static_cast<int>(width), static_cast<int>(height), &options));
    if (!encoder) {
        error = "out of memory";
        return false;
    }
    return true;
}

}  // namespace

bool WriteAnimation(const std::string& path, const std::vector<engine::TraceEvent>& events,
                    std::uint32_t width, std::uint32_t height, double seconds, std::string& error) {
    if (!(seconds > 0.0) || seconds > 3600.0) {
        error = "an animation lasts more than 0 and at most 3600 seconds";
        return false;
    }
    if (width == 0 || height == 0 || width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION) {
        error = "the canvas size does not fit a WebP picture";
        return false;
    }

    std::vector<const engine::TraceEvent*> calls;
    for (const engine::TraceEvent& event : events)
        if (!event.draws.empty()) calls.push_back(&event);
    const std::size_t drawingCalls = calls.size();
    const auto mostFrames = static_cast<std::size_t>(std::floor(seconds * kAnimationFramesPerSecond));
    const std::size_t frames = std::max<std::size_t>(1, std::min(drawingCalls, mostFrames));
    const double drawingMilliseconds = seconds * 1000.0;

    Encoder encoder;
    WebPConfig config;
    if (!SetUp(width, height, encoder, config, error)) return false;

    // The picture as the window shows it, kept up to date pixel by pixel as
    // the calls of each frame are drawn: the encoder reads it in place.
    engine::Replay replay(width, height);
    std::vector<std::uint32_t> shown(std::size_t{width} * height, engine::ShownColor(0));
    auto show = [&](std::size_t index) { shown[index] = engine::ShownColor(replay[index]); };
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) {
        error = "the WebP library does not match the one built against";
        return false;
    }
    picture.use_argb = 1;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.argb = shown.data();
    picture.argb_stride = static_cast<int>(width);

    std::size_t drawn = 0;
    int timestamp = 0;
    for (std::size_t frame = 1; frame <= frames; ++frame) {
        const std::size_t target = frame == frames ? drawingCalls : frame * drawingCalls / frames;
        for (; drawn < target; ++drawn) replay.Draw(*calls[drawn], show);
        timestamp = frames == 1 ? 0
                                : static_cast<int>(std::lround(
                                      static_cast<double>(frame - 1) * drawingMilliseconds /
                                      static_cast<double>(frames - 1)));
        if (!WebPAnimEncoderAdd(encoder.get(), &picture, timestamp, &config)) {
            error = EncoderError(encoder.get());
            return false;
        }
    }
    Encoded encoded;
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp + kAnimationHoldMilliseconds, nullptr) ||
        !WebPAnimEncoderAssemble(encoder.get(), &encoded.data)) {
        error = EncoderError(encoder.get());
        return false;
    }
    encoder.reset();
    return WriteOutputFile(
        path.c_str(),
        std::string_view(reinterpret_cast<const char*>(encoded.data.bytes), encoded.data.size),
        error);
}
