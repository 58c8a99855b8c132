// The batch report: one HTML page with a row per script, its outcome, its
// message and its pictures, that opens from disk with no network.
#pragma once

#include <string>
#include <vector>

struct ReportRow {
    std::string name;        // the script's name in the batch, e.g. "alice-square"
    std::string script;      // the script's path as given
    std::string outcome;     // as on the console line: "ok", "error at 12: ...", "timeout", "differs: ..."
    std::string message;     // longer text (the error, where the drawing parts from the
                             // reference, what the script printed); any bytes, may be empty
    bool good = false;       // ok and, when compared, equal: shown green. Otherwise amber when
                             // the outcome is "ok..." or "differs..." (the script ran to its
                             // end), red for any other.
    std::string picture;     // path of the PNG the script drew ("" when none)
    std::string reference;   // path of the reference PNG ("" when none)
    std::string diff;        // path of the difference PNG ("" when none)
    double seconds = 0.0;
};

// e.g. title "Zarkel batch: 30 scripts", line "25 ok, 3 differ, 1 error, 1 timeout"
struct ReportSummary {
    std::string title;
    std::string line;
};

// Writes one self-contained HTML page: the PNG files are read now and built
// into it, and a path that cannot be read shows as a note in its place. Text
// of any bytes is shown as it is, invalid UTF-8 as U+FFFD. Returns false with
// the reason in `error` when the page cannot be written; a regular file left
// half written is removed.
bool WriteReport(const std::string& path, const ReportSummary& summary,
                 const std::vector<ReportRow>& rows, std::string& error);
