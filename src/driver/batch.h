// Runs scripts each in a process of its own, several at a time: a script's
// error, endless loop, hunger for memory or os.exit never stops or harms the
// others. Each writes its picture (also the part drawn before it failed) and
// may be compared with a reference picture or with a model script's drawing.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/compare.h"
#include "engine/engine.h"

struct BatchSettings {
    bool alpha = false;         // pictures as canvas values, not as the window shows them
    bool safeMode = true;       // off with --trust
    double timeoutSeconds = 10.0;
    std::size_t memoryMegabytes = 512;
    int jobs = 1;               // processes at a time
    std::string modelScript;    // --expect-script: compare with its drawing ("" none)
    const struct ModelDrawing* model = nullptr;  // its drawing, when already made
};

// The model script's drawing, made once for a whole batch.
struct ModelDrawing {
    std::string error;                       // why nothing can be compared with it ("" when all is well)
    platform::Image picture;                 // as the scripts' pictures are compared
    std::vector<engine::TraceEvent> events;  // its drawing trace
};

// Runs `settings.modelScript` in this process, with the settings' safe mode
// and limits.
ModelDrawing RunModel(const BatchSettings& settings);

struct BatchJob {
    std::string script;     // as named on the command line
    std::string name;       // NAME in the batch's files and lines
    std::string picture;    // where its picture goes
    std::string reference;  // the picture to compare with ("" none)
    std::string diff;       // where a difference picture goes ("" none)
    std::string trace;      // where its drawing trace goes ("" none)
};

struct JobResult {
    engine::Ending ending = engine::Ending::kOk;
    int exitCode = 0;        // given to os.exit
    std::string error;       // the error message (cut to a sensible length)
    int line = 0;
    double seconds = 0.0;
    bool pictureWritten = false;
    std::string writeError;  // why the picture, the diff or the trace could not be written
    std::string compareError;  // why the comparison could not be made
    bool compared = false;
    engine::Comparison comparison;
    std::string parting;     // where the drawing parts from the model's
    std::string output;      // the beginning of what it printed
    bool crashed = false;    // the process ended without a result
};

// The outcome as the batch line shows it: "ok", "error at 12: ...",
// "timeout", "out of memory", "exit 3", then "; differs: ..." when compared.
std::string OutcomeText(const JobResult& result);
bool Good(const JobResult& result);

// The exit code of the worst outcome; the codes are in the usage text.
int WorstExitCode(const std::vector<JobResult>& results);

// Runs one job in this process (the body of each batch process).
JobResult RunJob(const BatchJob& job, const BatchSettings& settings);

// Runs the jobs, `settings.jobs` processes at a time (a model script once,
// before them, unless `settings.model` holds its drawing already); `finished` is told of
// each job as it ends, in any order.
std::vector<JobResult> RunBatch(const std::vector<BatchJob>& jobs, const BatchSettings& settings,
                                const std::function<void(std::size_t, const JobResult&)>& finished);

// Names for the scripts' files: the script's name without .lua; scripts of
// the same name get their folder's name in front ("alice-square"), and a
// number after when that is not enough.
std::vector<std::string> JobNames(const std::vector<std::string>& scripts);
