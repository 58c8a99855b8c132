/*
 * Takes one run's trace through the function that Sink returns. Each event is counted. The first
 * engine::kTraceLimit events go to the optional file as JSON lines. Up to that many are kept in
 * memory, as the Keep mode chooses. Close says whether every line and the close itself succeeded.
 */
#include "driver/trace_recorder.h"

TraceRecorder::TraceRecorder(Keep keep, const std::string& path) : keep_(keep) {
    if (path.empty()) return;
    file_ = std::fopen(path.c_str(), "w");
    // failed_ is set as well, so Close also returns false for a file that never opened.
    openFailed_ = failed_ = file_ == nullptr;
}

TraceRecorder::~TraceRecorder() {
    if (file_) std::fclose(file_);
}

engine::TraceSink TraceRecorder::Sink() {
    return [this](const engine::TraceEvent& event) {
        ++count_;
        if (file_ && count_ <= engine::kTraceLimit) {
            const std::string line = engine::TraceJson(event) + "\n";
            if (std::fwrite(line.data(), 1, line.size(), file_) != line.size()) failed_ = true;
        }
        if (events_.size() >= engine::kTraceLimit) return;
        if (keep_ == Keep::kEverything) {
            events_.push_back(event);
        } else if (keep_ == Keep::kDrawings && !event.draws.empty()) {
            events_.emplace_back();
            events_.back().index = event.index;
            events_.back().draws = event.draws;
        }
    };
}

bool TraceRecorder::Close() {
    if (file_ && std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}
