// Telling a raw message from other text: a header block that names MIME, an mbox From_ line
// allowed in front.
#include <gtest/gtest.h>

#include <string>

#include "mail/sniff.h"

namespace mavelo::mail {
namespace {

// One case of the table below: the text given to looks_like_message and the answer expected of it.
struct SniffRow {
    const char* name;
    std::string text;
    bool message;
};

// GoogleTest finds this overload by argument-dependent lookup and prints a failing row by its name
// instead of dumping the struct's bytes.
void PrintTo(const SniffRow& r, std::ostream* os) {
    *os << r.name;
}

class LooksLikeMessage : public ::testing::TestWithParam<SniffRow> {};

TEST_P(LooksLikeMessage, TellsAMimeHeaderBlockFromOtherText) {
    EXPECT_EQ(looks_like_message(GetParam().text), GetParam().message);
}

// The false rows each miss one condition. In HeadersWithoutMime the MIME-Version line stands after
// the blank line, so it belongs to the body; in MimeNameAsAPrefixOnly the field names run one
// letter too long. HeaderBlockToTheEnd shows that no closing blank line is needed.
const SniffRow kSniffRows[] = {
    {"MimeVersion", "From: a@example.jp\nMIME-Version: 1.0\n\nbody\n", true},
    {"ContentTypeInAnyCase", "content-type: text/plain\n\nbody", true},
    {"CrLfLineEnds", "Subject: x\r\nMime-Version: 1.0\r\n\r\nbody\r\n", true},
    {"FromLineInFront", "From a@example.jp Mon Jan  1 00:00:00 2024\nMIME-Version: 1.0\n\n", true},
    {"FoldedFieldBeforeIt", "Subject: a\n  b\nMIME-Version: 1.0\n\n", true},
    {"HeaderBlockToTheEnd", "Subject: a\nMIME-Version: 1.0", true},
    {"HeadersWithoutMime", "From: a@example.jp\nSubject: hello\n\nMIME-Version: 1.0\n", false},
    {"PlainText", "Hello, world.\nMIME-Version: 1.0\n", false},
    {"JisText", "\x1b$B$3$s$K$A$O\x1b(B\n", false},
    {"ColonFirst", ":x\nMIME-Version: 1.0\n\n", false},
    {"BlankInTheName", "X Y: z\nMIME-Version: 1.0\n\n", false},
    {"OpensWithAContinuation", " MIME-Version: 1.0\n\n", false},
    {"MimeNameAsAPrefixOnly", "MIME-Versions: 1.0\nContent-Types: x\n\n", false},
    {"FromLineAlone", "From a@example.jp MIME-Version: 1.0", false},
    {"Empty", "", false},
};
// The row names become test name suffixes, so a new row needs a unique name of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Sniff, LooksLikeMessage, ::testing::ValuesIn(kSniffRows),
                         [](const auto& row) { return std::string(row.param.name); });

// Only a From_ line at the very start goes, together with its whole line end: "From a\r\nX" leaves
// "X", while a "From a" on the second line stays.
TEST(WithoutFromLine, DropsTheMboxLineOnly) {
    const struct {
        std::string text, after;
    } rows[] = {
        {"From a@example.jp Mon Jan  1 00:00:00 2024\nSubject: x\n", "Subject: x\n"},
        {"From a\r\nX", "X"},
        {"From: a@example.jp\n", "From: a@example.jp\n"},  // a field, not the mbox line
        {"From a", "From a"},                              // no line end: nothing to drop
        {"Subject: x\nFrom a\n", "Subject: x\nFrom a\n"},
        {"", ""},
    };
    // These rows carry no name, so the input text is printed to tell which one failed.
    for (const auto& r : rows) EXPECT_EQ(without_from_line(r.text), r.after) << r.text;
}

}  // namespace
}  // namespace mavelo::mail
