// What a text file holds, decided from its bytes: the encoding with the window's Shift-JIS as
// the hint, the byte order mark and the first line end; and the mail layer's decision for the
// same bytes without a hint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/charset.h"
#include "codec/textfile.h"
#include "engine/detect.h"

namespace mavelo::codec {
namespace {

struct FileRow {
    const char* name;
    std::string bytes;
    Charset file;  // decide_file
    bool bom;
    LineEnd ends;
    Charset unlabelled;  // decide(bytes, ""), as the mail layer asks
};

void PrintTo(const FileRow& r, std::ostream* os) {
    *os << r.name;
}

class FileDecisionTest : public ::testing::TestWithParam<FileRow> {};

TEST_P(FileDecisionTest, DecidesEncodingBomAndLineEnds) {
    const FileRow& r = GetParam();
    const FileDecision d = decide_file(r.bytes);
    EXPECT_EQ(d.decision.charset, r.file);
    EXPECT_EQ(d.bom, r.bom);
    EXPECT_EQ(d.line_ends, r.ends);
    EXPECT_EQ(decide(r.bytes, "").charset, r.unlabelled);
}

const FileRow kFiles[] = {
    {"Ascii", "plain\nline", Charset::Ascii, false, LineEnd::Lf, Charset::Ascii},
    {"NoLineEnd", "plain", Charset::Ascii, false, LineEnd::Lf, Charset::Ascii},
    {"CrLfFirst", "a\r\nb\nc\r", Charset::Ascii, false, LineEnd::CrLf, Charset::Ascii},
    {"CrAlone", "a\rb\r\n", Charset::Ascii, false, LineEnd::Cr, Charset::Ascii},
    // A BOM in front of ASCII is UTF-8 all the same.
    {"BomAscii",
     "\xEF\xBB\xBF"
     "a\r\n",
     Charset::Utf8, true, LineEnd::CrLf, Charset::Utf8},
    {"Utf8", "\xE4\xBC\x9A\n", Charset::Utf8, false, LineEnd::Lf, Charset::Utf8},
    {"Jis", "\x1b$B0!\x1b(B\r\n", Charset::Jis, false, LineEnd::CrLf, Charset::Jis},
    {"DamagedJis", "?$B0!?(B\n", Charset::Jis, false, LineEnd::Lf, Charset::Jis},
    {"ShiftJis", "\x88\x9f\x89\xEF\n", Charset::Sjis, false, LineEnd::Lf, Charset::Sjis},
    {"EucJp", "\xC6\xFC\xCB\xDC\n", Charset::EucJp, false, LineEnd::Lf, Charset::EucJp},
    // Bytes both read: EUC-JP "あ" and two half-width katakana. The window's Shift-JIS wins
    // for a file, EUC-JP without a label for the mail layer.
    {"EucOrShiftJis", "\xA4\xA2\n", Charset::Sjis, false, LineEnd::Lf, Charset::EucJp},
    // Bytes no candidate reads stay Shift-JIS bytes for a file.
    {"NoCandidate", "caf\xE9\n", Charset::Sjis, false, LineEnd::Lf, Charset::Unknown},
};

INSTANTIATE_TEST_SUITE_P(Files, FileDecisionTest, ::testing::ValuesIn(kFiles),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TextFile, LineEndsAreWrittenAsTheFileHadThem) {
    EXPECT_EQ(with_line_ends("a\r\nb\r\n", LineEnd::Lf), "a\nb\n");
    EXPECT_EQ(with_line_ends("a\r\nb\r\n", LineEnd::Cr), "a\rb\r");
    EXPECT_EQ(with_line_ends("a\r\nb\r\n", LineEnd::CrLf), "a\r\nb\r\n");
    // A CR that is no line end of the window's stays.
    EXPECT_EQ(with_line_ends("a\rb", LineEnd::Lf), "a\rb");
}

// Detection and JIS decoding read a text in blocks of 64 KiB: an escape sequence cut by a block's
// end, a text whose first JIS stands past the first block, and NUL bytes (line ends for the
// detection) read as the whole text does, which the engine's detection over one copy tells.
TEST(JisText, ReadsTheSameAcrossBlockEnds) {
    const std::string sjis = "\x93\xfa\x96\x7b\x8c\xea", utf8 = "日本語";
    const struct {
        const char* what;
        std::size_t lead;  // bytes in front of the first escape sequence
        std::string esc;   // what stands for ESC
        bool nul;          // a NUL in the lead
    } rows[] = {
        {"intact, at a block's end", 65536, "\x1b", false},
        {"intact, cut after ESC", 65535, "\x1b", false},
        {"intact, cut after ESC $", 65534, "\x1b", false},
        {"damaged, cut in the prefix", 65535, "?", false},
        {"damaged, past the first block", 70000, "?", false},
        {"deleted ESC, cut after $", 65535, "", false},
        {"damaged, with a NUL in front", 65530, "=1B", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::string text;
        while (text.size() + 64 <= r.lead) text += std::string(63, 'a') + "\n";
        text += std::string(r.lead - text.size(), 'b');
        if (r.nul) text[100] = '\0';
        const std::string line = r.esc + "$BF|K\\8l" + r.esc + "(B\n";
        const std::string more = "tail\n" + line;
        text += line + more;

        const Decision d = decide(text, "");
        ASSERT_EQ(d.charset, Charset::Jis);
        EXPECT_EQ(d.prefix, r.esc.empty() ? "" : r.esc);
        EXPECT_EQ(d.escapes_repaired, r.esc == "\x1b" ? 0u : 4u);
        std::vector<unsigned char> copy(text.begin(), text.end());
        copy.push_back(0);
        unsigned char escstr[kEscMax + 1] = {};
        EXPECT_EQ(d.detection, detect_text(copy.data(), text.size(), escstr));
        EXPECT_EQ(d.prefix, reinterpret_cast<const char*>(escstr));

        const std::string lead = text.substr(0, r.lead);
        EXPECT_EQ(to_sjis(text, d, nullptr), lead + sjis + "\n" + "tail\n" + sjis + "\n");
        EXPECT_EQ(jis_to_utf8(text, d), lead + utf8 + "\n" + "tail\n" + utf8 + "\n");
    }
}

}  // namespace
}  // namespace mavelo::codec
