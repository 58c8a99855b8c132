// The batch report page: what it holds for each script, how it shows text of
// any bytes, and how it fails.
#include "driver/report.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <png.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/run_process.h"

#include "driver/report.h"

namespace {

// Overlapping matches all count, because each search resumes one byte after the last hit: "aa"
// occurs 3 times in "aaaa".
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The bytes of a base64 text, or "<bad>" when it is not well formed.
std::string FromBase64(const std::string& text) {
    static const std::string kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Each group of four digits carries 24 bits, so a length that is not a multiple of 4 cannot be
    // base64.
    if (text.size() % 4 != 0) return "<bad>";
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t v = 0;
        int pads = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // '=' counts as padding only in the third or fourth place of the last group; a digit
            // after padding, or any byte outside the alphabet, makes the text bad. For "QQ==": Q
            // is 16, so v = 16<<18 | 16<<12, v >> 16 is 65, and with two pads only the byte 'A' is
            // kept.
            const bool pad = c == '=' && i + 4 == text.size() && k >= 2;
            if (!pad && (pads > 0 || kDigits.find(c) == std::string::npos)) return "<bad>";
            pads += pad;
            v = v << 6 | (pad ? 0 : static_cast<std::uint32_t>(kDigits.find(c)));
        }
        // The casts keep the low eight bits, taking the three bytes from high to low.
        bytes += static_cast<char>(v >> 16);
        if (pads < 2) bytes += static_cast<char>(v >> 8);
        if (pads < 1) bytes += static_cast<char>(v);
    }
    return bytes;
}

// Every data URI in the page, decoded, in the order of the page.
std::vector<std::string> EmbeddedPictures(const std::string& page) {
    static const std::string kStart = "src=\"data:image/png;base64,";
    std::vector<std::string> pictures;
    for (std::size_t at = page.find(kStart); at != std::string::npos;
         at = page.find(kStart, at + 1)) {
        const std::size_t from = at + kStart.size();
        // The text runs to the next quote. With no quote left, the length wraps huge and substr
        // takes the rest of the page.
        pictures.push_back(FromBase64(page.substr(from, page.find('"', from) - from)));
    }
    return pictures;
}

// Whether glibc's converter takes the text as UTF-8 from start to end.
bool IsUtf8(std::string text) {
    // glibc's iconv returns -1 at an invalid or cut sequence, and inLeft must also be 0, so the
    // whole input was taken. Each input byte gives at most one 4-byte code point, so the output
    // buffer never runs short.
    iconv_t converter = iconv_open("UTF-32LE", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    std::string wide(text.size() * 4 + 4, '\0');
    char* in = text.data();
    char* out = wide.data();
    std::size_t inLeft = text.size(), outLeft = wide.size();
    const bool converted = iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    return converted && inLeft == 0;
}

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = MakeTempDir(); }
    void TearDown() override { [[maybe_unused]] int ignored = std::system(("rm -rf " + dir_).c_str()); }

    // A 4 x 3 PNG with `extra` bytes after its end, so that files of every
    // length modulo 3 go through the encoding.
    std::string WritePicture(const std::string& name, std::size_t extra) {
        const std::string path = dir_ + "/" + name;
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = 4;
        image.height = 3;
        image.format = PNG_FORMAT_RGBA;
        std::vector<png_byte> pixels(4 * 3 * 4);
        // Pixel bytes are i*37 kept to eight bits; 37 is odd, so all 48 bytes differ.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<png_byte>(i * 37);
        EXPECT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr))
            << image.message;
        // The 0x7f bytes go after the PNG's end: the written file is read back whole and written
        // again with them appended.
        WriteFile(path, ReadFile(path) + std::string(extra, '\x7f'));
        return path;
    }

    // Each call writes report.html at the same path, fails the test if WriteReport returns false,
    // and returns the page as read back.
    std::string Report(const std::vector<ReportRow>& rows, const ReportSummary& summary = {}) {
        const std::string path = dir_ + "/report.html";
        std::string error;
        EXPECT_TRUE(WriteReport(path, summary, rows, error)) << error;
        return ReadFile(path);
    }

    std::string dir_;
};

TEST_F(ReportTest, BuildsInEachPictureWithItsSizeAndCaption) {
    ReportRow row;
    row.name = "alice-square";
    row.script = "scripts/alice-square.lua";
    row.outcome = "differs: 151 pixels in (400,150)-(550,301)";
    row.picture = WritePicture("alice-square.png", 0);
    row.reference = WritePicture("reference.png", 1);
    row.diff = WritePicture("alice-square.diff.png", 2);
    // 0.25 seconds is expected to show as 250 ms.
    row.seconds = 0.25;
    const std::string page =
        Report({row}, {"Zarkel batch: 1 script", "0 ok, 1 differs"});

    // The pictures appear in the order drawn, reference, difference, each byte for byte as on
    // disk. All three are 4 x 3, so the size attributes appear three times.
    const std::vector<std::string> embedded = EmbeddedPictures(page);
    ASSERT_EQ(embedded.size(), 3u);
    EXPECT_EQ(embedded[0], ReadFile(row.picture));
    EXPECT_EQ(embedded[1], ReadFile(row.reference));
    EXPECT_EQ(embedded[2], ReadFile(row.diff));
    EXPECT_EQ(Count(page, "width=\"4\" height=\"3\""), 3u);
    for (const char* caption : {"drawn", "reference", "difference"})
        EXPECT_NE(page.find(std::string("<figcaption>") + caption + "</figcaption>"), std::string::npos)
            << caption;

    EXPECT_NE(page.find("<title>Zarkel batch: 1 script</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>Zarkel batch: 1 script</h1>"), std::string::npos);
    EXPECT_NE(page.find("0 ok, 1 differs"), std::string::npos);
    EXPECT_NE(page.find("scripts/alice-square.lua"), std::string::npos);
    EXPECT_NE(page.find(">250 ms<"), std::string::npos);
    // The legend names the colours the difference pictures use.
    for (const char* colour : {"#ff4040", "#40ff40", "#ffd000"})
        EXPECT_NE(page.find(colour), std::string::npos) << colour;
    EXPECT_NE(page.find("image-rendering: pixelated"), std::string::npos);
    // Nothing is fetched from anywhere: the page opens from disk alone.
    for (const char* outside : {"http:", "https:", "file:", "<link", "@import", "url("})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    // Each src attribute in the page must be a data URI.
    EXPECT_EQ(Count(page, " src="), Count(page, " src=\"data:image/png;base64,"));
}

TEST_F(ReportTest, PictureThatCannotBeReadLeavesANote) {
    WriteFile(dir_ + "/truncated.png", "\x89PNG\r\n");
    ReportRow missing;
    missing.name = "gone";
    missing.outcome = "ok";
    missing.good = true;
    missing.picture = dir_ + "/nowhere.png";
    // The rows differ only in their paths: a missing file, a file too short to be a PNG, a drawn
    // picture with a missing reference, and no path at all.
    ReportRow broken = missing;
    broken.name = "broken";
    broken.picture = dir_ + "/truncated.png";
    ReportRow partly = missing;
    partly.name = "partly";
    partly.picture = WritePicture("drawn.png", 0);
    partly.reference = dir_ + "/no-reference.png";
    ReportRow none = missing;
    none.name = "none";
    none.picture = "";

    const std::string page = Report({missing, broken, partly, none});
    // The three notes come from nowhere.png, truncated.png and no-reference.png. The empty path
    // gives no note, and only partly's drawn picture is embedded.
    EXPECT_EQ(Count(page, "(picture missing)"), 3u);
    EXPECT_EQ(EmbeddedPictures(page).size(), 1u);
    // The note tells why when pointed at.
    EXPECT_NE(page.find(dir_ + "/nowhere.png: No such file or directory"), std::string::npos);
    EXPECT_NE(page.find(dir_ + "/truncated.png: not a PNG file"), std::string::npos);
    // A row with no pictures at all has no place for them.
    const std::size_t last = page.find("<h2 class=\"name\">none</h2>");
    ASSERT_NE(last, std::string::npos);
    // The slice runs from the row's heading to its closing </article>.
    const std::string lastRow = page.substr(last, page.find("</article>", last) - last);
    EXPECT_EQ(lastRow.find("<figure"), std::string::npos) << lastRow;
}

TEST_F(ReportTest, TextOfAnyBytesIsShownEscapedAndAsValidUtf8) {
    struct Case {
        std::string text;
        std::string shown;           // in an element
        std::string inAttribute{};  // where no markup can go, when not the same
    };
    const std::string kFffd = "\xEF\xBF\xBD";
    // Invalid UTF-8 is replaced by U+FFFD. A valid start cut short gets one mark, while each byte
    // of an overlong form, a surrogate or a code point above U+10FFFF gets its own. C1 controls
    // such as U+0085 are replaced as well, and tab, newline and carriage return pass through.
    const std::vector<Case> cases = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a & b \"q\" 'x'", "a &amp; b &quot;q&quot; &#39;x&#39;"},
        {"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x90\xA2", "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x90\xA2"},
        {"bad \xFF byte", "bad " + kFffd + " byte"},
        {"cut \xE2\x82" "A", "cut " + kFffd + "A"},                   // one mark for the cut sequence
        {"overlong \xC0\xAF", "overlong " + kFffd + kFffd},
        {"surrogate \xED\xA0\x80", "surrogate " + kFffd + kFffd + kFffd},
        {"too big \xF4\x90\x80\x80", "too big " + kFffd + kFffd + kFffd + kFffd},
        {"ends \xF0\x9F\x90", "ends " + kFffd},
        {std::string("nul \0 esc \x1B[31m del \x7F", 21),
         "nul <span class=\"ctl\">\\x00</span> esc <span class=\"ctl\">\\x1B</span>[31m del "
         "<span class=\"ctl\">\\x7F</span>",
         "nul \\x00 esc \\x1B[31m del \\x7F"},
        {"c1 \xC2\x85", "c1 " + kFffd},
        {"tab\tand\nlines\r\n", "tab\tand\nlines\r\n"},
    };
    std::vector<ReportRow> rows;
    for (const Case& c : cases) {
        ReportRow row;
        // Each text goes into all four text fields and into a picture path. The path's
        // missing-file note is where inAttribute applies: there control bytes appear as plain
        // \xNN, while in elements they sit in a ctl span.
        row.name = "name " + c.text;
        row.script = "path " + c.text;
        row.outcome = "outcome " + c.text;
        row.message = "message " + c.text;
        row.picture = dir_ + "/missing " + c.text;
        rows.push_back(row);
    }
    // A row with every field but the message left at its default.
    ReportRow blank;
    blank.message = "\nafter an empty line";
    rows.push_back(blank);
    // The title and the summary line get the script tag too, so escaping is checked there as well.
    const std::string page = Report(rows, {"title " + cases[0].text, "line " + cases[0].text});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (const char* field : {"name ", "path ", "outcome ", "message "})
            EXPECT_NE(page.find(field + c.shown), std::string::npos) << field;
        const std::string& inAttribute = c.inAttribute.empty() ? c.shown : c.inAttribute;
        EXPECT_NE(page.find("missing " + inAttribute + ": No such file"), std::string::npos);
    }
    EXPECT_NE(page.find("<title>title &lt;script&gt;"), std::string::npos);
    EXPECT_NE(page.find("line &lt;script&gt;"), std::string::npos);
    // The parser drops one newline right after <pre>; the message's own stays.
    EXPECT_NE(page.find("<pre class=\"message\">\n\nafter an empty line</pre>"), std::string::npos);

    EXPECT_EQ(Count(page, "<script"), 1u);  // the page's own, for the large view
    // The whole page, not only the fields, must decode as UTF-8.
    EXPECT_TRUE(IsUtf8(page));
    // The cast matters: char may be signed, and bytes of 0x80 and up would then count as negative
    // and so below 0x20.
    for (char c : page)
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' && c != '\r')
            << "control byte " << int(c);
}

TEST_F(ReportTest, OutcomeColourFollowsTheResult) {
    struct Case {
        std::string outcome;
        bool good;
        std::string kind;
    };
    // A good row gives "good". With good false, outcomes starting "differs" or "ok; not compared"
    // give "warn", and all others give "failed", even "okay" and an error that also differs.
    const std::vector<Case> cases = {
        {"ok", true, "good"},
        {"differs: 151 pixels in (400,150)-(550,301)", false, "warn"},
        {"ok; not compared: no such reference", false, "warn"},
        {"error at 3: boom; differs: 9 pixels in (0,0)-(2,2)", false, "failed"},
        {"okay", false, "failed"},
        {"error at 12: attempt to call a nil value", false, "failed"},
        {"timeout", false, "failed"},
        {"out of memory", false, "failed"},
        {"exit 3", false, "failed"},
    };
    std::vector<ReportRow> rows;
    for (const Case& c : cases) {
        ReportRow row;
        row.name = c.outcome;
        row.outcome = c.outcome;
        row.good = c.good;
        // 12.34 s shows as 12.3 s; 0.0004 s rounds to 0 ms, so every other row shows "0 ms".
        row.seconds = c.outcome == "timeout" ? 12.34 : 0.0004;
        rows.push_back(row);
    }
    const std::string page = Report(rows);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].outcome);
        // Row ids are "s" followed by the row's position, counted from 1.
        const std::string id = "id=\"s" + std::to_string(i + 1) + "\"";
        EXPECT_NE(page.find("<article class=\"row " + cases[i].kind + "\" " + id), std::string::npos);
        // The index at the top links to the row in the same colour.
        EXPECT_NE(page.find("<a href=\"#s" + std::to_string(i + 1) + "\" class=\"" + cases[i].kind + "\">"),
                  std::string::npos);
    }
    EXPECT_NE(page.find(">12.3 s<"), std::string::npos);
    EXPECT_EQ(Count(page, ">0 ms<"), cases.size() - 1);
    // Without difference pictures there is nothing to explain.
    EXPECT_EQ(page.find("class=\"legend\""), std::string::npos);
}

TEST_F(ReportTest, PageThatCannotBeWrittenGivesTheReason) {
    struct Case {
        std::string path;
        std::string reason;
    };
    // Only the system's reason is given, without the path. /dev/full opens, but every write to it
    // fails for lack of space.
    const std::vector<Case> cases = {
        {dir_ + "/no-such-folder/report.html", "No such file or directory"},
        {dir_, "Is a directory"},
        {"/dev/full", "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(WriteReport(c.path, {"title", "line"}, {ReportRow{}}, error));
        EXPECT_EQ(error, c.reason);
    }
}

// The second page must not hold the first run's name and must end in its own closing tag, so the
// file is replaced from the start rather than written over in place.
TEST_F(ReportTest, WritingAgainReplacesThePage) {
    ReportRow row;
    row.name = "first-run";
    Report({row});
    row.name = "second";
    const std::string page = Report({row});
    EXPECT_EQ(page.find("first-run"), std::string::npos);
    EXPECT_NE(page.find("second"), std::string::npos);
    EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

}  // namespace
