// What a text file holds, decided from its bytes: the encoding with the window's Shift-JIS as
// the hint, the byte order mark and the first line end; and the mail layer's decision for the
// same bytes without a hint.
#include <gtest/gtest.h>

#include <string>

#include "codec/charset.h"
#include "codec/textfile.h"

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

}  // namespace
}  // namespace mavelo::codec
