// Find and replace through the real window: the modeless dialogs, find-next in both
// directions with case and whole-word matching, the message when nothing is found, replace
// and replace all, and the enabling of the Search commands.
#include <QCheckBox>
#include <QDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <vector>

#include "platform/edit.h"
#include "platform/find.h"
#include "platform/text.h"
#include "window_fixture.h"

namespace mavelo::test {
namespace {

using platform::CM_EDITFIND;
using platform::CM_EDITFINDNEXT;
using platform::CM_EDITREPLACE;
using platform::CM_EDITUNDO;
using Range = std::pair<unsigned, unsigned>;

class FindTest : public StartedWindowTest {
  protected:
    // Runs the Find or Replace command and returns the dialog it opened.
    QDialog* open(int command) {
        frame()->RouteCommand(command);
        QApplication::processEvents();
        return win()->FindReplace().dialog();
    }
    // Closes the dialog with its Cancel button.
    void cancel(QDialog* d) {
        click(d, "cancel");
        QApplication::processEvents();
    }

    template <class T>
    static T* part(QDialog* d, const char* name) {
        T* w = d ? d->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(w, nullptr) << "the dialog has no " << name;
        return w;
    }
    static void click(QDialog* d, const char* name) {
        if (auto* b = part<QPushButton>(d, name)) b->click();
    }
    // Fills the dialog's fields as a user would set them.
    static void fill(QDialog* d, const QString& what, bool match_case, bool whole_word,
                     bool down = true, const QString& with = {}) {
        if (auto* f = part<QLineEdit>(d, "findWhat")) f->setText(what);
        if (auto* c = part<QCheckBox>(d, "matchCase")) c->setChecked(match_case);
        if (auto* c = part<QCheckBox>(d, "wholeWord")) c->setChecked(whole_word);
        if (d->objectName() == QLatin1String("findDialog")) {
            if (auto* r = part<QRadioButton>(d, down ? "down" : "up")) r->setChecked(true);
        } else if (auto* r = part<QLineEdit>(d, "replaceWith")) {
            r->setText(with);
        }
    }

    void select(unsigned start, unsigned end) { win()->SetSelection(start, end); }
    Range selection() const {
        const auto [start, end] = win()->GetSelection();
        return {static_cast<unsigned>(start), static_cast<unsigned>(end)};
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const Shown& s : dialogs.shown) {
            EXPECT_EQ(s.kind, Shown::Message);
            out.push_back(s.text);
        }
        return out;
    }
};

// Bytes of the texts searched:
//   "Cat cat concat CAT" CR LF "cat."       one byte a character, CR LF at 18-20
//   漢字かな漢字 CR LF ｶﾅ漢字                 漢字 at 0-4 and 8-12, CR LF at 12-14, ｶﾅ at 14-16
const std::string kLatin = "Cat cat concat CAT\r\ncat.";
const std::string kKanji =
    "\x8A\xBF\x8E\x9A\x82\xA9\x82\xC8\x8A\xBF\x8E\x9A\r\n\xB6\xC5\x8A\xBF\x8E\x9A";

struct FindRow {
    const char* name;
    std::string text;
    std::u16string what;
    bool match_case, whole_word, down;
    unsigned caret;
    std::vector<Range> hits;  // in the order found, in bytes
};

const FindRow kFindRows[] = {
    {"down, any case",
     kLatin,
     u"cat",
     false,
     false,
     true,
     0,
     {{0, 3}, {4, 7}, {11, 14}, {15, 18}, {20, 23}}},
    {"down, match case", kLatin, u"cat", true, false, true, 0, {{4, 7}, {11, 14}, {20, 23}}},
    {"down, whole word",
     kLatin,
     u"cat",
     false,
     true,
     true,
     0,
     {{0, 3}, {4, 7}, {15, 18}, {20, 23}}},
    {"down, case and whole word", kLatin, u"cat", true, true, true, 0, {{4, 7}, {20, 23}}},
    {"down from inside a word",
     kLatin,
     u"cat",
     false,
     false,
     true,
     5,
     {{11, 14}, {15, 18}, {20, 23}}},
    {"up from the end",
     kLatin,
     u"cat",
     false,
     false,
     false,
     24,
     {{20, 23}, {15, 18}, {11, 14}, {4, 7}, {0, 3}}},
    {"up, case and whole word", kLatin, u"CAT", true, true, false, 24, {{15, 18}}},
    {"up across a line end", kLatin, u"AT", true, false, false, 22, {{16, 18}}},
    {"kanji down", kKanji, u"\u6F22\u5B57", false, false, true, 0, {{0, 4}, {8, 12}, {16, 20}}},
    {"kanji up", kKanji, u"\u6F22\u5B57", false, false, false, 20, {{16, 20}, {8, 12}, {0, 4}}},
    {"half-width katakana", kKanji, u"\uFF76\uFF85", false, false, true, 0, {{14, 16}}},
    {"across characters", kKanji, u"\u306A\u6F22", false, false, true, 0, {{6, 10}}},
    // A standard form typed into the field finds the character of its bytes (81 60).
    {"wave dash",
     "a\x81\x60"
     "b",
     u"\u301C",
     false,
     false,
     true,
     0,
     {{1, 3}}},
};

// The dialog's Find Next finds the first hit; after the dialog is closed, find-next goes on
// with its search until nothing is left, which a message says and the selection stays.
// The labels' mnemonics work, so no ampersand shows: each label's Alt key moves the focus to
// its field.
TEST_F(FindTest, LabelMnemonicsMoveTheFocusToTheirFields) {
    const struct {
        int command;
        const char* label;
        Qt::Key key;
        const char* field;
    } rows[] = {{CM_EDITFIND, "Fi&nd what:", Qt::Key_N, "findWhat"},
                {CM_EDITREPLACE, "Fi&nd what:", Qt::Key_N, "findWhat"},
                {CM_EDITREPLACE, "Re&place with:", Qt::Key_P, "replaceWith"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        QDialog* d = open(r.command);
        ASSERT_NE(d, nullptr);
        d->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        QLabel* label = nullptr;
        for (QLabel* l : d->findChildren<QLabel*>())
            if (l->text() == QLatin1String(r.label)) label = l;
        ASSERT_NE(label, nullptr);
        auto* field = part<QLineEdit>(d, r.field);
        EXPECT_EQ(label->buddy(), field);
        part<QPushButton>(d, "cancel")->setFocus();
        QTest::keyClick(d, r.key, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), field);
        cancel(d);
    }
}

TEST_F(FindTest, FindNextSelectsEachOccurrenceInTurn) {
    for (const FindRow& r : kFindRows) {
        SCOPED_TRACE(r.name);
        dialogs.shown.clear();
        set_text(r.text);
        select(r.caret, r.caret);
        QDialog* d = open(CM_EDITFIND);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->objectName(), QStringLiteral("findDialog"));
        const QString what = QString::fromStdU16String(r.what);
        fill(d, what, r.match_case, r.whole_word, r.down);
        click(d, "findNext");
        ASSERT_EQ(selection(), r.hits[0]);
        if (r.hits.size() > 1) {
            click(d, "findNext");
            ASSERT_EQ(selection(), r.hits[1]);
        }
        cancel(d);
        EXPECT_EQ(win()->FindReplace().dialog(), nullptr);
        for (std::size_t k = 2; k < r.hits.size(); ++k) {
            frame()->RouteCommand(CM_EDITFINDNEXT);
            ASSERT_EQ(selection(), r.hits[k]) << "hit " << k;
        }
        EXPECT_TRUE(dialogs.shown.empty());
        frame()->RouteCommand(CM_EDITFINDNEXT);
        EXPECT_EQ(selection(), r.hits.back()) << "nothing found moves nothing";
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].kind, Shown::Message);
        EXPECT_EQ(dialogs.shown[0].text, "Cannot find \"" + platform::to_bytes(what) + "\".");
        EXPECT_EQ(r.text, text()) << "searching changes no text";
    }
}

TEST_F(FindTest, NotFoundNamesTheSearchTextInShiftJis) {
    set_text("abc\r\ndef");
    select(1, 2);
    QDialog* d = open(CM_EDITFIND);
    fill(d, QStringLiteral(u"\u7121\u3044"), false, false);  // 無い: 96 B3 82 A2
    click(d, "findNext");
    EXPECT_EQ(messages(), std::vector<std::string>{"Cannot find \"\x96\xB3\x82\xA2\"."});
    EXPECT_EQ(selection(), Range(1, 2));
    // Upward from the start there is nothing either.
    dialogs.shown.clear();
    fill(d, QStringLiteral("abc"), false, false, false);
    select(0, 0);
    click(d, "findNext");
    EXPECT_EQ(messages(), std::vector<std::string>{"Cannot find \"abc\"."});
}

// Wave dash typed into the window by an input method (U+301C) and searched for in either form.
TEST_F(FindTest, TypedStandardFormIsFoundByEitherForm) {
    set_text("ab");
    select(1, 1);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral(u"\u301C"));
    QApplication::sendEvent(win()->Editor(), &commit);
    ASSERT_EQ(text(),
              "a\x81\x60"
              "b");
    QDialog* d = open(CM_EDITFIND);
    for (const char16_t* what : {u"\u301C", u"\uFF5E"}) {
        select(0, 0);
        fill(d, QString::fromStdU16String(what), false, false);
        click(d, "findNext");
        EXPECT_EQ(selection(), Range(1, 3)) << QString::fromStdU16String(what).toStdString();
    }
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(FindTest, SearchCommandsAreEnabledByTheDialogsAndTheSearchText) {
    set_text("abcabc");
    auto enabled = [this](int id) { return frame()->IsCommandEnabled(id); };
    EXPECT_TRUE(enabled(CM_EDITFIND));
    EXPECT_TRUE(enabled(CM_EDITREPLACE));
    EXPECT_FALSE(enabled(CM_EDITFINDNEXT));
    // Find-next without a search text does nothing and says nothing.
    select(1, 1);
    frame()->RouteCommand(CM_EDITFINDNEXT);
    EXPECT_EQ(selection(), Range(1, 1));
    EXPECT_TRUE(dialogs.shown.empty());

    QDialog* d = open(CM_EDITFIND);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(d->isModal());
    EXPECT_FALSE(enabled(CM_EDITFIND));
    EXPECT_FALSE(enabled(CM_EDITREPLACE));
    // The other command while a dialog is open opens no second one.
    EXPECT_EQ(open(CM_EDITREPLACE), d);
    // Find Next waits for a search text; typing one is not yet a search.
    auto* find_next = part<QPushButton>(d, "findNext");
    ASSERT_NE(find_next, nullptr);
    EXPECT_FALSE(find_next->isEnabled());
    QTest::keyClicks(part<QLineEdit>(d, "findWhat"), "bc");
    EXPECT_TRUE(find_next->isEnabled());
    EXPECT_FALSE(enabled(CM_EDITFINDNEXT));
    part<QCheckBox>(d, "matchCase")->setChecked(true);
    find_next->click();
    EXPECT_EQ(selection(), Range(1, 3));
    EXPECT_TRUE(enabled(CM_EDITFINDNEXT));

    cancel(d);
    EXPECT_TRUE(enabled(CM_EDITFIND));
    EXPECT_TRUE(enabled(CM_EDITREPLACE));
    EXPECT_TRUE(enabled(CM_EDITFINDNEXT));

    // The replace dialog opens on the last search; closing it by its window also re-enables.
    QDialog* r = open(CM_EDITREPLACE);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->objectName(), QStringLiteral("replaceDialog"));
    EXPECT_EQ(part<QLineEdit>(r, "findWhat")->text(), QStringLiteral("bc"));
    EXPECT_TRUE(part<QCheckBox>(r, "matchCase")->isChecked());
    EXPECT_FALSE(enabled(CM_EDITFIND));
    r->close();
    QApplication::processEvents();
    EXPECT_TRUE(enabled(CM_EDITFIND));
    EXPECT_TRUE(enabled(CM_EDITREPLACE));
}

// Both dialogs open on the last search text, selected: a paste or a typed text takes its place
// instead of being added to it (会議 is the search, then pasted or typed again).
TEST_F(FindTest, DialogsOpenWithTheLastSearchTextSelected) {
    const QString kaigi = QStringLiteral(u"\u4F1A\u8B70");
    set_text("\x89\xEF\x8B\x63 abc");
    QDialog* first = open(CM_EDITFIND);
    fill(first, kaigi, false, false);
    click(first, "findNext");
    cancel(first);
    for (int command : {CM_EDITFIND, CM_EDITREPLACE}) {
        SCOPED_TRACE(command);
        for (bool paste : {true, false}) {
            QDialog* d = open(command);
            ASSERT_NE(d, nullptr);
            auto* field = part<QLineEdit>(d, "findWhat");
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->text(), kaigi);
            EXPECT_EQ(field->selectedText(), kaigi);
            if (paste) {
                QApplication::clipboard()->setText(kaigi);
                field->paste();
                EXPECT_EQ(field->text(), kaigi) << "the paste replaced the selected text";
            } else {
                QTest::keyClicks(field, "abc");
                EXPECT_EQ(field->text(), QStringLiteral("abc"));
                field->setText(kaigi);
            }
            click(d, "findNext");
            cancel(d);
        }
    }
}

// 壱 is 88 EB. Replace takes the selection only when it is an occurrence, then finds the next.
TEST_F(FindTest, ReplaceReplacesTheCurrentOccurrenceAndMovesOn) {
    set_text("one two one two ONE");
    QDialog* d = open(CM_EDITREPLACE);
    fill(d, QStringLiteral("one"), false, false, true, QStringLiteral(u"\u58F1"));
    select(1, 2);  // not an occurrence: only found
    click(d, "replace");
    EXPECT_EQ(text(), "one two one two ONE");
    EXPECT_EQ(selection(), Range(8, 11));
    click(d, "replace");
    EXPECT_EQ(text(), "one two \x88\xEB two ONE");
    EXPECT_EQ(selection(), Range(15, 18));
    click(d, "replace");
    EXPECT_EQ(text(), "one two \x88\xEB two \x88\xEB");
    EXPECT_EQ(messages(), std::vector<std::string>{"Cannot find \"one\"."});
    // Each replacement is one edit.
    frame()->RouteCommand(CM_EDITUNDO);
    EXPECT_EQ(text(), "one two \x88\xEB two ONE");
    // With Match case the selection "ONE" is no occurrence of "one".
    fill(d, QStringLiteral("one"), true, false, true, QStringLiteral("1"));
    select(15, 18);
    click(d, "replace");
    EXPECT_EQ(text(), "one two \x88\xEB two ONE");
}

TEST_F(FindTest, ReplaceAllReplacesEveryOccurrenceAsOneEdit) {
    struct Row {
        std::string text;
        std::u16string what, with;
        bool match_case, whole_word;
        std::string after;
    };
    const Row rows[] = {
        {"a A aa", u"a", u"aa", false, false, "aa aa aaaa"},
        {"a A aa", u"a", u"aa", true, false, "aa A aaaa"},
        {"a A aa", u"a", u"aa", false, true, "aa aa aa"},
        {"aaa", u"aa", u"b", false, false, "ba"},
        {"abcabc", u"b", u"", false, false, "acac"},
        {"ab\r\nab", u"b", u"c", false, false, "ac\r\nac"},
        // 亜 88 9F, い 82 A2, ｱ B1
        {"\x88\x9F\x82\xA2\x88\x9F\r\n\x88\x9F", u"\u4E9C", u"\uFF71", false, false,
         "\xB1\x82\xA2\xB1\r\n\xB1"},
        // What CP932 cannot carry becomes '?', a standard form its CP932 bytes (81 7C).
        {"x.x", u"x", u"\U0001F600", false, false, "?.?"},
        {"a\x81\x60"
         "b",
         u"\u301C", u"\u2212", false, false,
         "a\x81\x7C"
         "b"},
    };
    QDialog* d = open(CM_EDITREPLACE);
    ASSERT_NE(d, nullptr);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text + " / " + QString::fromStdU16String(r.what).toStdString());
        set_text(r.text);
        select(static_cast<unsigned>(r.text.size()), static_cast<unsigned>(r.text.size()));
        fill(d, QString::fromStdU16String(r.what), r.match_case, r.whole_word, true,
             QString::fromStdU16String(r.with));
        click(d, "replaceAll");
        EXPECT_EQ(text(), r.after);
        EXPECT_TRUE(dialogs.shown.empty());
        frame()->RouteCommand(CM_EDITUNDO);
        EXPECT_EQ(text(), r.text) << "one Undo takes all the replacements back";
    }
    set_text("abc");
    fill(d, QStringLiteral("z"), false, false, true, QStringLiteral("y"));
    click(d, "replaceAll");
    EXPECT_EQ(text(), "abc");
    EXPECT_EQ(messages(), std::vector<std::string>{"Cannot find \"z\"."});
    frame()->RouteCommand(CM_EDITUNDO);
    EXPECT_EQ(text(), std::end(rows)[-1].text) << "nothing replaced leaves no edit to undo";
}

}  // namespace
}  // namespace mavelo::test
