// The edit control: its text as Shift-JIS bytes (lossless, CR LF line ends, placeholders for
// bytes that are no character), text typed or pasted from Unicode sources, GetWindowText and
// SetWindowText, the selection and lines in byte offsets, the edit commands and their enabling.
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <functional>
#include <random>
#include <vector>

#include "common/bytes.h"
#include "platform/edit.h"
#include "platform/text.h"
#include "window_fixture.h"

namespace mavelo::test {
namespace {

using platform::CM_EDITCLEAR;
using platform::CM_EDITCOPY;
using platform::CM_EDITCUT;
using platform::CM_EDITDELETE;
using platform::CM_EDITFIND;
using platform::CM_EDITFINDNEXT;
using platform::CM_EDITPASTE;
using platform::CM_EDITREPLACE;
using platform::CM_EDITUNDO;

class EditTest : public StartedWindowTest {
  protected:
    QPlainTextEdit* editor() const { return win()->Editor(); }
    // What the widget shows, line breaks as '\n'.
    QString shown() const { return editor()->toPlainText(); }

    void select(std::size_t start, std::size_t end) { win()->SetSelection(start, end); }
    std::pair<std::size_t, std::size_t> selection() const { return win()->GetSelection(); }
    long line_of(std::size_t offset) const {
        return static_cast<long>(win()->LineFromChar(offset));
    }
    void set_caret(int position) {
        QTextCursor c = editor()->textCursor();
        c.setPosition(position);
        editor()->setTextCursor(c);
    }
    std::string selected_bytes() const {
        return platform::to_bytes(editor()->textCursor().selectedText());
    }
};

// Every byte string of length 1 and 2 without NUL. The pairs go in batches of one lead byte,
// each pair followed by a space, which is neither a lead nor a trail byte nor a line end, so
// every pair is read exactly as it would be on its own. What shows is already in the form
// typed or pasted text would take (SetWindowText does not convert it again).
TEST_F(EditTest, EveryByteAndEveryPairReadsBackAsTheSameBytes) {
    for (int b = 1; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        set_text(one);
        ASSERT_EQ(text(), crlf_line_ends(one)) << "byte " << hex_dump(one);
        ASSERT_EQ(platform::window_form(shown()), shown()) << "byte " << hex_dump(one);
    }
    for (int first = 1; first < 256; ++first) {
        std::string batch;
        for (int second = 1; second < 256; ++second) {
            batch += static_cast<char>(first);
            batch += static_cast<char>(second);
            batch += ' ';
        }
        set_text(batch);
        ASSERT_EQ(platform::window_form(shown()), shown()) << "lead " << first;
        if (text() == crlf_line_ends(batch)) continue;
        // Name the first pair that fails on its own.
        for (int second = 1; second < 256; ++second) {
            const std::string pair{static_cast<char>(first), static_cast<char>(second)};
            set_text(pair);
            ASSERT_EQ(hex_dump(text()), hex_dump(crlf_line_ends(pair)))
                << "pair " << hex_dump(pair);
        }
        FAIL() << "the batch of lead " << first << " fails, each of its pairs passes alone";
    }
}

// Long random texts, rich in lead bytes and line ends, read back unchanged; and the byte
// offsets of any selection are where its bytes stand in the text.
TEST_F(EditTest, LongRandomTextsReadBackAndSelectionsSitOnTheirBytes) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> any(1, 255), kind(0, 9), lead(0x81, 0x9F), pick(0, 1);
    for (int round = 0; round < 12; ++round) {
        std::string s;
        while (s.size() < 6000) {
            const int k = kind(rng);
            if (k < 4)
                s += static_cast<char>(pick(rng) ? lead(rng) : lead(rng) + 0x5F);  // 81-9F, E0-FE
            else if (k == 4)
                s += pick(rng) ? '\r' : '\n';
            else
                s += static_cast<char>(any(rng));
        }
        set_text(s);
        const std::string back = text();
        ASSERT_EQ(back, crlf_line_ends(s)) << "round " << round;
        ASSERT_EQ(win()->GetWindowTextLength(), static_cast<int>(back.size()));

        const int chars = editor()->document()->characterCount() - 1;
        std::uniform_int_distribution<int> pos(0, chars);
        for (int n = 0; n < 40; ++n) {
            int a = pos(rng), b = pos(rng);
            if (a > b) std::swap(a, b);
            QTextCursor c(editor()->document());
            c.setPosition(a);
            c.setPosition(b, QTextCursor::KeepAnchor);
            editor()->setTextCursor(c);
            const auto [start, end] = selection();
            ASSERT_LE(start, end);
            ASSERT_EQ(hex_dump(back.substr(start, end - start)), hex_dump(selected_bytes()))
                << "positions " << a << " to " << b;
            // The same byte offsets select the same characters.
            select(start, end);
            ASSERT_EQ(editor()->textCursor().selectionStart(), a);
            ASSERT_EQ(editor()->textCursor().selectionEnd(), b);
        }
    }
}

// What the widget shows for bytes: their characters, or one placeholder U+EF00 + byte per byte
// that is no character; and the bytes read back.
TEST_F(EditTest, BytesThatAreNoCharacterShowAsPlaceholders) {
    struct Row {
        std::string bytes;
        std::u16string shows;
        std::string reads;
    };
    const Row rows[] = {
        {"\x80", u"\uEF80", "\x80"},
        {"\xA0", u"\uEFA0", "\xA0"},
        {"\xFD\xFE\xFF", u"\uEFFD\uEFFE\uEFFF", "\xFD\xFE\xFF"},
        {"a\x81", u"a\uEF81", "a\x81"},             // lead byte at the end
        {"\x81 ", u"\uEF81 ", "\x81 "},             // lead byte before a non-trail
        {"\x81\x7F", u"\uEF81\x7F", "\x81\x7F"},    // 7F is no trail byte
        {"\x88\r\nx", u"\uEF88\nx", "\x88\r\nx"},   // lead byte before a line end
        {"\x81\xAD", u"\uEF81\uEFAD", "\x81\xAD"},  // unassigned pair
        {"\xEE\xEF", u"\uEFEE\uEFEF", "\xEE\xEF"},  // NEC-selected duplicate of FA 40
        {"\x85\x40", u"\uEF85\uEF40", "\x85\x40"},  // a pair whose character is 87 40
        {"\x88\x9F\xB1\x5C\x7E", u"\u4E9C\uFF71\\~", "\x88\x9F\xB1\x5C\x7E"},
        {"\x81\x60\x81\x5C", u"\uFF5E\u2015", "\x81\x60\x81\x5C"},
        {"\xF0\x40", u"\uE000", "\xF0\x40"},  // user-defined area
        {"a\rb\nc\r\nd", u"a\nb\nc\nd", "a\r\nb\r\nc\r\nd"},
        {"\r\r\n\n", u"\n\n\n", "\r\n\r\n\r\n"},
        {"\n\r", u"\n\n", "\r\n\r\n"},
    };
    for (const Row& r : rows) {
        set_text(r.bytes);
        EXPECT_EQ(shown(), QString::fromStdU16String(r.shows)) << hex_dump(r.bytes);
        EXPECT_EQ(hex_dump(text()), hex_dump(r.reads)) << hex_dump(r.bytes);
    }
}

// Unicode text entering the window by each way a user has: typed keys, an input method's
// commit, the widget's cursor, a paste. It lands between "[" and "]" so that positions matter.
TEST_F(EditTest, TypedAndPastedTextTakesItsShiftJisBytesOrQuestionMarks) {
    struct Row {
        std::u16string input;
        std::string bytes;
        std::u16string shows;
    };
    const Row rows[] = {
        {u"a\U0001F600b", "a?b", u"a?b"},  // emoji
        {u"\uD55C\uAE00", "??", u"??"},    // Hangul
        {u"x\u00E9y", "x?y", u"x?y"},      // not in CP932
        {u"\u4E9C\uFF71", "\x88\x9F\xB1", u"\u4E9C\uFF71"},
        // JIS X 0208 standard forms take the bytes of the CP932 forms, and show as them.
        {u"\u301C", "\x81\x60", u"\uFF5E"},
        {u"\u2016", "\x81\x61", u"\u2225"},
        {u"\u2212", "\x81\x7C", u"\uFF0D"},
        {u"\u00A2\u00A3\u00AC", "\x81\x91\x81\x92\x81\xCA", u"\uFFE0\uFFE1\uFFE2"},
        {u"\u2014\u2015", "\x81\x5C\x81\x5C", u"\u2015\u2015"},
        {u"\u00A5\u203E", "\x5C\x7E", u"\\~"},
        {u"\U0001F600\u301C\U0001F600", "?\x81\x60?", u"?\uFF5E?"},
    };
    enum Way { Keys, InputMethod, Cursor, Paste };
    const char* const names[] = {"keys", "input method", "cursor", "paste"};
    for (Way way : {Keys, InputMethod, Cursor, Paste}) {
        for (const Row& r : rows) {
            const QString input = QString::fromStdU16String(r.input);
            set_text("[]");
            set_caret(1);
            switch (way) {
                case Keys:
                    // One key event per character, as a keyboard layout sends them.
                    for (qsizetype k = 0; k < input.size(); ++k) {
                        const qsizetype n = input[k].isHighSurrogate() ? 2 : 1;
                        QTest::sendKeyEvent(QTest::Click, editor(), Qt::Key_unknown,
                                            input.mid(k, n), Qt::NoModifier);
                        k += n - 1;
                    }
                    break;
                case InputMethod: {
                    QInputMethodEvent commit;
                    commit.setCommitString(input);
                    QApplication::sendEvent(editor(), &commit);
                    break;
                }
                case Cursor: {
                    QTextCursor c = editor()->textCursor();
                    c.insertText(input);
                    editor()->setTextCursor(c);
                    break;
                }
                case Paste:
                    QApplication::clipboard()->setText(input);
                    frame()->RouteCommand(CM_EDITPASTE);
                    break;
            }
            const std::string what = std::string(names[way]) + ": " + input.toStdString();
            EXPECT_EQ(hex_dump(text()), hex_dump("[" + r.bytes + "]")) << what;
            EXPECT_EQ(shown(), "[" + QString::fromStdU16String(r.shows) + "]") << what;
            // The caret stands after the text entered, counted in bytes.
            const std::size_t caret = 1 + r.bytes.size();
            EXPECT_EQ(selection(), std::make_pair(caret, caret)) << what;
            if (way != Cursor) {
                // What the user enters is one edit, replacements included.
                frame()->RouteCommand(CM_EDITUNDO);
                EXPECT_EQ(text(), "[]") << what;
                EXPECT_EQ(shown(), "[]") << what;
            } else {
                // Text put in by a program is fixed afterwards; Undo still gets back to the
                // text before, never stuck on a fix it undoes and that is made again.
                for (int k = 0; k < 4 && shown() != "[]"; ++k) frame()->RouteCommand(CM_EDITUNDO);
                EXPECT_EQ(shown(), "[]") << what;
            }
        }
    }
}

TEST_F(EditTest, PastedLineEndsReadBackAsCrLf) {
    set_text("<>");
    set_caret(1);
    QApplication::clipboard()->setText(QStringLiteral("a\r\nb\rc\nd\u2029e\u2028f"));
    frame()->RouteCommand(CM_EDITPASTE);
    EXPECT_EQ(text(), "<a\r\nb\r\nc\r\nd\r\ne\r\nf>");
    EXPECT_EQ(editor()->document()->blockCount(), 6);
}

// Shift+Enter is a line break like Enter, not a separator the byte view has no room for.
TEST_F(EditTest, ShiftEnterBreaksTheLine) {
    set_text("ab");
    set_caret(1);
    QTest::keyClick(editor(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_EQ(text(), "a\r\n\r\nb");
    EXPECT_EQ(selection(), std::make_pair(std::size_t{5}, std::size_t{5}));
}

// Alt with a character key runs a command or nothing; it never types the character.
TEST_F(EditTest, AltWithACharacterKeyTypesNothing) {
    set_text("ab");
    set_caret(1);
    QTest::keyClick(editor(), Qt::Key_T, Qt::AltModifier | Qt::ShiftModifier);
    QTest::keyClick(editor(), Qt::Key_Q, Qt::AltModifier);
    QTest::keyClick(editor(), Qt::Key_X);
    EXPECT_EQ(text(), "axb");
}

// Offsets past 65535 are exact, in both directions, not cut to 16 bits.
TEST_F(EditTest, SelectionOffsetsPast65535AreExact) {
    set_text(std::string(70000, 'a'));
    set_caret(69000);
    EXPECT_EQ(selection(), std::make_pair(std::size_t{69000}, std::size_t{69000}));
    select(65536, 69999);
    EXPECT_EQ(selection(), std::make_pair(std::size_t{65536}, std::size_t{69999}));
    EXPECT_EQ(editor()->textCursor().selectionStart(), 65536);
    set_caret(100);
    EXPECT_EQ(selection(), std::make_pair(std::size_t{100}, std::size_t{100}));
}

TEST_F(EditTest, GetWindowTextCopiesAtMostSizeMinusOneBytesAndANul) {
    std::string s;
    while (s.size() < 10000)
        s += "\x88\x9F"
             "ab\r\n";
    s.resize(10000);
    set_text(s);
    ASSERT_EQ(text(), s);
    ASSERT_EQ(win()->GetWindowTextLength(), 10000);
    struct Row {
        int size;
        int copied;
    };
    const Row rows[] = {{9999, 9998},  {1, 0},         {2, 1},
                        {10000, 9999}, {10001, 10000}, {10100, 10000}};
    for (const Row& r : rows) {
        std::vector<char> buf(10200, '#');
        EXPECT_EQ(win()->GetWindowText(buf.data(), r.size), r.copied) << r.size;
        const auto n = static_cast<std::size_t>(r.copied);
        EXPECT_EQ(std::string(buf.data(), n), s.substr(0, n)) << r.size;
        EXPECT_EQ(buf[n], '\0') << r.size;
        EXPECT_EQ(buf[n + 1], '#') << "nothing is written past the NUL; size " << r.size;
    }
    char untouched = '#';
    EXPECT_EQ(win()->GetWindowText(&untouched, 0), 0);
    EXPECT_EQ(untouched, '#');
}

TEST_F(EditTest, SetWindowTextIsOneEditThatUndoTakesBack) {
    EXPECT_FALSE(frame()->IsCommandEnabled(CM_EDITUNDO)) << "nothing to undo at start";
    editor()->setFocus();
    QTest::keyClicks(editor(), "typed");
    ASSERT_EQ(text(), "typed");
    const std::string first = "\x88\x9F\x80\r\n\xB1\x81";
    set_text(first);
    set_text("second\rline");
    EXPECT_EQ(text(), "second\r\nline");
    EXPECT_TRUE(frame()->IsCommandEnabled(CM_EDITUNDO));
    frame()->RouteCommand(CM_EDITUNDO);
    EXPECT_EQ(hex_dump(text()), hex_dump(first));
    frame()->RouteCommand(CM_EDITUNDO);
    EXPECT_EQ(text(), "typed");
    // Undo goes on through the typing until nothing is left to undo.
    for (int k = 0; k < 10 && frame()->IsCommandEnabled(CM_EDITUNDO); ++k)
        frame()->RouteCommand(CM_EDITUNDO);
    EXPECT_FALSE(frame()->IsCommandEnabled(CM_EDITUNDO));
    EXPECT_EQ(text(), "");
}

// Bytes: 亜 88 9F (0-2), ｱ B1 (2-3), a (3-4), CR LF (4-6), b (6-7), 漢 8A BF (7-9).
TEST_F(EditTest, SelectionMessagesSpeakInByteOffsets) {
    set_text(
        "\x88\x9F\xB1"
        "a\r\nb\x8A\xBF");
    struct Row {
        std::size_t start, end;          // SetSelection
        std::size_t got_start, got_end;  // GetSelection after it
        std::u16string selected;
    };
    const Row rows[] = {
        {0, 0, 0, 0, u""},
        {0, 2, 0, 2, u"\u4E9C"},
        {2, 3, 2, 3, u"\uFF71"},
        {3, 7, 3, 7, u"a\u2029b"},
        {4, 6, 4, 6, u"\u2029"},
        {7, 3, 3, 7, u"a\u2029b"},  // reversed: the same range
        {0, 9, 0, 9, u"\u4E9C\uFF71a\u2029b\u6F22"},
        {9, 9, 9, 9, u""},
        {1, 1, 2, 2, u""},                                 // inside a character: after it
        {5, 8, 6, 9, u"b\u6F22"},                          // inside the line break and inside 漢
        {0, 0xFFFF, 0, 9, u"\u4E9C\uFF71a\u2029b\u6F22"},  // past the end: the end
    };
    for (const Row& r : rows) {
        select(r.start, r.end);
        EXPECT_EQ(selection(), std::make_pair(r.got_start, r.got_end)) << r.start << "-" << r.end;
        EXPECT_EQ(editor()->textCursor().selectedText(), QString::fromStdU16String(r.selected))
            << r.start << "-" << r.end;
    }
    // The caret, however it was placed, in bytes.
    const std::size_t caret_bytes[] = {0, 2, 3, 4, 6, 7, 9};
    for (int p = 0; p < 7; ++p) {
        set_caret(p);
        EXPECT_EQ(selection(), std::make_pair(caret_bytes[p], caret_bytes[p])) << p;
    }
    set_caret(0);
    QTest::keyClick(editor(), Qt::Key_End);
    EXPECT_EQ(selection(), std::make_pair(std::size_t{4}, std::size_t{4}));
    QTest::keyClick(editor(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(selection(), std::make_pair(std::size_t{4}, std::size_t{9}));
}

TEST_F(EditTest, LineFromCharCountsALineAfterEachCrLf) {
    struct Row {
        std::string text;
        std::vector<long> lines;  // for each offset 0 to the length
    };
    const Row rows[] = {
        // 亜 CR LF ｱ b CR LF CR LF c
        {"\x88\x9F\r\n\xB1"
         "b\r\n\r\nc",
         {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3}},
        // lone CR and lone LF read back as CR LF: a CR LF b CR LF c
        {"a\rb\nc", {0, 0, 0, 1, 1, 1, 2, 2}},
        // a lead byte before a line end, a line end at the start and at the end
        {"\r\n\x88\r\n", {0, 0, 1, 1, 1, 2}},
        {"", {0}},
    };
    for (const Row& r : rows) {
        set_text(r.text);
        for (std::size_t k = 0; k < r.lines.size(); ++k)
            EXPECT_EQ(line_of(k), r.lines[k]) << hex_dump(r.text) << "offset " << k;
        EXPECT_EQ(line_of(5000), r.lines.back()) << hex_dump(r.text) << "past the end";
    }
}

TEST_F(EditTest, SetFontGivesTheControlItsFont) {
    QFont font(QStringLiteral("Monospace"), 17);
    win()->SetFont(font);
    EXPECT_EQ(editor()->font().pointSize(), 17);
}

// Bytes: 前 91 4F (0-2), CR LF (2-4), a (4-5), b (5-6), 80 (6-7), c (7-8).
TEST_F(EditTest, CutCopyDeletePasteAndClearAll) {
    const std::string s =
        "\x91\x4F\r\nab\x80"
        "c";
    set_text(s);

    // Cut copies the selection to the clipboard, then deletes it; the desktop gets LF.
    select(0, 5);
    frame()->RouteCommand(CM_EDITCUT);
    EXPECT_EQ(hex_dump(text()), hex_dump("b\x80"
                                         "c"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral(u"\u524D\na"));
    EXPECT_EQ(clipboard_bytes(), "\x91\x4F\r\na");
    frame()->RouteCommand(CM_EDITUNDO);
    EXPECT_EQ(text(), s);

    // Copy leaves the text; a byte that is no character comes back from the clipboard.
    select(4, 8);
    frame()->RouteCommand(CM_EDITCOPY);
    EXPECT_EQ(text(), s);
    EXPECT_EQ(hex_dump(clipboard_bytes()), hex_dump("ab\x80"
                                                    "c"));

    // Delete deletes without touching the clipboard.
    set_clipboard_bytes("kept");
    select(2, 6);
    frame()->RouteCommand(CM_EDITDELETE);
    EXPECT_EQ(hex_dump(text()), hex_dump("\x91\x4F\x80"
                                         "c"));
    EXPECT_EQ(clipboard_bytes(), "kept");

    // Paste replaces the selection with the clipboard's text, line breaks as CR LF.
    set_text(s);
    set_clipboard_bytes("x\ny\rz");
    select(2, 6);
    frame()->RouteCommand(CM_EDITPASTE);
    EXPECT_EQ(hex_dump(text()), hex_dump("\x91\x4Fx\r\ny\r\nz\x80"
                                         "c"));
    EXPECT_EQ(selection(), std::make_pair(std::size_t{9}, std::size_t{9}));

    // Clear All empties the window as one edit.
    frame()->RouteCommand(CM_EDITCLEAR);
    EXPECT_EQ(text(), "");
    frame()->RouteCommand(CM_EDITUNDO);
    EXPECT_EQ(hex_dump(text()), hex_dump("\x91\x4Fx\r\ny\r\nz\x80"
                                         "c"));
}

TEST_F(EditTest, EditCommandsAreEnabledByTheStateTheyNeed) {
    struct State {
        const char* name;
        std::function<void()> setup;
        bool undo, cut_copy_delete, paste, clear;
    };
    const State states[] = {
        {"fresh, empty clipboard", [] {}, false, false, false, false},
        {"text, caret only", [this] { set_text("abc"); }, true, false, false, true},
        {"text selected",
         [this] {
             set_text("abc");
             select(1, 2);
         },
         true, true, false, true},
        {"text on the clipboard", [] { QApplication::clipboard()->setText(QStringLiteral("x")); },
         false, false, true, false},
        {"an image, no text, on the clipboard",
         [] {
             auto* m = new QMimeData;
             m->setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
             QApplication::clipboard()->setMimeData(m);
         },
         false, false, false, false},
        {"text cleared again",
         [this] {
             set_text("abc");
             frame()->RouteCommand(CM_EDITCLEAR);
         },
         true, false, false, false},
        {"everything undone",
         [this] {
             set_text("abc");
             frame()->RouteCommand(CM_EDITUNDO);
         },
         false, false, false, false},
    };
    for (const State& s : states) {
        // A fresh window for each state.
        TearDown();
        SetUp();
        s.setup();
        EXPECT_EQ(frame()->IsCommandEnabled(CM_EDITUNDO), s.undo) << s.name;
        for (int id : {CM_EDITCUT, CM_EDITCOPY, CM_EDITDELETE})
            EXPECT_EQ(frame()->IsCommandEnabled(id), s.cut_copy_delete) << s.name << " " << id;
        EXPECT_EQ(frame()->IsCommandEnabled(CM_EDITPASTE), s.paste) << s.name;
        EXPECT_EQ(frame()->IsCommandEnabled(CM_EDITCLEAR), s.clear) << s.name;
        // No dialog open and nothing searched yet.
        EXPECT_TRUE(frame()->IsCommandEnabled(CM_EDITFIND)) << s.name;
        EXPECT_TRUE(frame()->IsCommandEnabled(CM_EDITREPLACE)) << s.name;
        EXPECT_FALSE(frame()->IsCommandEnabled(CM_EDITFINDNEXT)) << s.name;
    }
}

}  // namespace
}  // namespace mavelo::test
