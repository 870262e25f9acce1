// The accelerators through the real window: key events sent to the editor of an active frame
// reach their commands, keys close to them do not, and no key is taken while a popup or a
// modal dialog is open. The suite runs offscreen and under X11, whose key tables differ.
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "platform/find.h"
#include "window_fixture.h"

namespace mavelo::test {
namespace {

const std::string kJis = "\x1b$B0!\x1b(BA";  // one kanji and 'A'
const std::string kSjis =
    "\x88\x9f"
    "A";

class KeysTest : public StartedWindowTest {
  protected:
    void SetUp() override {
        StartedWindowTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(FocusEditor());
    }

    QWidget* editor() const { return win()->Editor(); }
    // Makes the frame the active window, with the keys going to the editor.
    void FocusEditor() {
        frame()->Frame()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame()->Frame()));
        editor()->setFocus();
    }

    void select(int start, int end) {
        win()->SetSelection(static_cast<std::size_t>(start), static_cast<std::size_t>(end));
    }
    std::pair<int, int> selection() const {
        const auto [start, end] = win()->GetSelection();
        return {static_cast<int>(start), static_cast<int>(end)};
    }
    // Presses and releases the key; typed, when given, is the event's text in place of the one
    // QTest makes up (the small letter even with Shift, where X11 gives what the layout types).
    void press(Qt::Key key, Qt::KeyboardModifiers mods, const char* typed = nullptr) {
        if (typed)
            QTest::sendKeyEvent(QTest::Click, editor(), key, QString::fromLatin1(typed), mods);
        else
            QTest::keyClick(editor(), key, mods);
        QApplication::processEvents();
    }
};

// One key and the state it meets; what the window, the clipboard and the selection hold after.
struct KeyRow {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    std::string before_text;
    int sel_start, sel_end;  // byte offsets, set after the text
    std::string before_clipboard;
    const char* find;  // search text for find-next, or null
    std::string after_text;
    std::string after_clipboard;
    int after_start = -1, after_end = -1;  // checked when not -1
    const char* typed = nullptr;           // the event's text, when not QTest's own
};

void PrintTo(const KeyRow& r, std::ostream* os) {
    *os << r.name;
}

class KeysAccelerator : public KeysTest, public ::testing::WithParamInterface<KeyRow> {
  protected:
    void Run() {
        const KeyRow& r = GetParam();
        set_text(r.before_text);
        // For Undo, a second replacement of the text, which the key must take back.
        if (r.key == Qt::Key_Backspace) set_text("replaced");
        select(r.sel_start, r.sel_end);
        set_clipboard_bytes(r.before_clipboard);
        if (r.find) win()->FindReplace().query().find = QString::fromLatin1(r.find);
        press(r.key, r.mods, r.typed);
    }
};

TEST_P(KeysAccelerator, RunsItsCommandAndOpensNoMenu) {
    const KeyRow& r = GetParam();
    Run();
    EXPECT_EQ(text(), r.after_text);
    EXPECT_EQ(clipboard_bytes(), r.after_clipboard);
    if (r.after_start >= 0) {
        EXPECT_EQ(selection(), std::make_pair(r.after_start, r.after_end));
    }
    // A key that matches a menu mnemonic (Alt+T, Alt+O, Alt+W) runs its command, not the menu.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    for (QMenu* popup : frame()->Popups()) EXPECT_FALSE(popup->isVisible());
    for (const Shown& s : dialogs.shown)
        EXPECT_EQ(s.caption, "ESC Detection Report") << "unexpected box: " << s.text;
}

const Qt::KeyboardModifiers kNone = Qt::NoModifier;
const Qt::KeyboardModifiers kAlt = Qt::AltModifier;
const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kShift = Qt::ShiftModifier;

const KeyRow kAccelerators[] = {
    // Translate clipboard: the decoded clipboard replaces the window's text.
    {"AltT", Qt::Key_T, kAlt, "old", 1, 1, kJis, nullptr, kSjis, kJis},
    // With Caps Lock on, X11 gives Alt+T the text "T"; the key and Shift decide, not the text.
    {"AltTCapsLock", Qt::Key_T, kAlt, "old", 1, 1, kJis, nullptr, kSjis, kJis, -1, -1, "T"},
    // Translate on clipboard: the clipboard is replaced, the window keeps its text.
    {"AltO", Qt::Key_O, kAlt, "old", 1, 1, kJis, nullptr, "old", kSjis},
    // Translate window.
    {"AltW", Qt::Key_W, kAlt, kJis, 0, 0, "clip", nullptr, kSjis, "clip"},
    // Quote and unquote the caret's line only.
    {"AltBracketLeft", Qt::Key_BracketLeft, kAlt, "ab\r\ncd\r\nef", 5, 5, "clip", nullptr,
     "ab\r\n> cd\r\nef", "clip"},
    {"AltBracketRight", Qt::Key_BracketRight, kAlt, "> ab\r\n> cd\r\n> ef", 8, 8, "clip", nullptr,
     "> ab\r\ncd\r\n> ef", "clip"},
    // Select all, from a caret in the middle.
    {"CtrlA", Qt::Key_A, kCtrl, "abc\r\nde", 2, 2, "clip", nullptr, "abc\r\nde", "clip", 0, 7},
    // Cut: the selection goes to the clipboard and leaves the text.
    {"ShiftDelete", Qt::Key_Delete, kShift, "abcdef", 1, 4, "clip", nullptr, "aef", "bcd", 1, 1},
    {"CtrlInsert", Qt::Key_Insert, kCtrl, "abcdef", 1, 4, "clip", nullptr, "abcdef", "bcd", 1, 4},
    // Paste replaces the selection.
    {"ShiftInsert", Qt::Key_Insert, kShift, "abcdef", 1, 4, "XY", nullptr, "aXYef", "XY", 3, 3},
    // Clear all, not the editor's delete-to-end-of-word.
    {"CtrlDelete", Qt::Key_Delete, kCtrl, "abc def\r\ngh", 0, 0, "clip", nullptr, "", "clip"},
    // Undo takes back the last replacement of the text ("first" by "replaced").
    {"AltBackspace", Qt::Key_Backspace, kAlt, "first", 0, 0, "clip", nullptr, "first", "clip"},
    // Find next searches from the caret.
    {"F3", Qt::Key_F3, kNone, "abcabc", 2, 2, "clip", "bc", "abcabc", "clip", 4, 6},
};

INSTANTIATE_TEST_SUITE_P(Keys, KeysAccelerator, ::testing::ValuesIn(kAccelerators),
                         [](const auto& row) { return std::string(row.param.name); });

// Keys near an accelerator that must not run it. The clipboard holds JIS throughout; the
// editor may type the key's letter, but no command runs.
struct NearRow {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    std::string before_text;
    int caret;
    const char* find;             // search text for find-next, or null
    const char* typed = nullptr;  // the event's text, when not QTest's own
};

void PrintTo(const NearRow& r, std::ostream* os) {
    *os << r.name;
}

class KeysNearAccelerator : public KeysTest, public ::testing::WithParamInterface<NearRow> {};

TEST_P(KeysNearAccelerator, RunsNoCommand) {
    const NearRow& r = GetParam();
    set_text(r.before_text);
    select(r.caret, r.caret);
    set_clipboard_bytes(kJis);
    if (r.find) win()->FindReplace().query().find = QString::fromLatin1(r.find);
    press(r.key, r.mods, r.typed);
    EXPECT_EQ(text().find(kSjis.substr(0, 2)), std::string::npos) << "translated: " << text();
    EXPECT_EQ(clipboard_bytes(), kJis);
    EXPECT_FALSE(selection().second > selection().first) << "found or selected";
    EXPECT_TRUE(dialogs.shown.empty());
}

const NearRow kNearAccelerators[] = {
    // Alt+Shift+T types 'T', not the accelerator's 't': as X11 gives it, and as QTest does.
    {"AltShiftT", Qt::Key_T, kAlt | kShift, "old", 1, nullptr, "T"},
    {"AltShiftTSmallText", Qt::Key_T, kAlt | kShift, "old", 1, nullptr},
    {"AltShiftO", Qt::Key_O, kAlt | kShift, "old", 1, nullptr},
    {"AltShiftW", Qt::Key_W, kAlt | kShift, kJis, 0, nullptr},
    // Ctrl+Alt+T types the control character 0x14.
    {"CtrlAltT", Qt::Key_T, kCtrl | kAlt, "old", 1, nullptr},
    // Without Alt, 't' is a letter like any other.
    {"PlainT", Qt::Key_T, kNone, "old", 1, nullptr},
    // A virtual-key accelerator wants its modifiers exactly.
    {"ShiftF3", Qt::Key_F3, kShift, "abcabc", 2, "bc"},
    {"CtrlF3", Qt::Key_F3, kCtrl, "abcabc", 2, "bc"},
};

INSTANTIATE_TEST_SUITE_P(Keys, KeysNearAccelerator, ::testing::ValuesIn(kNearAccelerators),
                         [](const auto& row) { return std::string(row.param.name); });

// The usual Ctrl keys beside the accelerators: each runs its menu command, through the same
// path, so a greyed command does not run from its key either.
TEST_F(KeysTest, UsualCtrlKeysRunTheirMenuCommands) {
    using platform::IDCANCEL;
    dialogs.Answer(IDCANCEL);
    press(Qt::Key_O, kCtrl);
    // Ctrl+S saves; a text from no file goes to Save to a file, which is Ctrl+Shift+S.
    dialogs.Answer(IDCANCEL);
    press(Qt::Key_S, kCtrl);
    dialogs.Answer(IDCANCEL);
    press(Qt::Key_S, kCtrl | Qt::ShiftModifier);
    ASSERT_EQ(dialogs.shown.size(), 3u);
    EXPECT_EQ(dialogs.shown[0].kind, Shown::Open);
    EXPECT_EQ(dialogs.shown[1].kind, Shown::Save);
    EXPECT_EQ(dialogs.shown[2].kind, Shown::Save);

    press(Qt::Key_F, kCtrl);
    ASSERT_NE(win()->FindReplace().dialog(), nullptr);
    EXPECT_EQ(win()->FindReplace().dialog()->objectName(), QStringLiteral("findDialog"));
    // While the find dialog is open Find and Replace are greyed: Ctrl+H opens nothing.
    ASSERT_NO_FATAL_FAILURE(FocusEditor());
    press(Qt::Key_H, kCtrl);
    EXPECT_EQ(win()->FindReplace().dialog()->objectName(), QStringLiteral("findDialog"));
    win()->FindReplace().dialog()->close();
    QApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(FocusEditor());
    press(Qt::Key_H, kCtrl);
    ASSERT_NE(win()->FindReplace().dialog(), nullptr);
    EXPECT_EQ(win()->FindReplace().dialog()->objectName(), QStringLiteral("replaceDialog"));
    win()->FindReplace().dialog()->close();
    QApplication::processEvents();

    // Ctrl+Q: Exit; the editor's text is unchanged, so the window simply closes.
    ASSERT_NO_FATAL_FAILURE(FocusEditor());
    press(Qt::Key_Q, kCtrl);
    EXPECT_FALSE(frame()->Frame()->isVisible());
    EXPECT_TRUE(dialogs.AllAnswered());
}

// What keeps the frame's accelerators from the keys while it is open.
struct BlockerRow {
    const char* name;
    bool popup;  // else a modal dialog
};

void PrintTo(const BlockerRow& r, std::ostream* os) {
    *os << r.name;
}

class KeysBlocked : public KeysTest, public ::testing::WithParamInterface<BlockerRow> {};

TEST_P(KeysBlocked, NoAcceleratorRunsWhileItIsOpen) {
    QDialog dialog(frame()->Frame());
    auto* field = new QLineEdit(&dialog);
    QMenu* popup = frame()->Popups()[4];  // Quote: no item of its own reacts to Alt+T
    if (GetParam().popup) {
        popup->popup(frame()->Frame()->mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    } else {
        dialog.setModal(true);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
        field->setFocus();
    }
    set_text("old");
    set_clipboard_bytes(kJis);
    // Sent to the editor itself, as if nothing held the keyboard; the editor may type the
    // letters, but neither the window nor the clipboard gets a translation.
    press(Qt::Key_T, kAlt);
    press(Qt::Key_O, kAlt);
    // Typed into the dialog's own field, the keys stay the field's.
    if (!GetParam().popup) {
        QTest::keyClick(field, Qt::Key_T, kAlt);
        QTest::keyClick(field, Qt::Key_O, kAlt);
    }
    EXPECT_EQ(text().find(kSjis.substr(0, 2)), std::string::npos) << text();
    EXPECT_EQ(clipboard_bytes(), kJis);

    // Once it is closed, the same key runs its command.
    if (GetParam().popup) {
        popup->close();
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    } else {
        dialog.close();
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }));
    }
    ASSERT_NO_FATAL_FAILURE(FocusEditor());
    press(Qt::Key_T, kAlt);
    EXPECT_EQ(text(), kSjis);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeysBlocked,
                         ::testing::Values(BlockerRow{"Popup", true},
                                           BlockerRow{"ModalDialog", false}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace mavelo::test
