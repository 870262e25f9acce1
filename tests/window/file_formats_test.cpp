// Files in their own encodings and line ends: loaded, saved back byte for byte with Save, and
// saved with each encoding the question offers, checked by iconv as an independent reader.
#include <QAction>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <iconv.h>

#include <vector>

#include "platform/settings.h"
#include "window_fixture.h"

namespace mavelo::test {
namespace {

using platform::IDCANCEL;
using platform::IDNO;
using platform::IDOK;
using platform::IDYES;

// The bytes in another charset by glibc's iconv; fails the test when iconv cannot.
std::string iconv_bytes(const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv has no " << from << " to " << to;
        return {};
    }
    std::string out(in.size() * 4 + 16, '\0');
    char* ip = const_cast<char*>(in.data());
    std::size_t il = in.size();
    char* op = out.data();
    std::size_t ol = out.size();
    const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    // Close any shift state (ISO-2022-JP ends in ASCII).
    if (r != static_cast<std::size_t>(-1)) iconv(cd, nullptr, nullptr, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || il != 0) {
        ADD_FAILURE() << "iconv cannot read the bytes as " << from;
        return {};
    }
    out.resize(out.size() - ol);
    return out;
}

std::string with_ends(std::string text, const std::string& end) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += end;
        else
            out.push_back(c);
    }
    return out;
}

const char kText[] = "Re: 会議の日程\nよろしくお願いします。\nplain line\n";

struct FormatRow {
    const char* name;
    const char* charset;  // iconv's name for the file's bytes
    const char* end;      // the file's line end
    bool bom;
    bool damaged;        // JIS with each ESC replaced by '?'
    int command;         // the load
    const char* status;  // the status bar's encoding
    const char* ends;    // and line ends
    // The window shows the file's own bytes (JIS loaded as it is), not its text.
    bool as_bytes;
};

void PrintTo(const FormatRow& r, std::ostream* os) {
    *os << r.name;
}

// The file's bytes: the text in its charset and line ends. JIS as this program's encoder
// writes it: back to ASCII with ESC ( J, as the text holds no backslash or tilde.
std::string file_of(const FormatRow& r, const std::string& utf8) {
    std::string bytes = iconv_bytes(r.charset, "UTF-8", with_ends(utf8, r.end));
    if (std::string(r.charset) == "ISO-2022-JP") {
        for (std::size_t at; (at = bytes.find("\x1b(B")) != std::string::npos;) bytes[at + 2] = 'J';
        if (r.damaged)
            for (char& c : bytes)
                if (c == '\x1b') c = '?';
    }
    return (r.bom ? "\xEF\xBB\xBF" : "") + bytes;
}

class FileFormatTest : public StartedWindowTest {
  protected:
    void Load(int command, const std::string& name) {
        dialogs.Answer(IDOK, path(name));
        frame()->RouteCommand(command);
    }
    std::vector<std::string> status() const {
        std::vector<std::string> out;
        for (const QString& s : frame()->StatusFields()) out.push_back(s.toStdString());
        return out;
    }
    std::string title() const { return frame()->Frame()->windowTitle().toStdString(); }
};

class FileFormats : public FileFormatTest, public ::testing::WithParamInterface<FormatRow> {};

TEST_P(FileFormats, LoadShowsTheTextAndSaveWritesTheFileBackAsItWas) {
    const FormatRow& r = GetParam();
    const std::string original = file_of(r, kText);
    write_bytes(path("mail.txt"), original);
    Load(r.command, "mail.txt");
    // The window holds CR LF line ends.
    EXPECT_EQ(text(),
              r.as_bytes ? original : iconv_bytes("CP932", "UTF-8", with_ends(kText, "\r\n")));
    EXPECT_EQ(title(), "mail.txt - Mavelo/WIN Version 1.0");
    EXPECT_EQ(status(), (std::vector<std::string>{r.status, r.ends, "Line 1, Column 1"}));
    for (const Shown& s : dialogs.Messages()) EXPECT_NE(s.caption, "WARNING") << s.text;

    // Save: no question, the file's own bytes (a damaged JIS mail comes back repaired).
    dialogs.shown.clear();
    frame()->RouteCommand(CM_SAVE);
    EXPECT_TRUE(dialogs.shown.empty());
    FormatRow intact = r;
    intact.damaged = false;
    EXPECT_EQ(read_bytes(path("mail.txt")), file_of(intact, kText));
}

// Each encoding the question offers writes what iconv reads back as the text, with the file's
// line ends.
TEST_P(FileFormats, SaveToAFileWritesEachOfferedEncoding) {
    const FormatRow& r = GetParam();
    if (r.as_bytes) GTEST_SKIP() << "the window holds the file's bytes, not its text";
    write_bytes(path("mail.txt"), file_of(r, kText));
    const std::string own = r.charset;
    const bool offers_own = own == "UTF-8" || own == "EUC-JP";
    struct Choice {
        const char* charset;
        int answer;
    };
    std::vector<Choice> choices;
    if (offers_own) choices.push_back({own == "EUC-JP" ? "EUC-JP" : "UTF-8", 0});
    choices.push_back({"CP932", offers_own ? 1 : IDYES});
    choices.push_back({"ISO-2022-JP", offers_own ? 2 : IDNO});
    for (const Choice& c : choices) {
        Load(r.command, "mail.txt");
        dialogs.shown.clear();
        dialogs.Answer(IDOK, path("out.txt"));
        dialogs.Answer(c.answer);
        frame()->RouteCommand(CM_SAVEFILE);
        ASSERT_EQ(dialogs.shown.size(), 2u) << c.charset;
        if (offers_own) {
            EXPECT_EQ(dialogs.shown[1].kind, Shown::Choice);
            EXPECT_EQ(dialogs.shown[1].text, "Save in which encoding?");
            EXPECT_EQ(dialogs.shown[1].initial, std::string(r.status) + "|Shift-JIS|JIS|");
            EXPECT_EQ(dialogs.shown[1].default_choice, 0);
        } else {
            EXPECT_EQ(dialogs.shown[1].text, "Save in Shift-JIS?  (Yes=Shift-JIS, No=JIS)");
        }
        std::string saved = read_bytes(path("out.txt"));
        const bool bom = r.bom && std::string(c.charset) == "UTF-8";
        EXPECT_EQ(saved.compare(0, 3, "\xEF\xBB\xBF") == 0, bom) << c.charset;
        if (bom) saved.erase(0, 3);
        EXPECT_EQ(iconv_bytes("UTF-8", c.charset, saved), with_ends(kText, r.end)) << c.charset;
        // The window keeps the file it was saved to, in the encoding chosen.
        EXPECT_EQ(title(), "out.txt - Mavelo/WIN Version 1.0");
    }
}

const FormatRow kFormats[] = {
    {"ShiftJisCrLf", "CP932", "\r\n", false, false, CM_LOADFILE, "Shift-JIS", "CR LF", false},
    {"ShiftJisLf", "CP932", "\n", false, false, CM_LOADFILE, "Shift-JIS", "LF", false},
    {"JisLfTranslated", "ISO-2022-JP", "\n", false, false, CM_FILELOADTRANS, "JIS", "LF", false},
    {"JisCrLfAsItIs", "ISO-2022-JP", "\r\n", false, false, CM_LOADFILE, "JIS", "CR LF", true},
    {"DamagedJisTranslated", "ISO-2022-JP", "\r\n", false, true, CM_FILELOADTRANS, "JIS", "CR LF",
     false},
    {"Utf8Lf", "UTF-8", "\n", false, false, CM_LOADFILE, "UTF-8", "LF", false},
    {"Utf8CrLfTranslated", "UTF-8", "\r\n", false, false, CM_FILELOADTRANS, "UTF-8", "CR LF",
     false},
    {"Utf8BomCr", "UTF-8", "\r", true, false, CM_LOADFILE, "UTF-8 with BOM", "CR", false},
    {"EucJpLf", "EUC-JP", "\n", false, false, CM_LOADFILE, "EUC-JP", "LF", false},
};

INSTANTIATE_TEST_SUITE_P(Files, FileFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& row) { return std::string(row.param.name); });

// Plain ASCII is every encoding at once: it loads as it is and is kept as UTF-8, this desktop's.
TEST_F(FileFormatTest, AsciiFileIsKeptAsUtf8) {
    write_bytes(path("plain.txt"), "plain\nascii\n");
    Load(CM_LOADFILE, "plain.txt");
    EXPECT_EQ(text(), "plain\r\nascii\r\n");
    EXPECT_EQ(status(), (std::vector<std::string>{"UTF-8", "LF", "Line 1, Column 1"}));
    set_text(iconv_bytes("CP932", "UTF-8", "会議\r\n"));
    frame()->RouteCommand(CM_SAVE);
    EXPECT_EQ(read_bytes(path("plain.txt")), "会議\n");
}

struct LostRow {
    const char* name;
    const char* file;   // the file's bytes
    const char* shown;  // the window's text, in UTF-8
    const char* count;
    const char* line;
    const char* column;
};

void PrintTo(const LostRow& r, std::ostream* os) {
    *os << r.name;
}

class LostCharacters : public FileFormatTest, public ::testing::WithParamInterface<LostRow> {};

// What CP932 cannot carry is said at load, with where the first is, and Save does not put the
// '?' over the file; Save to a file under another name still works.
TEST_P(LostCharacters, AreCountedAndTheFileIsNotWrittenOver) {
    const LostRow& r = GetParam();
    write_bytes(path("mail.txt"), r.file);
    Load(CM_LOADFILE, "mail.txt");
    EXPECT_EQ(text(), iconv_bytes("CP932", "UTF-8", with_ends(r.shown, "\r\n")));
    const auto loaded = dialogs.Messages();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].text,
              std::string(r.count) +
                  " characters of this file have no Shift-JIS form: the window shows them as '?' "
                  "or in another form, the first at line " +
                  r.line + ", character " + r.column +
                  ".  Save will not write over the file; Save to a file can keep the text under "
                  "another name.");
    EXPECT_EQ(loaded[0].caption, "WARNING");

    // Save, and Save to a file under the same name, say why and leave the file.
    QTest::keyClicks(win()->Editor(), QStringLiteral("x"));
    for (int command : {CM_SAVE, CM_SAVEFILE}) {
        dialogs.shown.clear();
        if (command == CM_SAVEFILE) dialogs.Answer(IDOK, path("mail.txt"));
        frame()->RouteCommand(command);
        const auto m = dialogs.Messages();
        ASSERT_EQ(m.size(), 1u) << command;
        EXPECT_EQ(m[0].text, "Save does not write over this file: " + std::string(r.count) +
                                 " of its characters are shown as '?' or in another form and "
                                 "would be lost.  Save to a file can keep the text under another "
                                 "name.");
        EXPECT_EQ(read_bytes(path("mail.txt")), r.file);
    }
    dialogs.Answer(IDOK, path("copy.txt"));
    dialogs.Answer(0);  // the file's own encoding
    frame()->RouteCommand(CM_SAVEFILE);
    EXPECT_TRUE(exists(path("copy.txt")));
    EXPECT_EQ(title(), "copy.txt - Mavelo/WIN Version 1.0");
}

const LostRow kLost[] = {
    // Hangul and an emoji in UTF-8.
    {"Utf8HangulAndEmoji", "ab\n\xED\x95\x9C c\xF0\x9F\x98\x80\n", "ab\n? c?\n", "2", "2", "1"},
    // A JIS X 0212 kanji in EUC-JP (0x8F 0xB0 0xA1), after one of JIS X 0208.
    {"EucJpSupplementaryKanji", "\xC6\xFC\xCB\xDC\x8F\xB0\xA1\n", "日本?\n", "1", "1", "3"},
    // WAVE DASH beside FULLWIDTH TILDE: both are one CP932 character, so one cannot come back.
    {"Utf8BothTildes", "a\xEF\xBD\x9E\n\xE3\x80\x9C\n", "a～\n～\n", "1", "2", "1"},
};

INSTANTIATE_TEST_SUITE_P(Files, LostCharacters, ::testing::ValuesIn(kLost),
                         [](const auto& row) { return std::string(row.param.name); });

// A JIS file shown as its bytes comes back from Save as those bytes, also when the encoder
// would write them otherwise (8-bit bytes beside the escape sequences).
TEST_F(FileFormatTest, JisFileShownAsItsBytesIsSavedAsItWas) {
    const std::string file = "\x1b$B0!\x1b(J \x88\x9f\n";
    write_bytes(path("raw.jis"), file);
    Load(CM_LOADFILE, "raw.jis");
    win()->Editor()->document()->setModified(true);
    frame()->RouteCommand(CM_SAVE);
    EXPECT_EQ(read_bytes(path("raw.jis")), file);
}

// A NUL byte becomes '?' before the encoding is decided: a UTF-8 file holding one is UTF-8.
TEST_F(FileFormatTest, Utf8FileWithANulIsReadAsUtf8) {
    write_bytes(path("nul.txt"), std::string("\xE4\xBC\x9A\0\xE8\xAD\xB0\n", 8));
    Load(CM_LOADFILE, "nul.txt");
    EXPECT_EQ(text(), iconv_bytes("CP932", "UTF-8", "会?議\r\n"));
    EXPECT_EQ(status()[0], "UTF-8");
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages()[0].text, "The file holds NUL bytes.  Each is shown as '?'.");
}

// A UTF-8 file written with the JIS X 0208 standard forms (WAVE DASH, YEN SIGN) that CP932
// reads as other characters comes back from Save with them, byte for byte.
TEST_F(FileFormatTest, Utf8StandardFormsComeBackAsTheyWere) {
    const std::string file =
        "\xE3\x80\x9C \xC2\xA5"
        "100 \xE2\x88\x92"
        "1\n";
    write_bytes(path("forms.txt"), file);
    Load(CM_LOADFILE, "forms.txt");
    EXPECT_TRUE(dialogs.Messages().empty());
    win()->Editor()->document()->setModified(true);
    frame()->RouteCommand(CM_SAVE);
    EXPECT_EQ(read_bytes(path("forms.txt")), file);
}

// Cancel, Esc and the title bar's close end the question with nothing written.
TEST_F(FileFormatTest, CancellingTheEncodingQuestionWritesNothing) {
    set_text("typed");
    dialogs.Answer(IDOK, path("new.txt"));
    dialogs.Answer(IDCANCEL);
    frame()->RouteCommand(CM_SAVEFILE);
    EXPECT_FALSE(exists(path("new.txt")));

    write_bytes(path("utf8.txt"), "\xE4\xBC\x9A\n");
    Load(CM_LOADFILE, "utf8.txt");
    dialogs.Answer(IDOK, path("new.txt"));
    dialogs.Answer(-1);
    frame()->RouteCommand(CM_SAVEFILE);
    EXPECT_FALSE(exists(path("new.txt")));
    EXPECT_TRUE(dialogs.AllAnswered());
}

// An encoding that cannot carry the text is refused, with the character selected.
TEST_F(FileFormatTest, SaveRefusesAnEncodingThatCannotCarryTheText) {
    const struct {
        const char* file;      // a file in the encoding
        const char* text;      // the window's text then
        const char* encoding;  // as the message names it
    } rows[] = {
        // An IBM extension kanji has no EUC-JP form; a byte that is no character no UTF-8 one.
        {"\xC6\xFC\xCB\xDC\n", "ab\xFA\x40", "EUC-JP"},
        {"\xE4\xBC\x9A\n", "ab\x80", "UTF-8"},
    };
    for (const auto& r : rows) {
        dialogs.shown.clear();
        write_bytes(path("own.txt"), r.file);
        Load(CM_LOADFILE, "own.txt");
        set_text(r.text);
        frame()->RouteCommand(CM_SAVE);
        const auto m = dialogs.Messages();
        ASSERT_EQ(m.size(), 1u) << r.encoding;
        EXPECT_EQ(m[0].text, std::string("The selected character cannot be saved in ") +
                                 r.encoding + ".  Choose another encoding with Save to a file.");
        EXPECT_EQ(win()->GetSelection().first, 2u) << r.encoding;
        EXPECT_EQ(read_bytes(path("own.txt")), r.file);
    }
}

// The title marks unsaved edits; the status bar follows the caret.
TEST_F(FileFormatTest, TitleAndStatusBarShowWhereTheUserIs) {
    EXPECT_EQ(title(), "Mavelo/WIN Version 1.0");
    EXPECT_EQ(status(), (std::vector<std::string>{"Shift-JIS", "LF", "Line 1, Column 1"}));
    write_bytes(path("notes.txt"), "one\r\ntwo\r\n");
    Load(CM_LOADFILE, "notes.txt");
    EXPECT_EQ(title(), "notes.txt - Mavelo/WIN Version 1.0");
    win()->SetSelection(7, 7);  // after "tw"
    EXPECT_EQ(status(), (std::vector<std::string>{"UTF-8", "CR LF", "Line 2, Column 3"}));
    QTest::keyClicks(win()->Editor(), QStringLiteral("o"));
    EXPECT_EQ(title(), "*notes.txt - Mavelo/WIN Version 1.0");
    EXPECT_EQ(status()[2], "Line 2, Column 4");
    frame()->RouteCommand(CM_SAVE);
    EXPECT_EQ(title(), "notes.txt - Mavelo/WIN Version 1.0");
    EXPECT_EQ(read_bytes(path("notes.txt")), "one\r\ntwoo\r\n");
}

// A file dropped on the window loads as Ctrl+O loads one, once the close question lets the
// edited text go.
TEST_F(FileFormatTest, DroppedFileLoadsAfterTheCloseQuestion) {
    write_bytes(path("dropped.txt"), "dropped\n");
    const auto drop = [&] {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path("dropped.txt")))});
        QWidget* target = win()->Editor()->viewport();
        ASSERT_TRUE(target->acceptDrops());
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent ev(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &ev);
    };
    QTest::keyClicks(win()->Editor(), QStringLiteral("typed"));
    ASSERT_EQ(text(), "typed");
    dialogs.Answer(IDCANCEL);
    drop();
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages()[0].text, kSaveChangesText);
    EXPECT_EQ(text(), "typed");
    dialogs.shown.clear();
    dialogs.Answer(IDNO);
    drop();
    EXPECT_EQ(text(), "dropped\r\n");
    EXPECT_EQ(title(), "dropped.txt - Mavelo/WIN Version 1.0");
    EXPECT_TRUE(dialogs.AllAnswered());
}

// The File menu lists the last files, most recent first, from the user settings, and
// reopens them.
TEST_F(FileFormatTest, FileMenuListsAndReopensTheLastFiles) {
    write_bytes(path("a.txt"), "first\n");
    write_bytes(path("b.txt"), "second\n");
    Load(CM_LOADFILE, "a.txt");
    Load(CM_LOADFILE, "b.txt");
    Load(CM_LOADFILE, "a.txt");
    std::vector<std::string> labels;
    for (QAction* a : frame()->Popups()[0]->actions())
        if (a->data().toInt() >= CM_RECENTFILE && a->data().toInt() < CM_RECENTFILE + kRecentFiles)
            labels.push_back(a->text().toStdString());
    EXPECT_EQ(labels, (std::vector<std::string>{"&1 " + path("a.txt"), "&2 " + path("b.txt")}));
    frame()->RouteCommand(CM_RECENTFILE + 1);
    EXPECT_EQ(text(), "second\r\n");
    // Kept between runs, in the user settings, not in the settings record.
    EXPECT_EQ(platform::UserSettings()->value(QStringLiteral("files/recent")).toStringList(),
              (QStringList{QString::fromStdString(path("b.txt")),
                           QString::fromStdString(path("a.txt"))}));
}

}  // namespace
}  // namespace mavelo::test
