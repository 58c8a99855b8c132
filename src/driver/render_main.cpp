// zarkel-render: runs a script with the same libraries, turtle and canvas as
// the windowed program, with no window, and writes the picture as a PNG file.
// For teachers it also runs many scripts at once, each in a process of its
// own, and compares pictures exactly.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/animation.h"
#include "driver/batch.h"
#include "driver/png_file.h"
#include "driver/report.h"
#include "driver/trace_recorder.h"
#include "engine/engine.h"

namespace {

// The whole text goes to standard output for -h. It goes to standard error after each UsageError
// message, and alone when the number of positional arguments is wrong.
constexpr const char* kUsage =
    "usage: zarkel-render [--alpha] SCRIPT OUTPUT.png\n"
    "       zarkel-render [OPTIONS] SCRIPT OUTPUT.png\n"
    "       zarkel-render [OPTIONS] --out-dir DIR SCRIPT...\n"
    "       zarkel-render --animate OUT.webp [--seconds N] SCRIPT [OUTPUT.png]\n"
    "  Runs SCRIPT and writes the 800 x 600 picture it draws to OUTPUT.png; with\n"
    "  --out-dir, runs each SCRIPT in a process of its own and writes DIR/NAME.png.\n"
    "  --alpha                write the canvas's own values (a pixel never written is\n"
    "                         transparent) instead of the picture as the window shows it\n"
    "  --trace FILE.jsonl     write a line of JSON for every turtle call that changes the\n"
    "                         turtle or the picture (one script)\n"
    "  --animate OUT.webp     write the drawing as it is made, as an animated picture\n"
    "  --seconds N            how long the drawing takes in it (default 10)\n"
    "  --expect REF.png       compare the picture with REF.png, pixel for pixel\n"
    "  --diff DIFF.png        where the pictures differ, write a picture of the difference\n"
    "  --expect-dir REFDIR    compare each picture with REFDIR/NAME.png; differences go\n"
    "                         to DIR/NAME.diff.png\n"
    "  --expect-script MODEL.lua  compare with the drawing of the model solution and name\n"
    "                         the first drawing call after which the pictures part\n"
    "  --report REPORT.html   write a page with every script's outcome and pictures\n"
    "  --timeout SECONDS      end a script that runs longer (default 10)\n"
    "  --memory MB            end a script that needs more memory (default 512)\n"
    "  -j N                   scripts run at a time (default: the number of cores)\n"
    "  --trust                run the scripts with every library function; by default, in\n"
    "                         a batch or a comparison, they may not run programs, change\n"
    "                         files or read beyond their own folder\n"
    "  -h, --help             print this text\n"
    "Exit codes: 0 all ran to their end (and matched), 1 a picture or the report could\n"
    "not be written, 2 wrong usage, 3 a picture differs from its reference, 4 a script\n"
    "ended with os.exit, 10 no Lua interpreter, 11 a script cannot be opened, 12 the\n"
    "canvas could not be created, 15 a script failed (an error, a timeout, out of\n"
    "memory); a batch ends with the worst of its scripts' codes.\n";

// ParseArguments fills these fields. An empty string means the option was not given. The two
// *Given flags tell an explicit value from the default, because RenderOne passes a timeout or
// memory limit to the engine only when one was given, while RunIsolated always passes both.
struct Options {
    bool alpha = false;
    std::string trace, animate;
    double seconds = 10.0;
    std::string expect, diff, expectDir, model, outDir, report;
    bool trust = false;
    double timeout = 10.0;
    bool timeoutGiven = false;
    long memory = 512;
    bool memoryGiven = false;
    int jobs = 0;
    std::vector<std::string> positional;

    // --out-dir alone makes a batch. comparison() covers --expect and --expect-script but not
    // --expect-dir, which ParseArguments accepts only inside a batch anyway.
    bool batch() const { return !outDir.empty(); }
    bool comparison() const { return !expect.empty() || !model.empty(); }
};

// Returns kExitUsage, which is not negative, so ParseArguments can return it as is and main exits
// with it.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "zarkel-render: %s\n", message.c_str());
    std::fputs(kUsage, stderr);
    return engine::kExitUsage;
}

// Accepts only an argument that strtod reads completely as a finite number. "2.5" passes; "2.5s"
// fails on the leftover s; "" fails because end stays at text; "1e999" fails on ERANGE; "inf" and
// "nan" fail the isfinite test.
bool ParseNumber(const char* text, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && std::isfinite(value);
}

// Returns -1 when the arguments are usable, otherwise the exit code.
int ParseArguments(int argc, char** argv, Options& options) {
    // Once "--" has been read, every later argument is positional, so a script named "-x" can be
    // given as "-- -x".
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // A lone "-" is only one character long, so it counts as a positional argument and not as
        // an option.
        const bool option = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (!option) {
            options.positional.push_back(argument);
            continue;
        }
        // Help returns 0, which main treats as an exit code, so nothing runs and any arguments
        // after -h are never read.
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return engine::kExitOk;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--alpha") {
            options.alpha = true;
            continue;
        }
        if (argument == "--trust") {
            options.trust = true;
            continue;
        }
        // text points at the string field of an option that takes a path. It stays null for
        // --timeout, --memory, -j and --seconds, which go on to be parsed as numbers below.
        std::string* text = nullptr;
        if (argument == "--trace") text = &options.trace;
        else if (argument == "--animate") text = &options.animate;
        else if (argument == "--expect") text = &options.expect;
        else if (argument == "--diff") text = &options.diff;
        else if (argument == "--expect-dir") text = &options.expectDir;
        else if (argument == "--expect-script") text = &options.model;
        else if (argument == "--out-dir") text = &options.outDir;
        else if (argument == "--report") text = &options.report;
        else if (argument != "--timeout" && argument != "--memory" && argument != "-j" &&
                 argument != "--seconds")
            return UsageError("unknown option '" + argument + "'");
        // Every option that takes a value consumes the next argument even when it starts with a
        // dash, so "--trace --alpha" sets the trace path to "--alpha".
        if (i + 1 >= argc) return UsageError(argument + " needs a value");
        const char* value = argv[++i];
        if (text != nullptr) {
            // An empty path is refused because an empty string means "not given" in every later
            // test on these fields.
            if (*value == '\0') return UsageError(argument + " needs a value");
            *text = value;
            continue;
        }
        double number = 0.0;
        // Zero and negative values are refused for all four numeric options. "-j 0" therefore
        // fails here, which leaves jobs == 0 meaning only "use the default".
        if (!ParseNumber(value, number) || number <= 0.0)
            return UsageError(argument + " needs a positive number, not '" + value + "'");
        if (argument == "--seconds") {
            if (number > 600.0) return UsageError("--seconds takes at most 600");
            options.seconds = number;
        } else if (argument == "--timeout") {
            options.timeout = number;
            options.timeoutGiven = true;
        } else if (argument == "--memory") {
            // Only whole megabytes are accepted: "512.5" fails the floor test. RenderOne later
            // multiplies the value by 2^20 with a shift.
            if (number > 1024.0 * 1024.0 || number != std::floor(number))
                return UsageError("--memory takes whole megabytes, up to 1048576");
            options.memory = static_cast<long>(number);
            options.memoryGiven = true;
        } else {
            // -j is the only numeric option left by this point, so the else branch handles it.
            if (number > 1024.0 || number != std::floor(number))
                return UsageError("-j takes a whole number up to 1024");
            options.jobs = static_cast<int>(number);
        }
    }

    // In a batch each script gets its own output names, so the options that name a single output
    // file are refused.
    if (options.batch()) {
        if (options.positional.empty()) return UsageError("--out-dir needs at least one SCRIPT");
        if (!options.expect.empty() || !options.diff.empty() || !options.trace.empty() ||
            !options.animate.empty())
            return UsageError("--expect, --diff, --trace and --animate go with one script, not --out-dir");
        if (!options.expectDir.empty() && !options.model.empty())
            return UsageError("compare either with --expect-dir or with --expect-script");
        return -1;
    }
    // Outside a batch, the options that only make sense for many scripts are refused.
    if (!options.expectDir.empty() || !options.report.empty() || options.jobs > 0)
        return UsageError("--expect-dir, --report and -j go with --out-dir");
    if (!options.expect.empty() && !options.model.empty())
        return UsageError("compare either with --expect or with --expect-script");
    if (!options.diff.empty() && !options.comparison())
        return UsageError("--diff goes with --expect or --expect-script");
    if (!options.animate.empty() && options.comparison())
        return UsageError("--animate does not go with a comparison");
    // An animation may come without a picture.
    if (!options.animate.empty() && options.positional.size() == 1) return -1;
    // Without an animation-only run, exactly SCRIPT and OUTPUT.png are needed. Too few or too many
    // prints the usage text alone, with no message.
    if (options.positional.size() != 2) {
        std::fputs(kUsage, stderr);
        return engine::kExitUsage;
    }
    // -1 tells main to carry on. Here positional holds one entry only for an animation-only run,
    // otherwise two.
    return -1;
}

// One script in this process, as the windowed program runs it.
int RenderOne(const Options& options) {
    // ParseArguments has made sure positional is not empty on this path. output is empty only for
    // an animation-only run.
    const std::string& script = options.positional[0];
    const std::string output = options.positional.size() > 1 ? options.positional[1] : "";
    // The animation needs only what each call drew.
    TraceRecorder recorder(options.animate.empty() ? TraceRecorder::Keep::kNothing
                                                   : TraceRecorder::Keep::kDrawings,
                           options.trace);
    // The trace file is opened when the recorder is built, so a path that cannot be written is
    // reported before the script runs.
    if (recorder.openFailed()) {
        std::fprintf(stderr, "zarkel-render: cannot write '%s': %s\n", options.trace.c_str(),
                     std::strerror(errno));
        return engine::kExitPngFailed;
    }

    engine::RunOptions run;
    run.script = script;
    if (options.timeoutGiven) run.timeoutSeconds = options.timeout;
    // Converts megabytes to bytes: 512 << 20 = 536870912. Limits that were not given keep the
    // engine's own defaults.
    if (options.memoryGiven) run.memoryLimit = static_cast<std::size_t>(options.memory) << 20;
    // The sink is installed only when the recorder needs events, either for a trace file or for an
    // animation.
    if (recorder.wanted()) run.trace = recorder.Sink();
    engine::Engine engine;
    const engine::Outcome outcome = engine.Run(run);
    // Closing the recorder here finishes the trace whatever the outcome. Its result is checked
    // only after the switch, so a script error is printed first.
    const bool traceWritten = recorder.Close();

    // A script that cannot be opened, a missing Lua state, or any other unlisted code returns at
    // once. A failed script falls through so that its trace and animation are still written; its
    // code is returned before the PNG step.
    switch (outcome.exitCode) {
        case engine::kExitOk:
            break;
        case engine::kExitCannotOpen:
            std::fprintf(stderr, "zarkel-render: cannot open script '%s': %s\n", script.c_str(),
                         outcome.error.c_str());
            return outcome.exitCode;
        case engine::kExitNoLua:
            std::fputs("zarkel-render: cannot create the Lua state\n", stderr);
            return outcome.exitCode;
        case engine::kExitScriptFailed:
            if (outcome.hasError) {
                std::fflush(stdout);  // keep the order of the two streams on a shared console
                std::fprintf(stderr, "%s\n", outcome.error.c_str());
            }
            break;  // an animation still shows what was drawn before
        default:  // the graphics did not start, and the message has gone to standard error
            return outcome.exitCode;
    }
    // Flushing here puts everything the script printed ahead of any error lines that follow on
    // standard error.
    std::fflush(stdout);
    // A trace that could not be finished turns even a successful run into kExitPngFailed, and then
    // no animation or picture is written.
    if (!traceWritten) {
        std::fprintf(stderr, "zarkel-render: cannot write '%s': %s\n", options.trace.c_str(),
                     std::strerror(errno));
        return engine::kExitPngFailed;
    }

    std::string error;
    if (!options.animate.empty()) {
        // The animation replays the recorded drawing events on a frame the size of the engine's
        // canvas, spread over options.seconds.
        const engine::PictureView picture = engine.Picture();
        if (!WriteAnimation(options.animate, recorder.events(), picture.width, picture.height,
                            options.seconds, error)) {
            std::fprintf(stderr, "zarkel-render: cannot write '%s': %s\n",
                         options.animate.c_str(), error.c_str());
            return engine::kExitPngFailed;
        }
    }
    // A failed script still gets its animation but never its PNG, and its own exit code is
    // returned.
    if (outcome.exitCode != engine::kExitOk) return outcome.exitCode;
    // output is empty only when just an animation was asked for. --alpha selects the canvas's own
    // values instead of the picture as shown.
    if (!output.empty() &&
        !WritePng(output.c_str(), engine.Picture(),
                  options.alpha ? PngPixels::kCanvasValues : PngPixels::kShown, error)) {
        std::fprintf(stderr, "zarkel-render: cannot write '%s': %s\n", output.c_str(),
                     error.c_str());
        return engine::kExitPngFailed;
    }
    return engine::kExitOk;
}

// Under one second, prints whole milliseconds: 0.0346 gives "35 ms". Otherwise prints one decimal
// place: 12.34 gives "12.3 s". The report's time cell uses the same format.
std::string Seconds(double seconds) {
    char text[32];
    if (seconds < 1.0)
        std::snprintf(text, sizeof text, "%.0f ms", seconds * 1000.0);
    else
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// The progress of a batch on a terminal, drawn on one line of standard error.
class Progress {
public:
    // The bar is drawn only when standard error is a terminal, so a redirected log gets no
    // carriage returns or escape sequences.
    explicit Progress(std::size_t total) : total_(total), shown_(isatty(STDERR_FILENO) != 0) {}
    void Clear() {
        // Moves to the start of the line and erases to its end, so a result line printed next
        // takes the bar's place.
        if (shown_) std::fputs("\r\033[K", stderr);
    }
    void Draw(std::size_t done) {
        if (!shown_) return;
        constexpr int kWidth = 30;
        // The number of filled cells is proportional to the jobs done: 7 of 20 gives 7 * 30 / 20 =
        // 10 of 30 cells. A total of zero draws a full bar instead of dividing by zero.
        const int filled = total_ ? static_cast<int>(done * kWidth / total_) : kWidth;
        // %.*s prints the first `filled` equals signs of the 30-character literal, and %*s pads
        // the rest of the 30 cells with spaces.
        std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu", filled, "==============================",
                     kWidth - filled, "", done, total_);
        std::fflush(stderr);
    }

private:
    std::size_t total_;
    bool shown_;
};

// Used for a batch and for a single comparison, and runs each script through RunBatch. Scripts run
// in safe mode unless --trust was given. Timeout and memory are always passed, so the defaults of
// 10 s and 512 MB apply here too.
int RunIsolated(const Options& options) {
    BatchSettings settings;
    settings.alpha = options.alpha;
    settings.safeMode = !options.trust;
    settings.timeoutSeconds = options.timeout;
    settings.memoryMegabytes = static_cast<std::size_t>(options.memory);
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    // Uses -j when it was given. Otherwise it uses the number of online cores, or 1 when sysconf
    // reports none or fails.
    settings.jobs = options.jobs > 0 ? options.jobs : static_cast<int>(cores > 0 ? cores : 1);
    settings.modelScript = options.model;

    std::vector<BatchJob> jobs;
    if (options.batch()) {
        // An existing folder is accepted. Only the last component is created, and the process
        // umask still narrows 0777.
        if (mkdir(options.outDir.c_str(), 0777) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "zarkel-render: cannot make the folder '%s': %s\n",
                         options.outDir.c_str(), std::strerror(errno));
            return engine::kExitPngFailed;
        }
        // JobNames gives one name per script in the same order. Each name forms that job's
        // DIR/NAME.png and, when comparing, DIR/NAME.diff.png.
        const std::vector<std::string> names = JobNames(options.positional);
        for (std::size_t i = 0; i < names.size(); ++i) {
            BatchJob job;
            job.script = options.positional[i];
            job.name = names[i];
            job.picture = options.outDir + "/" + names[i] + ".png";
            if (!options.expectDir.empty()) job.reference = options.expectDir + "/" + names[i] + ".png";
            if (!options.expectDir.empty() || !options.model.empty())
                job.diff = options.outDir + "/" + names[i] + ".diff.png";
            jobs.push_back(job);
        }
    } else {
        // A single comparison: the two positionals are the script and its picture. Only here is a
        // trace path passed on to the job.
        BatchJob job;
        job.script = options.positional[0];
        job.name = JobNames({job.script})[0];
        job.picture = options.positional[1];
        job.reference = options.expect;
        job.diff = options.diff;
        job.trace = options.trace;
        jobs.push_back(job);
    }

    // The model's drawing is made once, here; the report shows its picture
    // beside each script's.
    ModelDrawing model;
    // Stays empty unless a batch with a report ran the model without error and wrote its PNG. The
    // report then shows it as every compared row's reference.
    std::string modelPicture;
    if (!options.model.empty()) {
        // The model runs before any job. settings.model points at this local, which lives until
        // RunIsolated returns, after RunBatch has finished.
        model = RunModel(settings);
        settings.model = &model;
        std::string error;
        // The path is built in every case, but thanks to short-circuit evaluation WritePng runs
        // only in a batch with a report and an error-free model.
        const std::string path = options.outDir + "/" + JobNames({options.model})[0] + ".model.png";
        if (options.batch() && !options.report.empty() && model.error.empty() &&
            WritePng(path.c_str(), model.picture, error))
            modelPicture = path;
    }

    std::size_t nameWidth = 0;
    // Names are padded to the longest name so the outcome column lines up.
    for (const BatchJob& job : jobs) nameWidth = std::max(nameWidth, job.name.size());
    // Lines go out in the order of the scripts, whichever process ends first.
    std::vector<bool> done(jobs.size(), false);
    // Results are stored by job index so the report rows keep the order of the scripts.
    std::vector<JobResult> results(jobs.size());
    std::size_t printed = 0, finished = 0;
    Progress progress(jobs.size());
    progress.Draw(0);
    // printed only advances over a run of finished jobs that starts at the front. If job 2 ends
    // before job 1, its line waits, and both lines print in order once job 1 is done.
    RunBatch(jobs, settings, [&](std::size_t index, const JobResult& result) {
        results[index] = result;
        done[index] = true;
        ++finished;
        // The bar is cleared before the result lines and drawn again after them, so it always sits
        // on the last line.
        progress.Clear();
        for (; printed < jobs.size() && done[printed]; ++printed) {
            std::printf("%-*s  %s  %s\n", static_cast<int>(nameWidth), jobs[printed].name.c_str(),
                        OutcomeText(results[printed]).c_str(),
                        Seconds(results[printed].seconds).c_str());
        }
        std::fflush(stdout);
        progress.Draw(finished);
    });
    progress.Clear();

    std::size_t good = 0;
    // The summary reads like "3 scripts: 2 ok, 1 not". It is printed only for a batch, and the
    // report's header uses it as well.
    for (const JobResult& result : results) good += Good(result) ? 1 : 0;
    std::string summary = std::to_string(jobs.size()) + (jobs.size() == 1 ? " script: " : " scripts: ") +
                          std::to_string(good) + " ok, " + std::to_string(jobs.size() - good) +
                          " not";
    if (options.batch()) std::printf("%s\n", summary.c_str());
    int code = WorstExitCode(results);

    if (!options.report.empty()) {
        std::vector<ReportRow> rows;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            ReportRow row;
            row.name = jobs[i].name;
            row.script = jobs[i].script;
            row.outcome = OutcomeText(results[i]);
            row.good = Good(results[i]);
            row.message = results[i].error;
            // The message joins the error, then the point where the drawing parts from the model,
            // then the script's printed output after a blank line.
            if (!results[i].parting.empty())
                row.message += (row.message.empty() ? "" : "\n") + ("Parts from the model at " + results[i].parting);
            if (!results[i].output.empty())
                row.message += (row.message.empty() ? "" : "\n\n") + ("Printed:\n" + results[i].output);
            if (results[i].pictureWritten) row.picture = jobs[i].picture;
            if (results[i].compared) {
                // The reference is the model's picture for --expect-script, otherwise the job's
                // reference path. A difference picture is listed only when the pictures are not
                // equal.
                row.reference = options.model.empty() ? jobs[i].reference : modelPicture;
                if (!results[i].comparison.equal()) row.diff = jobs[i].diff;
            }
            row.seconds = results[i].seconds;
            rows.push_back(row);
        }
        std::string error;
        if (!WriteReport(options.report, {"Zarkel: " + std::to_string(jobs.size()) + " scripts", summary},
                         rows, error)) {
            std::fprintf(stderr, "zarkel-render: cannot write '%s': %s\n", options.report.c_str(),
                         error.c_str());
            // A report that cannot be written replaces whatever code the scripts produced.
            code = engine::kExitPngFailed;
        }
    }
    return code;
}

}  // namespace

// ParseArguments returns -1 to go on, or an exit code (0 after help). A batch or comparison runs
// in separate processes; anything else runs in this process.
int main(int argc, char** argv) {
    Options options;
    if (int code = ParseArguments(argc, argv, options); code >= 0) return code;
    if (options.batch() || options.comparison()) return RunIsolated(options);
    return RenderOne(options);
}
