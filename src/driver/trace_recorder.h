// Where a run's drawing trace goes: into memory, into a JSON-lines file, or
// both; at most engine::kTraceLimit calls of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/trace.h"

class TraceRecorder {
public:
    enum class Keep {
        kNothing,     // only the file
        kEverything,  // every event
        kDrawings,    // the calls that drew, and of each only what it drew
    };

    // With a `path`, the trace also goes to that file.
    TraceRecorder(Keep keep, const std::string& path);
    ~TraceRecorder();
    TraceRecorder(const TraceRecorder&) = delete;
    TraceRecorder& operator=(const TraceRecorder&) = delete;

    // The file could not be opened (errno says why).
    bool openFailed() const { return openFailed_; }
    // Whether the run has to take a trace for this recorder at all.
    bool wanted() const { return keep_ != Keep::kNothing || file_ != nullptr; }
    engine::TraceSink Sink();
    // False when the file could not be written whole.
    bool Close();

    const std::vector<engine::TraceEvent>& events() const { return events_; }

private:
    Keep keep_;
    std::FILE* file_ = nullptr;
    bool openFailed_ = false;
    bool failed_ = false;
    std::uint64_t count_ = 0;
    std::vector<engine::TraceEvent> events_;
};
