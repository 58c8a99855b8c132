/*
 * Runs a batch of Lua scripts, each in a forked child process. The child runs its job through the
 * engine, writes the PNG, and compares it with a reference picture or a model script's drawing. It
 * then sends a JobResult back through a pipe as fixed-order fields (Serialize/Deserialize).
 * RunBatch keeps up to settings.jobs children running, polls their pipes, and kills any that
 * outlive the time limit plus a grace period; Finish turns each ended child's bytes into a result.
 * OutcomeText, Good and WorstExitCode summarise the results, and JobNames derives distinct names
 * from script paths.
 */
#include "driver/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>

#include "driver/png_file.h"
#include "driver/trace_recorder.h"

namespace {

constexpr std::size_t kErrorLength = 2000;     // of an error message on the line
constexpr std::size_t kOutputKept = 64 * 1024;  // of what a script printed
constexpr double kGraceSeconds = 2.0;           // past the time limit, before a kill

// A monotonic clock, so a change of the wall clock cannot make a job look overdue or fresh.
double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A job's result goes from its process to the batch as plain fields.
class Writer {
public:
    // Numbers go as raw 8-byte doubles in this machine's byte order, readable by a forked copy of
    // the same process. Integers, enums and bools all pass through double.
    void Number(double value) { Bytes(&value, sizeof value); }
    // A text is an 8-byte length followed by its bytes, so it may hold any byte, including NUL and
    // newline.
    void Text(const std::string& text) {
        const std::uint64_t size = text.size();
        Bytes(&size, sizeof size);
        Bytes(text.data(), text.size());
    }
    const std::string& bytes() const { return bytes_; }

private:
    void Bytes(const void* data, std::size_t size) {
        bytes_.append(static_cast<const char*>(data), size);
    }
    std::string bytes_;
};

class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    // On a short buffer it returns 0 and marks the reader bad instead of reading past the end.
    double Number() {
        double value = 0.0;
        Bytes(&value, sizeof value);
        return value;
    }
    std::string Text() {
        std::uint64_t size = 0;
        Bytes(&size, sizeof size);
        // The length is compared with the bytes remaining rather than added to at_, so a corrupt
        // huge length cannot overflow the sum.
        if (size > bytes_.size() - std::min(bytes_.size(), at_)) {
            ok_ = false;
            return {};
        }
        std::string text = bytes_.substr(at_, size);
        at_ += size;
        return text;
    }
    // Good only if every read fit and the bytes were used up exactly; a result cut short, as from
    // a child killed mid-write, fails, and so do extra bytes.
    bool ok() const { return ok_ && at_ == bytes_.size(); }

private:
    void Bytes(void* data, std::size_t size) {
        if (at_ + size > bytes_.size()) {
            ok_ = false;
            return;
        }
        std::memcpy(data, bytes_.data() + at_, size);
        at_ += size;
    }
    const std::string& bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// The field order here must match Deserialize exactly; a new field has to go in at the same place
// in both.
std::string Serialize(const JobResult& result) {
    Writer out;
    out.Number(static_cast<double>(result.ending));
    out.Number(result.exitCode);
    out.Text(result.error);
    out.Number(result.line);
    out.Number(result.seconds);
    out.Number(result.pictureWritten);
    out.Text(result.writeError);
    out.Text(result.compareError);
    out.Number(result.compared);
    out.Number(result.comparison.sameSize);
    out.Number(static_cast<double>(result.comparison.differing));
    out.Number(result.comparison.left);
    out.Number(result.comparison.top);
    out.Number(result.comparison.right);
    out.Number(result.comparison.bottom);
    out.Text(result.parting);
    out.Text(result.output);
    return out.bytes();
}

// Reads in Serialize's order. After a failed read, later fields get 0 or empty, and the false
// return tells Finish to discard them all.
bool Deserialize(const std::string& bytes, JobResult& result) {
    Reader in(bytes);
    result.ending = static_cast<engine::Ending>(static_cast<int>(in.Number()));
    result.exitCode = static_cast<int>(in.Number());
    result.error = in.Text();
    result.line = static_cast<int>(in.Number());
    result.seconds = in.Number();
    result.pictureWritten = in.Number() != 0.0;
    result.writeError = in.Text();
    result.compareError = in.Text();
    result.compared = in.Number() != 0.0;
    result.comparison.sameSize = in.Number() != 0.0;
    result.comparison.differing = static_cast<std::uint64_t>(in.Number());
    result.comparison.left = static_cast<std::int32_t>(in.Number());
    result.comparison.top = static_cast<std::int32_t>(in.Number());
    result.comparison.right = static_cast<std::int32_t>(in.Number());
    result.comparison.bottom = static_cast<std::int32_t>(in.Number());
    result.parting = in.Text();
    result.output = in.Text();
    return in.ok();
}

std::string Place(const engine::TraceEvent& event) {
    return event.file + ":" + std::to_string(event.line) + ": " + engine::CallText(event) + " " +
           engine::DrawnText(event);
}

// Describes where the script's drawing and the model's first part. Each side shows its event at
// the parting index, or "drew nothing more" when that side's index is kNone.
std::string PartingText(const engine::Parting& parting, const std::vector<engine::TraceEvent>& got,
                        const std::vector<engine::TraceEvent>& want, const std::string& script,
                        const std::string& model) {
    const std::string mine = parting.got != engine::Parting::kNone
                                 ? Place(got[parting.got])
                                 : script + ": drew nothing more";
    const std::string theirs = parting.want != engine::Parting::kNone
                                   ? Place(want[parting.want])
                                   : model + ": drew nothing more";
    return mine + "; " + theirs;
}

// Output is always captured, up to kOutputKept bytes, so it can travel back in the result instead
// of reaching the batch's own streams.
engine::RunOptions OptionsFor(const std::string& script, const BatchSettings& settings) {
    engine::RunOptions options;
    options.script = script;
    options.captureOutput = true;
    options.outputLimit = kOutputKept;
    options.safeMode = settings.safeMode;
    options.timeoutSeconds = settings.timeoutSeconds;
    options.memoryLimit = settings.memoryMegabytes * 1024 * 1024;
    return options;
}

// Keeps only the first write failure, so a later one cannot hide it.
void NoteWriteError(JobResult& result, const std::string& what, const std::string& error) {
    if (result.writeError.empty()) result.writeError = "cannot write '" + what + "': " + error;
}

// Lua's message without the "SCRIPT:LINE: " in front that the line already says.
std::string WithoutPosition(const std::string& message, int line) {
    const std::string position = ":" + std::to_string(line) + ": ";
    const std::size_t at = message.find(position);
    if (line <= 0 || at == std::string::npos || message.find('\n') < at) return message;
    return message.substr(at + position.size());
}

}  // namespace

// Runs the model script in a fresh engine with a full trace. A model that does not end in kOk, or
// leaves no picture, yields only an error, which jobs then report as not compared. The picture is
// packed with the same alpha setting that jobs use, so both sides compare like for like.
ModelDrawing RunModel(const BatchSettings& settings) {
    ModelDrawing model;
    TraceRecorder trace(TraceRecorder::Keep::kEverything, "");
    engine::RunOptions options = OptionsFor(settings.modelScript, settings);
    options.trace = trace.Sink();
    engine::Engine engine;
    const engine::Outcome outcome = engine.Run(options);
    if (outcome.ending != engine::Ending::kOk || engine.Picture().empty()) {
        model.error = "the model " + settings.modelScript + " did not run to its end" +
                      (outcome.hasError ? ": " + outcome.error : "");
        return model;
    }
    model.picture = engine::PackedPicture(engine.Picture(), !settings.alpha);
    model.events = trace.events();
    return model;
}

// Fills one JobResult, in this order: pick the reference, run the script, write the PNG, compare,
// then write the diff and find the parting. Each step that cannot go on returns what is known so
// far.
JobResult RunJob(const BatchJob& job, const BatchSettings& settings) {
    JobResult result;
    engine::Engine engine;
    const std::uint32_t background = settings.alpha ? 0u : 0xFF000000u;

    // What to compare with: the model's drawing, or a reference picture.
    ModelDrawing ownModel;
    const ModelDrawing* model = settings.model;
    // A caller that passes no shared model gets the model run here, once for this job.
    if (!settings.modelScript.empty() && model == nullptr) {
        ownModel = RunModel(settings);
        model = &ownModel;
    }
    platform::Image reference;
    bool haveReference = false;
    // A model takes priority over the job's own reference file; a failed model leaves its error as
    // the compare error.
    if (model != nullptr) {
        result.compareError = model->error;
        haveReference = model->error.empty();
        if (haveReference) reference = model->picture;
    } else if (!job.reference.empty()) {
        std::string error;
        if (ReadPng(job.reference.c_str(), reference, error))
            haveReference = true;
        else
            result.compareError = "cannot read the reference '" + job.reference + "': " + error;
    }

    // Events are kept in memory only when they will be matched against a model's trace; job.trace
    // is handed to the recorder as its file.
    TraceRecorder trace(haveReference && !settings.modelScript.empty()
                            ? TraceRecorder::Keep::kEverything
                            : TraceRecorder::Keep::kNothing,
                        job.trace);
    engine::RunOptions options = OptionsFor(job.script, settings);
    if (trace.wanted()) options.trace = trace.Sink();
    const engine::Outcome outcome = engine.Run(options);
    // The trace is closed after the run, and a failure is reported as a write error with errno's
    // text.
    if (!trace.Close()) NoteWriteError(result, job.trace, std::strerror(errno));

    result.ending = outcome.ending;
    result.exitCode = outcome.exitCode;
    // Cut to kErrorLength bytes so that one runaway message cannot swamp the report line.
    result.error = outcome.hasError ? outcome.error.substr(0, kErrorLength) : "";
    result.line = outcome.line;
    result.seconds = outcome.seconds;
    result.output = outcome.output;

    const engine::PictureView picture = engine.Picture();
    // Without a picture there is nothing to write or compare; compareError may still carry a
    // reference failure.
    if (picture.empty()) return result;
    std::string error;
    if (WritePng(job.picture.c_str(), picture,
                 settings.alpha ? PngPixels::kCanvasValues : PngPixels::kShown, error))
        result.pictureWritten = true;
    else
        NoteWriteError(result, job.picture, error);

    if (!haveReference) return result;
    const platform::Image mine = engine::PackedPicture(picture, !settings.alpha);
    result.compared = true;
    result.comparison = engine::ComparePictures(mine, reference);
    if (result.comparison.equal()) return result;
    // A size mismatch becomes a compare error and compared is reset, so OutcomeText prints no
    // pixel box for it.
    if (!result.comparison.sameSize) {
        result.compareError = "the reference is not an " + std::to_string(mine.width) + " x " +
                              std::to_string(mine.height) + " picture";
        result.compared = false;
        return result;
    }
    if (!job.diff.empty() &&
        !WritePng(job.diff.c_str(), engine::DiffPicture(mine, reference, background), error))
        NoteWriteError(result, job.diff, error);
    // A parting needs both traces, so it is searched only with a model script.
    if (!settings.modelScript.empty()) {
        const engine::Parting parting =
            engine::FindParting(trace.events(), model->events, picture.width, picture.height);
        if (parting.found)
            result.parting = PartingText(parting, trace.events(), model->events, job.script,
                                         settings.modelScript);
    }
    return result;
}

// Builds the one-line report: the ending, then " (picture written)" for a failed run that left a
// picture, then the difference, then compare and write errors. For an ok run the difference
// replaces "ok", for example "differs: 42 pixels in (3,4)-(10,12)".
std::string OutcomeText(const JobResult& result) {
    std::string text;
    if (result.crashed) {
        text = "stopped: " + result.error;
    } else {
        switch (result.ending) {
            case engine::Ending::kOk: text = "ok"; break;
            case engine::Ending::kCannotOpen: text = "cannot open: " + result.error; break;
            case engine::Ending::kNoLua:
            case engine::Ending::kNoGraphics: text = "could not start"; break;
            case engine::Ending::kError:
                text = "error";
                if (result.line > 0) {
                    text += " at ";
                    text += std::to_string(result.line);
                }
                text += ": ";
                text += result.error.empty() ? "(an error value without a text)"
                                             : WithoutPosition(result.error, result.line);
                break;
            case engine::Ending::kTimeout: text = "timeout"; break;
            case engine::Ending::kOutOfMemory: text = "out of memory"; break;
            case engine::Ending::kExit:
                text = "exit ";
                text += std::to_string(result.exitCode);
                break;
        }
    }
    if (result.ending != engine::Ending::kOk && result.pictureWritten)
        text += " (picture written)";
    if (result.compared && !result.comparison.equal()) {
        const engine::Comparison& c = result.comparison;
        char box[96];
        std::snprintf(box, sizeof box, " pixels in (%d,%d)-(%d,%d)", c.left, c.top, c.right,
                      c.bottom);
        text = (result.ending == engine::Ending::kOk ? "" : text + "; ") + "differs: " +
               std::to_string(c.differing) + box;
        if (!result.parting.empty()) text += "; parts at " + result.parting;
    }
    if (!result.compareError.empty()) text += "; not compared: " + result.compareError;
    if (!result.writeError.empty()) text += "; " + result.writeError;
    // One line per script, whatever the message holds.
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

// True only for a run that ended in kOk, wrote everything, compared without error, and matched or
// had nothing to compare with.
bool Good(const JobResult& result) {
    return !result.crashed && result.ending == engine::Ending::kOk && result.writeError.empty() &&
           result.compareError.empty() && (!result.compared || result.comparison.equal());
}

namespace {

// The exit codes of a batch, from the best to the worst.
constexpr int kSeverity[] = {engine::kExitOk,        engine::kExitDiffers,
                             engine::kExitScriptExit, engine::kExitScriptFailed,
                             engine::kExitCannotOpen, engine::kExitPngFailed};

// Checks in priority order: a write error first, then a crash, then the ending. Only a run that
// ended in kOk is judged on comparison, and a compare error counts as differing.
int ExitCodeOf(const JobResult& result) {
    if (!result.writeError.empty()) return engine::kExitPngFailed;
    if (result.crashed) return engine::kExitScriptFailed;
    switch (result.ending) {
        case engine::Ending::kOk: break;
        case engine::Ending::kCannotOpen: return engine::kExitCannotOpen;
        case engine::Ending::kExit: return engine::kExitScriptExit;
        default: return engine::kExitScriptFailed;
    }
    if (!result.compareError.empty() || (result.compared && !result.comparison.equal()))
        return engine::kExitDiffers;
    return engine::kExitOk;
}

// A code missing from kSeverity ranks 0, as good as ok, so it never becomes the worst.
int Rank(int code) {
    for (int rank = 0; rank < static_cast<int>(std::size(kSeverity)); ++rank)
        if (kSeverity[rank] == code) return rank;
    return 0;
}

}  // namespace

// An empty list gives kExitOk. On a tie, the earlier code stays.
int WorstExitCode(const std::vector<JobResult>& results) {
    int worst = engine::kExitOk;
    for (const JobResult& result : results) {
        const int code = ExitCodeOf(result);
        if (Rank(code) > Rank(worst)) worst = code;
    }
    return worst;
}

namespace {

// One child in flight. job indexes both jobs and results, pipe is the parent's read end, started
// comes from Now(), and bytes holds everything read so far.
struct Running {
    std::size_t job;
    pid_t pid;
    int pipe;
    double started;
    std::string bytes;
    bool killed = false;
};

// The body of a job's process: its result down the pipe, then away without
// running the batch's own clean-up.
[[noreturn]] void RunInChild(const BatchJob& job, const BatchSettings& settings, int pipe) {
    // Standard streams go to /dev/null so nothing a job prints directly mixes with the batch's own
    // output; captured output comes back in the result.
    const int nothing = open("/dev/null", O_RDWR);
    if (nothing >= 0) {
        dup2(nothing, STDIN_FILENO);
        dup2(nothing, STDOUT_FILENO);
        dup2(nothing, STDERR_FILENO);
    }
    // With SIGPIPE ignored, a write to a closed pipe fails and ends the loop below instead of
    // killing the child.
    signal(SIGPIPE, SIG_IGN);
    const std::string bytes = Serialize(RunJob(job, settings));
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(pipe, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // _exit skips static destructors, atexit handlers and stdio flushing copied from the parent,
    // which would otherwise run a second time in the child.
    _exit(0);
}

// Each job's process starts as a copy of this one: what this one has
// already done once (looked up the library functions, grown its heap),
// no job's process has to do again.
void WarmUp() {
    engine::Engine engine;
    engine::RunOptions run;
    run.script = "/dev/null";
    run.captureOutput = true;
    run.safeMode = true;
    engine.Run(run);
    std::string ignored;
    WritePng("/dev/null", engine.Picture(), PngPixels::kShown, ignored);
}

// Reaps the child, retrying on EINTR, before closing its pipe. Whole, well-formed bytes win even
// for a killed child. Otherwise a killed child counts as a timeout rather than a crash, and any
// other child as stopped by a signal or as ending without a result.
JobResult Finish(Running& running) {
    int status = 0;
    while (waitpid(running.pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(running.pipe);
    JobResult result;
    if (Deserialize(running.bytes, result)) return result;
    result = JobResult{};
    result.crashed = true;
    if (running.killed) {
        result.crashed = false;
        result.ending = engine::Ending::kTimeout;
    } else if (WIFSIGNALED(status)) {
        result.error = std::string("the script's process ended by signal ") +
                       std::to_string(WTERMSIG(status));
    } else {
        result.error = "the script's process ended without a result";
    }
    return result;
}

}  // namespace

std::vector<JobResult> RunBatch(const std::vector<BatchJob>& jobs, const BatchSettings& settings,
                                const std::function<void(std::size_t, const JobResult&)>& finished) {
    std::vector<JobResult> results(jobs.size());
    std::vector<Running> running;
    std::size_t next = 0;
    const int parallel = std::max(1, settings.jobs);
    // A limit of 0 means no kill; otherwise it is the script's limit plus kGraceSeconds, so 10 s
    // gives 12 s.
    const double limit = settings.timeoutSeconds > 0.0 ? settings.timeoutSeconds + kGraceSeconds : 0.0;
    // Flushed before any fork so that no buffered text is copied into the children.
    std::fflush(stdout);
    std::fflush(stderr);
    // The warm-up and the model both run before the first fork, so every child inherits them
    // instead of repeating them.
    WarmUp();
    // Every job's process finds the model's drawing made already.
    BatchSettings shared = settings;
    ModelDrawing model;
    if (!settings.modelScript.empty() && settings.model == nullptr) {
        model = RunModel(settings);
        shared.model = &model;
    }

    while (next < jobs.size() || !running.empty()) {
        while (next < jobs.size() && static_cast<int>(running.size()) < parallel) {
            int ends[2];
            // A failed pipe or fork stops starting jobs for this pass; they are tried again on a
            // later pass once a child ends.
            if (pipe(ends) != 0) break;
            const pid_t pid = fork();
            if (pid == 0) {
                close(ends[0]);
                RunInChild(jobs[next], shared, ends[1]);
            }
            // The parent keeps only the read end; closing its write end lets read see end-of-file
            // once the child exits.
            close(ends[1]);
            if (pid < 0) {
                close(ends[0]);
                break;
            }
            // Close-on-exec, so a program that a later child starts through exec does not inherit
            // this pipe.
            fcntl(ends[0], F_SETFD, FD_CLOEXEC);
            running.push_back({next, pid, ends[0], Now(), {}});
            ++next;
        }
        if (running.empty()) {  // no process could be started: the rest cannot run
            for (; next < jobs.size(); ++next) {
                results[next].crashed = true;
                // errno here still holds the failure of the pipe or fork that stopped the loop
                // above.
                results[next].error = std::string("cannot start a process: ") + std::strerror(errno);
                finished(next, results[next]);
            }
            break;
        }

        std::vector<pollfd> waiting;
        for (const Running& r : running) waiting.push_back({r.pipe, POLLIN, 0});
        // Waits at most 100 ms, so time limits are checked about ten times a second even when no
        // child writes. A poll error leaves every revents at 0, and only the times are checked.
        poll(waiting.data(), waiting.size(), 100);
        // Walked backwards so that erasing entry i does not shift the entries still to visit, and
        // waiting[i] keeps lining up with running[i].
        for (std::size_t i = running.size(); i-- > 0;) {
            Running& r = running[i];
            bool ended = false;
            // On POLLHUP the pipe is still read: the child's last bytes come first, and read
            // returns 0 only once it is drained.
            if (waiting[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[65536];
                const ssize_t n = read(r.pipe, buffer, sizeof buffer);
                if (n > 0)
                    r.bytes.append(buffer, static_cast<std::size_t>(n));
                else if (n == 0 || errno != EINTR)
                    ended = true;
            }
            // Sent only once; the job then ends when its pipe closes after the kill.
            if (!ended && !r.killed && limit > 0.0 && Now() - r.started > limit) {
                kill(r.pid, SIGKILL);  // stuck where the time limit cannot reach it
                r.killed = true;
            }
            if (ended) {
                results[r.job] = Finish(r);
                // The child sent no time, so a killed job's time is measured here.
                if (results[r.job].ending == engine::Ending::kTimeout && r.killed)
                    results[r.job].seconds = Now() - r.started;
                finished(r.job, results[r.job]);
                running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    return results;
}

// For example, a/x.lua, b/x.lua and y.lua give a-x, b-x and y. A name still repeated, such as from
// two ./x.lua, gets -2, -3 on its later uses.
std::vector<std::string> JobNames(const std::vector<std::string>& scripts) {
    auto baseName = [](const std::string& path) {
        // npos + 1 wraps to 0, so a path with no slash is taken whole. ".lua" is stripped only
        // when something comes before it, and an empty name becomes "script".
        std::string name = path.substr(path.find_last_of('/') + 1);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lua") == 0)
            name.resize(name.size() - 4);
        return name.empty() ? std::string("script") : name;
    };
    auto folderName = [](const std::string& path) {
        const std::size_t slash = path.find_last_of('/');
        // No folder for a bare name or for a file directly under /; for a/b/x.lua the folder is b.
        if (slash == std::string::npos || slash == 0) return std::string();
        const std::string folder = path.substr(0, slash);
        return folder.substr(folder.find_last_of('/') + 1);
    };
    std::map<std::string, int> count;
    for (const std::string& script : scripts) ++count[baseName(script)];
    std::vector<std::string> names;
    std::map<std::string, int> used;
    for (const std::string& script : scripts) {
        std::string name = baseName(script);
        const std::string folder = folderName(script);
        if (count[name] > 1 && !folder.empty() && folder != "." && folder != "..")
            name = folder + "-" + name;
        // Counts the uses of the final name, so a folder-prefixed name can still collide and get a
        // number.
        const int seen = used[name]++;
        if (seen > 0) {
            name += '-';
            name += std::to_string(seen + 1);
        }
        names.push_back(name);
    }
    return names;
}
