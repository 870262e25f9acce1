// Quote, Unquote, Delete CR/LF, Delete leading spaces, Select All and the quotation string
// dialog on the real window, in byte offsets of its Shift-JIS text.
#include <string>
#include <vector>

#include "window_fixture.h"

namespace mavelo::test {
namespace {

using platform::IDCANCEL;
using platform::IDOK;

using Lines = std::vector<std::string>;

// The window's form of a list of lines: CR LF between them, none after the last.
std::string join(const Lines& lines) {
    std::string out;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k > 0) out += "\r\n";
        out += lines[k];
    }
    return out;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += s;
    return out;
}

// Names each case of a table after its row; failure messages name the row as well.
struct RowName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& p) const {
        return p.param.name;
    }
};

// ---- The window's commands ----

class QuoteWindow : public StartedWindowTest {
  protected:
    void select(std::size_t start, std::size_t end) { win()->SetSelection(start, end); }
    std::pair<std::size_t, std::size_t> selection() const { return win()->GetSelection(); }
    void run(int command) { frame()->RouteCommand(command); }
};

struct EditRow {
    const char* name;
    int command;
    const char* quote;  // QuoteStr during the command
    Lines before;
    int sel_start, sel_end;  // byte offsets
    Lines after;
};
void PrintTo(const EditRow& r, std::ostream* os) {
    *os << r.name;
}

class QuoteEditCommand : public QuoteWindow, public ::testing::WithParamInterface<EditRow> {};

TEST_P(QuoteEditCommand, ReshapesTheLinesAsOneUndoableEdit) {
    const EditRow& r = GetParam();
    std::strcpy(win()->Settings().QuoteStr, r.quote);
    set_text(join(r.before));
    select(r.sel_start, r.sel_end);
    run(r.command);
    EXPECT_EQ(text(), join(r.after));
    EXPECT_STREQ(win()->Settings().QuoteStr, r.quote);
    run(platform::CM_EDITUNDO);
    EXPECT_EQ(text(), join(r.before)) << "one Undo takes the command back";
    EXPECT_TRUE(dialogs.shown.empty());
}

// Hello CR LF = bytes 0-6, World CR LF = 7-13, the empty line 3 = 14-15, Bye = 16-18.
const Lines kHello = {"Hello", "World", "", "Bye"};
// 88 9F 88 A0 CR LF = 0-5, 88 A2 'x' CR LF = 6-10, 'y' = 11.
const Lines kKanji = {"\x88\x9f\x88\xa0", "\x88\xa2x", "y"};

const EditRow kQuoteRows[] = {
    {"WorkedExample", CM_QUOTE, "> ", kHello, 8, 14, {"Hello", "> World", "> ", "Bye"}},
    {"EndAtTheFirstByteOfALineQuotesIt",
     CM_QUOTE,
     "> ",
     kHello,
     8,
     16,
     {"Hello", "> World", "> ", "> Bye"}},
    {"EndOnTheLineBreakStopsBeforeTheNextLine",
     CM_QUOTE,
     "> ",
     kHello,
     8,
     12,
     {"Hello", "> World", "", "Bye"}},
    {"CaretInLineOne", CM_QUOTE, "> ", kHello, 2, 2, {"> Hello", "World", "", "Bye"}},
    {"CaretInTheLastLine", CM_QUOTE, "> ", kHello, 19, 19, {"Hello", "World", "", "> Bye"}},
    {"EmptyWindow", CM_QUOTE, "> ", {""}, 0, 0, {"> "}},
    {"EmptyQuoteStringChangesNothing", CM_QUOTE, "", kHello, 0, 19, kHello},
    {"OneByteStringOnEmptyLines", CM_QUOTE, ">", {"a", "", "", "b"}, 0, 8, {">a", ">", ">", ">b"}},
    {"StringOfNineteenBytes",
     CM_QUOTE,
     "123456789012345678>",
     {"a", "b"},
     0,
     3,
     {"123456789012345678>a", "123456789012345678>b"}},
    {"KanjiLinesInBytes", CM_QUOTE, "> ", kKanji, 6, 9, {"\x88\x9f\x88\xa0", "> \x88\xa2x", "y"}},
    {"KanjiFromTheSecondCharacterToALineStart",
     CM_QUOTE,
     "> ",
     kKanji,
     2,
     6,
     {"> \x88\x9f\x88\xa0", "> \x88\xa2x", "y"}},
    {"KanjiQuoteString",
     CM_QUOTE,
     "\x81\x62",
     kKanji,
     0,
     12,
     {"\x81\x62\x88\x9f\x88\xa0", "\x81\x62\x88\xa2x", "\x81\x62y"}},
};
INSTANTIATE_TEST_SUITE_P(Quote, QuoteEditCommand, ::testing::ValuesIn(kQuoteRows), RowName());

// "> a" CR LF = 0-4, "> " CR LF = 5-8, "> b" CR LF = 9-13, "> c" = 14-16.
const EditRow kUnquoteRows[] = {
    {"WorkedExample", CM_UNQUOTE, "> ", {"> a", "> ", "> b", "> c"}, 0, 10, {"a", "", "b", "> c"}},
    {"StringTwiceLosesOneCopy", CM_UNQUOTE, "> ", {"> > a"}, 0, 0, {"> a"}},
    {"GreaterThanBeforeALetterStays",
     CM_UNQUOTE,
     "> ",
     {">a", "> b", ">c"},
     0,
     10,
     {">a", "b", ">c"}},
    // "> a" CR LF = 0-4, CR LF = 5-6, "> " CR LF = 7-10, "> b" CR LF = 11-15, "> c" = 16-18.
    {"AcrossAnEmptyLineAndAQuoteOnlyLineStopsAfterTheSelection",
     CM_UNQUOTE,
     "> ",
     {"> a", "", "> ", "> b", "> c"},
     0,
     12,
     {"a", "", "", "b", "> c"}},
    {"QuoteOnlyLastSelectedLine", CM_UNQUOTE, "> ", {"a", "> ", "> x"}, 3, 3, {"a", "", "> x"}},
    {"QuoteOnlyFirstLine", CM_UNQUOTE, "> ", {"> ", "> x"}, 0, 0, {"", "> x"}},
    {"StartInLineTwo", CM_UNQUOTE, "> ", {"> a", "> b", "> c"}, 5, 6, {"> a", "b", "> c"}},
    {"LineOneComparesTheVeryStart", CM_UNQUOTE, "> ", {" > a", "> b"}, 0, 0, {" > a", "> b"}},
    {"PartOfTheStringAtTheEndStays", CM_UNQUOTE, "> ", {"> a", ">"}, 0, 6, {"a", ">"}},
    {"EmptyQuoteStringChangesNothing", CM_UNQUOTE, "", {"> a", "> b"}, 0, 8, {"> a", "> b"}},
    // 88 9F CR LF = 0-3, "> " 88 A0 CR LF = 4-9, "> x" = 10-12.
    {"KanjiLinesInBytes",
     CM_UNQUOTE,
     "> ",
     {"\x88\x9f", "> \x88\xa0", "> x"},
     4,
     8,
     {"\x88\x9f", "\x88\xa0", "> x"}},
    {"KanjiQuoteString",
     CM_UNQUOTE,
     "\x81\x62",
     {"\x81\x62\x88\x9f", "\x81\x62x", "\x81\x63y"},
     0,
     14,
     {"\x88\x9f", "x", "\x81\x63y"}},
};
INSTANTIATE_TEST_SUITE_P(Unquote, QuoteEditCommand, ::testing::ValuesIn(kUnquoteRows), RowName());

// The selection plays no part in these two.
const EditRow kDelCrLfRows[] = {
    {"WorkedExample",
     CM_DELCRLF,
     "> ",
     {"one", "two", "", "three", "four", "", "", "five", ""},
     0,
     0,
     {"onetwo", "threefour", "", "five"}},
    {"SingleBreaksGiveOneLine", CM_DELCRLF, "> ", {"a", "b", "c"}, 0, 0, {"abc"}},
    {"TwoBreaksBecomeOne", CM_DELCRLF, "> ", {"a", "", "b"}, 0, 0, {"a", "b"}},
    {"FourBreaksBecomeThree", CM_DELCRLF, "> ", {"a", "", "", "", "b"}, 0, 0, {"a", "", "", "b"}},
    {"FinalBreakGoes", CM_DELCRLF, "> ", {"a", ""}, 0, 0, {"a"}},
    {"FinalRunOfTwoBecomesOne", CM_DELCRLF, "> ", {"a", "", ""}, 0, 0, {"a", ""}},
    {"LeadingBreakGoes", CM_DELCRLF, "> ", {"", "a"}, 0, 0, {"a"}},
    {"BreaksOnly", CM_DELCRLF, "> ", {"", "", "", ""}, 0, 0, {"", "", ""}},
    {"EmptyWindow", CM_DELCRLF, "> ", {""}, 0, 0, {""}},
    {"KanjiLinesJoin", CM_DELCRLF, "> ", {"\x88\x9f", "\x88\xa0"}, 0, 0, {"\x88\x9f\x88\xa0"}},
};
INSTANTIATE_TEST_SUITE_P(DelCRLF, QuoteEditCommand, ::testing::ValuesIn(kDelCrLfRows), RowName());

const EditRow kDelSpaceRows[] = {
    {"WorkedExample",
     CM_DELSPACE,
     "> ",
     {"  \ta", "   b  ", "\t", "c \t d"},
     0,
     0,
     {"a", "b  ", "", "c \t d"}},
    {"MixedRunsAtTheStartAndAfterEveryLineBreak",
     CM_DELSPACE,
     "> ",
     {" \t \tx", "\t \t y", "z"},
     0,
     0,
     {"x", "y", "z"}},
    {"IdeographicSpaceStays",
     CM_DELSPACE,
     "> ",
     {"\x81\x40"
      "a",
      " \x81\x40 b"},
     0,
     0,
     {"\x81\x40"
      "a",
      "\x81\x40 b"}},
    {"BlanksOnlyBecomesEmpty", CM_DELSPACE, "> ", {" \t "}, 0, 0, {""}},
    {"BlankLineBeforeTheEnd", CM_DELSPACE, "> ", {"a", " \t", ""}, 0, 0, {"a", "", ""}},
    {"EmptyLinesStay", CM_DELSPACE, "> ", {"", "", "  a"}, 0, 0, {"", "", "a"}},
    {"KanjiLines",
     CM_DELSPACE,
     "> ",
     {"\x88\x9f  x ", "  \x88\xa0"},
     0,
     0,
     {"\x88\x9f  x ", "\x88\xa0"}},
    {"EmptyWindow", CM_DELSPACE, "> ", {""}, 0, 0, {""}},
};
INSTANTIATE_TEST_SUITE_P(DelSpace, QuoteEditCommand, ::testing::ValuesIn(kDelSpaceRows), RowName());

TEST_F(QuoteWindow, SelectAllThenQuoteAlsoQuotesTheEmptyLastLine) {
    set_text(join({"a", "b", ""}));
    run(CM_SELECTALL);
    run(CM_QUOTE);
    EXPECT_EQ(text(), join({"> a", "> b", "> "}));
}

TEST_F(QuoteWindow, SelectAllSelectsEveryByte) {
    const struct {
        std::string text;
        std::size_t end;
    } rows[] = {
        {"abc\r\nde", 7},
        {"\x88\x9f\r\n"
         "a",
         5},  // bytes, not characters
        {"a\r\n", 3},
        {"", 0},
    };
    for (const auto& r : rows) {
        set_text(r.text);
        select(1, 1);
        run(CM_SELECTALL);
        EXPECT_EQ(selection(), std::make_pair(std::size_t{0}, r.end)) << r.text;
        EXPECT_EQ(text(), r.text);
    }
}

// Each command works on the window's whole text, however long: nothing past the first 9998
// bytes is lost.
TEST_F(QuoteWindow, EachCommandWorksOnTheWholeText) {
    const struct {
        const char* name;
        int command;
        std::string before;
        std::string after;
    } rows[] = {
        {"Quote", CM_QUOTE, repeat("ab\r\n", 3000), repeat("> ab\r\n", 3000) + "> "},
        {"Unquote", CM_UNQUOTE, repeat("> a\r\n", 2400), repeat("a\r\n", 2400)},
        {"DelCRLF", CM_DELCRLF, repeat("ab\r\n", 3000), repeat("ab", 3000)},
        {"DelSpace", CM_DELSPACE, repeat("  x\r\n", 2400), repeat("x\r\n", 2400)},
    };
    for (const auto& r : rows) {
        set_text(r.before);
        select(0, static_cast<int>(r.before.size()));
        run(r.command);
        EXPECT_TRUE(text() == r.after) << r.name;
    }
    set_text(repeat("abcd\r\n", 20000));
    run(CM_SELECTALL);
    const std::pair<std::size_t, std::size_t> all{0, 120000};
    EXPECT_EQ(win()->GetSelection(), all);
}

// Past 65,535 bytes the selection and its lines are exact: Quote and Unquote treat the lines the
// selection touches there, not the line at offset 65535 or one near the top.
TEST_F(QuoteWindow, SelectionFarIntoALongTextTreatsItsOwnLines) {
    const std::string line = "0123456789\r\n";  // 12 bytes
    const std::string before = repeat(line, 10000);
    set_text(before);
    // Lines 8001 and 8002 (from 1): bytes 96,000 to 96,023.
    win()->SetSelection(96000 + 3, 96012 + 3);
    run(CM_QUOTE);
    const std::string quoted =
        repeat(line, 8000) + "> " + line + "> " + line + repeat(line, 10000 - 8002);
    EXPECT_TRUE(text() == quoted);
    win()->SetSelection(96000, 96000);
    run(CM_UNQUOTE);
    EXPECT_TRUE(text() == repeat(line, 8000) + line + "> " + line + repeat(line, 10000 - 8002));
}

// 4999 line breaks are 9998 bytes and 5000 lines; quoted with 19 bytes each, the text grows
// to 104,998 bytes, and the window takes all of it.
TEST_F(QuoteWindow, QuoteOfManyShortLinesOutgrowsTheWorkspaceAndLosesNothing) {
    const std::string q = "1234567890123456 > ";
    std::strcpy(win()->Settings().QuoteStr, q.c_str());
    const std::string before = repeat("\r\n", 4999);
    set_text(before);
    run(CM_SELECTALL);
    run(CM_QUOTE);
    const std::string after = text();
    EXPECT_EQ(after.size(), 104998u);
    EXPECT_EQ(after, repeat(q + "\r\n", 4999) + q);
    run(platform::CM_EDITUNDO);
    EXPECT_EQ(text(), before);

    std::strcpy(win()->Settings().QuoteStr, "> ");
    set_text(repeat("a\r\n", 3332) + "a");  // 9997 bytes, 3333 lines
    run(CM_SELECTALL);
    run(CM_QUOTE);
    EXPECT_EQ(text(), repeat("> a\r\n", 3332) + "> a");
}

// A quotation string from the settings file may hold a line break. The scan counts the ones it
// inserts, so line 1 is quoted once per selected line of the whole window.
TEST_F(QuoteWindow, QuoteStringWithALineBreakQuotesTheTopOncePerSelectedLine) {
    std::strcpy(win()->Settings().QuoteStr, "q\r\n");
    const std::string before = repeat("xy\r\n", 4000);  // 16,000 bytes, 4001 lines
    set_text(before);
    select(0, static_cast<int>(before.size()));
    run(CM_QUOTE);
    EXPECT_EQ(text(), repeat("q\r\n", 4001) + before);
}

struct QuoteStrRow {
    const char* name;
    std::string old_value;
    int answer;
    std::string entry;
    std::string new_value;
};
void PrintTo(const QuoteStrRow& r, std::ostream* os) {
    *os << r.name;
}

class SetQuotationString : public QuoteWindow, public ::testing::WithParamInterface<QuoteStrRow> {};

TEST_P(SetQuotationString, AsksWithTheStoredStringAndAtMost19Bytes) {
    const QuoteStrRow& r = GetParam();
    std::strcpy(win()->Settings().QuoteStr, r.old_value.c_str());
    set_text("a");
    dialogs.Answer(r.answer, r.entry);
    run(CM_QUOTESTRSET);
    EXPECT_EQ(text(), "a") << "the window's text stays as it was";
    ASSERT_EQ(dialogs.shown.size(), 1u);
    const Shown& s = dialogs.shown[0];
    EXPECT_EQ(s.kind, Shown::Input);
    EXPECT_EQ(s.caption, "Quotation String");
    EXPECT_EQ(s.text, "Input quotation string (max. 20 chars):");
    EXPECT_EQ(s.initial, r.old_value);
    EXPECT_EQ(s.max_bytes, 19);
    EXPECT_EQ(std::string(win()->Settings().QuoteStr), r.new_value);
    // Quote uses the string in force.
    run(CM_QUOTE);
    EXPECT_EQ(text(), r.new_value + "a");
}

const QuoteStrRow kQuoteStrRows[] = {
    {"EntryTaken", "> ", IDOK, "| ", "| "},
    {"CancelKeepsTheOldString", ">> ", IDCANCEL, "| ", ">> "},
    {"EmptyEntryAccepted", "> ", IDOK, "", ""},
    // A full field, its last character a kanji, is taken whole.
    {"NineteenBytesShownWholeAndTakenWhole", std::string(19, 'q'), IDOK,
     std::string(17, 'r') + "\x88\x9f", std::string(17, 'r') + "\x88\x9f"},
    {"KanjiEntry", "> ", IDOK, "\x81\x62 ", "\x81\x62 "},
};
INSTANTIATE_TEST_SUITE_P(QuoteStrSet, SetQuotationString, ::testing::ValuesIn(kQuoteStrRows),
                         RowName());

}  // namespace
}  // namespace mavelo::test
