/*
 * Builds one self-contained HTML page for a batch and writes it with WriteOutputFile. Each
 * ReportRow becomes an article with its name, script path, outcome, time, message and up to three
 * thumbnails. All text goes through AppendText, which decodes UTF-8 itself, escapes HTML, puts
 * U+FFFD in place of broken sequences and C1 controls, and shows other controls as hex escapes.
 * Each picture is read from disk, checked for a PNG header, and built in as a base64 data URL with
 * its width and height, so the page needs no other files. The CSS and a small viewer script are
 * inlined at fixed places in the page.
 */
#include "driver/report.h"

#include "driver/output_file.h"


#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// ---- Text ----------------------------------------------------------------

void AppendUtf8(std::string& out, char32_t c) {
    // Encodes one code point in 1 to 4 bytes by range. U+20AC is below 0x10000, so it takes three
    // bytes: E2 82 AC. Input comes from DecodeUtf8, which never yields more than U+10FFFF, or from
    // kReplacement.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// U+FFFD, the Unicode replacement character. It stands in for broken sequences and C1 controls.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes the character at text[at] into `c` and returns the bytes it takes.
// A broken sequence gives U+FFFD for its longest valid-looking start, so
// "\xE2\x82" followed by "A" is one replacement and then the A.
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& c) {
    // Requires at < text.size(); AppendText's loop guarantees this.
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    int follow = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the next byte
    char32_t value = 0;
    // Leads 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
    // Stray continuation bytes and leads of 0xF5 and above go to the else branch and cost one byte
    // each.
    if (lead >= 0xC2 && lead <= 0xDF) {
        follow = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        follow = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        follow = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        c = kReplacement;
        return 1;
    }
    std::size_t length = 1;
    // Only the first continuation byte has the narrowed range; low and high are reset after it. On
    // a bad byte the lead and the valid continuations are consumed but the bad byte is not, so it
    // is decoded on its own next. "\xE2\x82A" returns 2, and then the A is read.
    for (int i = 0; i < follow; ++i, ++length) {
        // A sequence cut off at the end of the text returns the bytes that are there, as one
        // replacement.
        if (at + length >= text.size()) {
            c = kReplacement;
            return length;
        }
        const unsigned char next = static_cast<unsigned char>(text[at + length]);
        if (next < low || next > high) {
            c = kReplacement;
            return length;
        }
        low = 0x80;
        high = 0xBF;
        value = (value << 6) | (next & 0x3F);
    }
    c = value;
    return length;
}

// Control characters other than tab and line ends have no glyph in common
// fonts; they show as hex escapes, marked apart from text in an element.
enum class Place { kElement, kAttribute };

// 0x07 becomes the four characters \x07. An attribute cannot hold markup, so there the escape is
// plain text; in an element it is wrapped in a span that kStyle colours through .ctl.
void AppendControl(std::string& out, char32_t c, Place place) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
    if (place == Place::kAttribute) {
        out += escape;
        return;
    }
    out += "<span class=\"ctl\">";
    out += escape;
    out += "</span>";
}

// Appends text for an HTML element or a quoted attribute value.
void AppendText(std::string& out, std::string_view text, Place place = Place::kElement) {
    // Both kinds of quote are escaped, so the output fits in single- or double-quoted attributes
    // as well as in element text.
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        at += DecodeUtf8(text, at, c);
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '\t':
            case '\n':
            // Tab and line ends are kept as they are; inside the pre of a message they show as
            // whitespace.
            case '\r': out += static_cast<char>(c); break;
            default:
                if (c < 0x20 || c == 0x7F)
                    AppendControl(out, c, place);
                else if (c >= 0x80 && c < 0xA0)  // C1 controls: no use in a page
                    AppendUtf8(out, kReplacement);
                else
                    AppendUtf8(out, c);
        }
    }
}

// Standard base64 with padding, written 4 characters for every 3 bytes.
void AppendBase64(std::string& out, const std::string& bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Reserves the exact output size: 10 bytes need (10 + 2) / 3 * 4 = 16 characters.
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16 |
                                static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    // One leftover byte gives two digits and "==", two leftover bytes give three digits and "=".
    const std::size_t left = bytes.size() - i;
    if (left == 0) return;
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (left == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += left == 2 ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
}

// ---- Pictures ------------------------------------------------------------

// The whole file, or false with the reason.
bool ReadWhole(const std::string& path, std::string& bytes, std::string& reason) {
    // Appends to bytes. After a read error, bytes keeps what was read before it, and the function
    // returns false.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    // fread returning 0 means either end of file or an error; ferror tells the two apart.
    const bool failed = std::ferror(file) != 0;
    if (failed) reason = std::strerror(errno);
    std::fclose(file);
    return !failed;
}

// Reads bytes at to at+3 with no check. AppendPicture calls it for offsets 16 and 20 only after it
// has seen at least 24 bytes.
std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// One thumbnail: the PNG built in, or a note where it cannot be read. The
// size from the header lets the page lay out before the pictures decode.
void AppendPicture(std::string& out, const ReportRow& row, const std::string& path,
                   const char* caption) {
    // An empty path means this row has no picture of that kind, and nothing is added, not even a
    // placeholder.
    if (path.empty()) return;
    std::string bytes, reason;
    static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
    bool usable = ReadWhole(path, bytes, reason);
    // 24 bytes cover the 8-byte signature, the chunk length, the "IHDR" type at 12, and the width
    // and height at 16 and 20.
    if (usable && (bytes.size() < 24 || bytes.compare(0, 8, kSignature) != 0 ||
                   bytes.compare(12, 4, "IHDR") != 0)) {
        usable = false;
        reason = "not a PNG file";
    }
    out += "<figure>";
    if (usable) {
        char size[64];
        std::snprintf(size, sizeof size, " width=\"%u\" height=\"%u\"", BigEndian32(bytes, 16),
                      BigEndian32(bytes, 20));
        // kScript reads data-caption for the viewer. caption is always a fixed literal from Page,
        // so it is appended without escaping.
        out += "<button type=\"button\" class=\"thumb\" data-caption=\"";
        AppendText(out, row.name, Place::kAttribute);
        out += " \xE2\x80\x94 ";
        out += caption;
        out += "\"><img alt=\"";
        AppendText(out, row.name, Place::kAttribute);
        out += ": ";
        out += caption;
        out += '"';
        out += size;
        out += " src=\"data:image/png;base64,";
        AppendBase64(out, bytes);
        out += "\"></button>";
    } else {
        // A file that cannot be read or is not a PNG becomes a dashed placeholder, with the path
        // and the reason in its tooltip.
        out += "<div class=\"none\" title=\"";
        AppendText(out, path, Place::kAttribute);
        out += ": ";
        AppendText(out, reason, Place::kAttribute);
        out += "\">(picture missing)</div>";
    }
    out += "<figcaption>";
    out += caption;
    out += "</figcaption></figure>";
}

// ---- The page ------------------------------------------------------------

// Green for a script that did all it should; amber for one that ran to its
// end but whose picture differs (or could not be compared or written); red
// for one that failed.
const char* Kind(const ReportRow& row) {
    // Works from the outcome strings. "ok", anything starting "ok;" and anything starting
    // "differs" mean the script ran to its end, giving "warn"; any other outcome that is not good
    // gives "failed".
    if (row.good) return "good";
    const bool ranToItsEnd = row.outcome == "ok" || row.outcome.starts_with("ok;") ||
                             row.outcome.starts_with("differs");
    return ranToItsEnd ? "warn" : "failed";
}

// good, warn and failed colour both the index links and the left border of each row; .row puts the
// text colour back. .view is the full-size viewer that kScript shows and hides.
constexpr const char* kStyle = R"css(
:root { color-scheme: light; --good: #137333; --good-bg: #e6f4ea; --warn: #9a5500;
  --warn-bg: #fff1d6; --failed: #b3261e; --failed-bg: #fce8e6; }
* { box-sizing: border-box; }
body { margin: 0 auto; max-width: 75rem; padding: 1rem 1.25rem 3rem; color: #1f1f1f;
  background: #fff; font: 15px/1.45 system-ui, -apple-system, "Segoe UI", sans-serif; }
h1 { font-size: 1.5rem; margin: 0.25rem 0; }
.summary { font-size: 1.1rem; margin: 0 0 0.75rem; }
code, pre, .path, .name { font-family: ui-monospace, "DejaVu Sans Mono", Menlo, Consolas, monospace; }
.index { display: flex; flex-wrap: wrap; gap: 0.3rem; margin: 0 0 0.75rem; padding: 0; list-style: none; }
.index a { display: block; padding: 0.1rem 0.5rem; border-radius: 999px; font-size: 0.85rem;
  text-decoration: none; border: 1px solid currentColor; }
.legend { font-size: 0.9rem; color: #444; margin: 0 0 1rem; }
.legend > span { white-space: nowrap; }
.legend span.sw { display: inline-block; width: 0.9em; height: 0.9em; border: 1px solid #0004;
  vertical-align: -0.1em; margin: 0 0.25em 0 0.75em; }
.row { border: 1px solid #d9d9d9; border-left: 6px solid; border-radius: 6px;
  padding: 0.6rem 1rem 0.8rem; margin: 0 0 0.75rem; }
.good { color: var(--good); } .warn { color: var(--warn); } .failed { color: var(--failed); }
.row.good, .row.warn, .row.failed { color: inherit; }
.row.good { border-left-color: var(--good); } .row.warn { border-left-color: var(--warn); }
.row.failed { border-left-color: var(--failed); }
.head { display: flex; flex-wrap: wrap; align-items: baseline; gap: 0.25rem 0.9rem; }
.head h2 { font-size: 1.1rem; margin: 0; overflow-wrap: anywhere; }
.path { font-size: 0.8rem; color: #666; overflow-wrap: anywhere; }
.outcome { margin-left: auto; padding: 0.05rem 0.55rem; border-radius: 4px; font-weight: 600;
  font-size: 0.92rem; overflow-wrap: anywhere; }
.row.good .outcome { color: var(--good); background: var(--good-bg); }
.row.warn .outcome { color: var(--warn); background: var(--warn-bg); }
.row.failed .outcome { color: var(--failed); background: var(--failed-bg); }
.ctl { color: #8a3ab9; background: #f0e6f6; border-radius: 2px; }
.time { color: #555; font-variant-numeric: tabular-nums; white-space: nowrap; }
.body { display: flex; flex-wrap: wrap; gap: 0.75rem 1.25rem; margin-top: 0.6rem; }
.body:empty { display: none; }
.message { flex: 1 1 22rem; align-self: flex-start; min-width: 0; margin: 0; padding: 0.5rem 0.65rem; font-size: 0.82rem;
  white-space: pre-wrap; overflow-wrap: anywhere; max-height: 16em; overflow: auto;
  resize: vertical; background: #f6f7f8; border: 1px solid #e2e2e2; border-radius: 4px; }
.pictures { display: flex; flex-wrap: wrap; gap: 0.75rem; align-items: flex-start; }
figure { margin: 0; width: 202px; }
figcaption { font-size: 0.8rem; color: #555; text-align: center; margin-top: 0.15rem; }
.thumb { display: block; padding: 0; border: 1px solid #aaa; background: #000; cursor: zoom-in; }
.thumb:hover, .thumb:focus-visible { outline: 3px solid #4a7bd0; outline-offset: 1px; }
.thumb img { display: block; width: 200px; height: auto; }
.none { display: flex; align-items: center; justify-content: center; width: 202px; height: 152px;
  border: 1px dashed #aaa; color: #777; font-size: 0.85rem; background: #fafafa; }
.view { position: fixed; inset: 0; z-index: 10; display: flex; overflow: auto;
  background: rgba(12, 12, 12, 0.95); cursor: zoom-out; }
.view[hidden] { display: none; }
.view figure { margin: auto; width: auto; padding: 1rem; }
.view img { display: block; max-width: none; image-rendering: crisp-edges;
  image-rendering: pixelated; box-shadow: 0 0 0 1px #555; }
.view figcaption { color: #ddd; font-size: 0.9rem; margin-top: 0.5rem; }
@media print {
  body { max-width: none; padding: 0; font-size: 11pt; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  .index, .view { display: none !important; }
  .row { break-inside: avoid; }
  .message { max-height: none; overflow: visible; resize: none; }
}
)css";

// Clicking a thumbnail shows its picture at full size, crisp; the arrow keys
// go through the row's pictures; Esc or any click closes.
constexpr const char* kScript = R"js(
(function () {
  var view = document.getElementById('view');
  var big = view.querySelector('img'), caption = view.querySelector('figcaption');
  var group = [], at = 0, opener = null;
  function show() {
    var thumb = group[at], small = thumb.querySelector('img');
    big.width = small.naturalWidth || small.width;
    big.height = small.naturalHeight || small.height;
    big.src = small.src;
    big.alt = small.alt;
    caption.textContent = thumb.getAttribute('data-caption') +
      (group.length > 1 ? ' \u00b7 ' + (at + 1) + ' of ' + group.length + ', \u2190 \u2192 switch' : '') +
      ' \u00b7 Esc or a click closes';
  }
  function close() {
    view.hidden = true;
    big.removeAttribute('src');
    if (opener) opener.focus();
  }
  document.addEventListener('click', function (event) {
    if (!view.hidden) { close(); return; }
    var thumb = event.target.closest('.thumb');
    if (!thumb) return;
    opener = thumb;
    group = Array.prototype.slice.call(thumb.closest('.pictures').querySelectorAll('.thumb'));
    at = group.indexOf(thumb);
    show();
    view.hidden = false;
    view.focus();
  });
  document.addEventListener('keydown', function (event) {
    if (view.hidden) return;
    if (event.key === 'Escape') close();
    else if (event.key === 'ArrowRight') { at = (at + 1) % group.length; show(); }
    else if (event.key === 'ArrowLeft') { at = (at + group.length - 1) % group.length; show(); }
    else return;
    event.preventDefault();
  });
})();
)js";

// The title is escaped once as an attribute, so it holds no span markup, and is then reused in
// both <title> and <h1>. An empty title becomes "Zarkel batch".
std::string Page(const ReportSummary& summary, const std::vector<ReportRow>& rows) {
    // The title goes in <title> too, where no markup is.
    std::string title;
    AppendText(title, summary.title.empty() ? "Zarkel batch" : summary.title, Place::kAttribute);
    std::string out;
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    out += title;
    out += "</title>\n<style>";
    out += kStyle;
    out += "</style>\n</head>\n<body>\n<header>\n<h1>";
    out += title;
    out += "</h1>\n";
    if (!summary.line.empty()) {
        out += "<p class=\"summary\">";
        AppendText(out, summary.line);
        out += "</p>\n";
    }
    // Rows are found by their place in the batch: names may hold anything.
    if (rows.size() > 1) {
        // The index appears only for two or more rows. It links to s1, s2 and so on, by position
        // counted from 1.
        out += "<ul class=\"index\">";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            char anchor[48];
            std::snprintf(anchor, sizeof anchor, "<li><a href=\"#s%zu\" class=\"", i + 1);
            out += anchor;
            out += Kind(rows[i]);
            out += "\">";
            AppendText(out, rows[i].name);
            out += "</a></li>";
        }
        out += "</ul>\n";
    }
    bool anyDiff = false;
    // The legend is shown only when at least one row lists a difference picture.
    for (const ReportRow& row : rows) anyDiff = anyDiff || !row.diff.empty();
    if (anyDiff)
        out += "<p class=\"legend\">In a difference picture: "
               "<span><span class=\"sw\" style=\"background:#3a3a3a\"></span>matching pixels, "
               "dimmed</span> <span><span class=\"sw\" style=\"background:#ff4040\"></span>only "
               "in the reference</span> <span><span class=\"sw\" style=\"background:#40ff40\">"
               "</span>only drawn by the script</span> <span><span class=\"sw\" "
               "style=\"background:#ffd000\"></span>another colour</span></p>\n";
    out += "</header>\n<main>\n";
    // With no rows the page says so; the index was already left out.
    if (rows.empty()) out += "<p>No scripts.</p>\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ReportRow& row = rows[i];
        char opening[80];
        std::snprintf(opening, sizeof opening, "<article class=\"row %s\" id=\"s%zu\">\n",
                      Kind(row), i + 1);
        out += opening;
        out += "<div class=\"head\"><h2 class=\"name\">";
        AppendText(out, row.name);
        out += "</h2>";
        if (!row.script.empty()) {
            out += "<span class=\"path\">";
            AppendText(out, row.script);
            out += "</span>";
        }
        out += "<span class=\"outcome\">";
        AppendText(out, row.outcome);
        out += "</span>";
        // As the console line has it: milliseconds below a second.
        if (std::isfinite(row.seconds) && row.seconds >= 0) {
            char time[64];
            if (row.seconds < 1)
                std::snprintf(time, sizeof time, "<span class=\"time\">%.0f ms</span>",
                              row.seconds * 1000);
            else
                std::snprintf(time, sizeof time, "<span class=\"time\">%.1f s</span>", row.seconds);
            out += time;
        }
        out += "</div>\n<div class=\"body\">";
        if (!row.message.empty()) {
            out += "<pre class=\"message\">";
            // A newline just after <pre> is dropped by the parser; one of our
            // own keeps a message's first empty line.
            if (row.message.front() == '\n' || row.message.front() == '\r') out += '\n';
            AppendText(out, row.message);
            out += "</pre>";
        }
        // The pictures go in the order drawn, reference, difference; that order is also the order
        // the arrow keys step through. AppendPicture skips each empty path on its own.
        if (!row.picture.empty() || !row.reference.empty() || !row.diff.empty()) {
            out += "<div class=\"pictures\">";
            AppendPicture(out, row, row.picture, "drawn");
            AppendPicture(out, row, row.reference, "reference");
            AppendPicture(out, row, row.diff, "difference");
            out += "</div>";
        }
        out += "</div>\n</article>\n";
    }
    // The viewer must come before <script>, because the script looks up 'view' as soon as it runs.
    // tabindex -1 lets the script give it focus.
    out += "</main>\n<div class=\"view\" id=\"view\" tabindex=\"-1\" hidden><figure>"
           "<img alt=\"\"><figcaption></figcaption></figure></div>\n<script>";
    out += kScript;
    out += "</script>\n</body>\n</html>\n";
    return out;
}

}  // namespace

bool WriteReport(const std::string& path, const ReportSummary& summary,
                 const std::vector<ReportRow>& rows, std::string& error) {
    // The whole page is built in memory first and then passed to WriteOutputFile in one call,
    // which supplies any error text.
    return WriteOutputFile(path.c_str(), Page(summary, rows), error);
}
