// The real dialogs behind the seam, driven as a user would: what they show and what they give.
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <QElapsedTimer>
#include <QPointer>

#include <functional>
#include <memory>

#include "platform/dialogs.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "platform/winapi.h"
#include "window_fixture.h"

namespace mavelo::test {
namespace {

using namespace platform;

// Runs act on the modal dialog as soon as it is shown, and again while it stays open (a file
// dialog may still be reading its folder when first asked to accept). A dialog still open
// after ten seconds is closed and the test fails, so that it can never hang.
void when_shown(std::function<void(QWidget*)> act) {
    // The application owns the timer, so it outlives this call, which returns before any dialog
    // exists. The caller arms it first and then makes the blocking call (MessageBox, ChoiceBox,
    // Execute); the timer fires inside the event loop that the dialog runs.
    auto* timer = new QTimer(QCoreApplication::instance());
    // The lambda is not mutable, so what changes between ticks sits behind shared pointers. The
    // QPointer turns null when its widget is deleted, so a later dialog that happens to get the
    // same address is not taken for the one already acted on.
    auto dialog = std::make_shared<QPointer<QWidget>>();
    auto acted = std::make_shared<bool>(false);
    auto started = std::make_shared<QElapsedTimer>();
    // The ten seconds count from this call, not from the moment the dialog appears, so the wait
    // for the dialog and the time it stays open share one limit.
    started->start();
    QObject::connect(timer, &QTimer::timeout, [timer, act, dialog, acted, started] {
        QWidget* w = QApplication::activeModalWidget();
        // Done once the dialog acted on has closed; a later dialog is another call's.
        if (*acted && w != dialog->data()) {
            // This runs inside the timer's own timeout signal, so the timer is stopped at once but
            // deleted only later, when control is back in the event loop.
            timer->stop();
            timer->deleteLater();
            return;
        }
        // Tested before the null check below, so that a dialog that never appears is reported as
        // well as one that stays open.
        if (started->elapsed() > 10000) {
            ADD_FAILURE() << (w ? "the dialog did not close" : "no dialog was shown");
            if (w) w->close();
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (!w) return;
        *dialog = w;
        *acted = true;
        // act may run again on each 20 ms tick while the dialog is up, so it has to bear
        // repetition. A failed ASSERT inside it leaves only act, not the test; the dialog then
        // stays open until the time limit above.
        act(w);
    });
    timer->start(20);
}

// Types text into w one character at a time, as an input method delivers it.
void type(QWidget* w, const QString& text) {
    // Each character is a key press with key code 0 that carries only text, so the field accepts
    // or refuses it on its own, which setText with the whole string would not exercise. A QChar is
    // one UTF-16 unit: enough for the kanji used here, but a character outside the basic plane
    // would arrive as two events.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// Matches the visible text, not the object name, and so needs the mnemonic mark: "&OK" finds the
// button, "OK" does not. The result is null when nothing matches, which the callers that click at
// once do not expect.
template <class T>
T* child_named(QWidget* w, const QString& text) {
    for (T* c : w->findChildren<T*>())
        if (c->text() == text) return c;
    return nullptr;
}

TEST(RealDialogs, MessageBoxShowsTextIconAndButtonsOfItsStyle) {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    // The lambda copies what it sees into the test's locals, and the expectations read them after
    // the box has closed. Capturing by reference works because MessageBox does not return before
    // the box is answered, while the locals are still in scope.
    when_shown([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = static_cast<int>(box->standardButtons());
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(
        Dialogs().MessageBox(nullptr, "Save in \x88\x9f?", "Question", MB_YESNO | MB_ICONQUESTION),
        IDNO);
    EXPECT_EQ(title, QStringLiteral("Question"));
    // The caller passes Shift-JIS bytes: 88 9F must reach the box as U+4E9C, written here as UTF-8
    // E4 BA 9C.
    EXPECT_EQ(text, QString::fromUtf8("Save in \xe4\xba\x9c?"));
    EXPECT_EQ(icon, QMessageBox::Question);
    // The whole button set is compared, so an extra button would fail the test as surely as a
    // missing one.
    EXPECT_EQ(buttons, static_cast<int>(QMessageBox::Yes | QMessageBox::No));

    when_shown([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        icon = box->icon();
        buttons = static_cast<int>(box->standardButtons());
        box->button(QMessageBox::Ok)->click();
    });
    // The style names an icon but no buttons, which means OK alone, as in Windows, where MB_OK is
    // zero.
    EXPECT_EQ(Dialogs().MessageBox(nullptr, "Can't open this file.", "fopen error", MB_ICONSTOP),
              IDOK);
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, static_cast<int>(QMessageBox::Ok));
}

// The Yes/No question has no way to cancel: Esc and the title bar's close leave it open, and
// only a button answers it. A box with OK alone still closes on Esc.
TEST(RealDialogs, QuestionIsAnsweredOnlyByItsButtons) {
    // Both start as false, the failing value, so the test cannot pass if the lambda never runs.
    // The flag for the OK box below starts as true for the same reason.
    bool open_after_esc = false, open_after_close = false;
    when_shown([&](QWidget* w) {
        // Both attempts to dismiss the box come before the click on Yes, which really closes it;
        // visibility is read straight after each attempt.
        QTest::keyClick(w, Qt::Key_Escape);
        open_after_esc = w->isVisible();
        w->close();
        open_after_close = w->isVisible();
        qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(Dialogs().MessageBox(nullptr, "Save in Shift-JIS?  (Yes=Shift-JIS, No=JIS)",
                                   "Question", MB_YESNO | MB_ICONQUESTION),
              IDYES);
    EXPECT_TRUE(open_after_esc);
    EXPECT_TRUE(open_after_close);

    bool open_after_ok_esc = true;
    when_shown([&](QWidget* w) {
        QTest::keyClick(w, Qt::Key_Escape);
        open_after_ok_esc = w->isVisible();
    });
    // With OK as the only button, Esc counts as pressing it, so the result is IDOK and not
    // IDCANCEL.
    EXPECT_EQ(Dialogs().MessageBox(nullptr, "Can't open this file.", "fopen error", MB_ICONSTOP),
              IDOK);
    EXPECT_FALSE(open_after_ok_esc);
}

TEST(RealDialogs, MessageBoxShowsPlainTextAsWideAsItsCaptionAndAnswersThreeWays) {
    const QString caption = QStringLiteral("ESC Detection Report");
    QString shown_text;
    Qt::TextFormat format = Qt::AutoText;
    int width = 0;
    when_shown([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // This is the object name Qt gives the label inside a QMessageBox. The label is read
        // rather than the box, since it is what draws the text.
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        shown_text = label->text();
        format = label->textFormat();
        width = box->width();
        box->button(QMessageBox::Ok)->click();
    });
    // The "<b>" would vanish as markup if the label guessed its format, so both the text and the
    // format are checked. The format variable starts as AutoText, which would fail.
    Dialogs().MessageBox(nullptr, "ESC has been changed to: <b>", "ESC Detection Report",
                         MB_ICONINFORMATION);
    EXPECT_EQ(shown_text, QStringLiteral("ESC has been changed to: <b>"));
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_GT(width, QFontMetrics(QApplication::font()).horizontalAdvance(caption) + 100)
        << "room for the whole caption beside the title bar's buttons";

    // Yes, No and Cancel; Escape is Cancel.
    const struct {
        QMessageBox::StandardButton button;  // NoButton: Escape
        int result;
    } answers[] = {{QMessageBox::Yes, IDYES},
                   {QMessageBox::No, IDNO},
                   {QMessageBox::Cancel, IDCANCEL},
                   {QMessageBox::NoButton, IDCANCEL}};
    for (const auto& a : answers) {
        int buttons = 0;
        when_shown([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            buttons = static_cast<int>(box->standardButtons());
            // NoButton marks the Escape row. It must not reach box->button(), which returns null
            // for a button the box does not have.
            if (a.button == QMessageBox::NoButton)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(a.button)->click();
        });
        EXPECT_EQ(
            Dialogs().MessageBox(nullptr, "Save?", "Mavelo", MB_YESNOCANCEL | MB_ICONQUESTION),
            a.result);
        EXPECT_EQ(buttons,
                  static_cast<int>(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel));
    }
}

// The encoding question: one button per choice, the first the default, and a Cancel that Esc
// and the title bar's close press too. The Yes/No/Cancel question closes as Cancel as well.
TEST(RealDialogs, ChoiceBoxAnswersWithTheChoiceOrCancels) {
    const std::vector<std::string> choices = {"UTF-8", "Shift-JIS", "JIS"};
    const std::function<void(QMessageBox*)> acts[] = {
        [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); },
        [](QMessageBox* box) { box->close(); },
        [](QMessageBox* box) {
            // The button is found by its label, because the answer is the choice's index in the
            // vector, not a place in the box: "Shift-JIS" is choices[1], hence the 1 in results.
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("Shift-JIS")) b->click();
        },
    };
    // Runs parallel to acts: Esc and close both give -1, the click gives index 1. A new act needs
    // its result at the same position, and the loop's bound of 3 raised.
    const int results[] = {-1, -1, 1};
    for (int k = 0; k < 3; ++k) {
        QStringList labels;
        QString default_label, text;
        when_shown([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            // Everything is read before acts[k] runs, since that closes the box.
            for (QAbstractButton* b : box->buttons()) labels << b->text();
            default_label = box->defaultButton() ? box->defaultButton()->text() : QString();
            text = box->text();
            acts[k](box);
        });
        EXPECT_EQ(Dialogs().ChoiceBox(nullptr, "Save in which encoding?", "Question", choices, 0),
                  results[k])
            << k;
        EXPECT_EQ(text, QStringLiteral("Save in which encoding?"));
        // Three choices plus Cancel.
        EXPECT_EQ(labels.size(), 4) << labels.join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(labels.contains(QStringLiteral("UTF-8")) &&
                    labels.contains(QStringLiteral("JIS")));
        EXPECT_EQ(default_label, QStringLiteral("UTF-8"));
    }
    when_shown([](QWidget* w) { w->close(); });
    EXPECT_EQ(Dialogs().MessageBox(nullptr, "Save in Shift-JIS?  (Yes=Shift-JIS, No=JIS)",
                                   "Question", MB_YESNOCANCEL | MB_ICONQUESTION),
              IDCANCEL);
}

TEST(RealDialogs, InputDialogLimitsTheFieldInShiftJisBytes) {
    // The buffer is both input and output: "ab" is shown first and the entry replaces it on OK.
    // Its size of 10 leaves nine bytes for text and one for the terminating zero.
    char buffer[10] = "ab";
    QString title, prompt, initial;
    bool has_cancel = false;
    when_shown([&](QWidget* w) {
        title = w->windowTitle();
        prompt = w->findChild<QLabel*>()->text();
        auto* field = w->findChild<QLineEdit*>();
        initial = field->text();
        has_cancel = child_named<QPushButton>(w, QStringLiteral("&Cancel")) != nullptr;
        // Without this the two bytes of "ab" would count against the limit, and the fourth kanji
        // would no longer fit.
        field->clear();
        // Nine bytes fit: four kanji (8 bytes) and one letter; a tenth byte is refused.
        type(field, QString::fromUtf8("\xe4\xba\x9c\xe4\xba\x9c\xe4\xba\x9c\xe4\xba\x9c"
                                      "xy"));
        child_named<QPushButton>(w, QStringLiteral("&OK"))->click();
    });
    EXPECT_EQ(TInputDialog(nullptr, "ESC String", "Input ESC string:", buffer, 10).Execute(), IDOK);
    EXPECT_EQ(title, QStringLiteral("ESC String"));
    EXPECT_EQ(prompt, QStringLiteral("Input ESC string:"));
    EXPECT_EQ(initial, QStringLiteral("ab"));
    EXPECT_TRUE(has_cancel);
    // Four times 88 9F and the "x" make nine bytes; the "y" was the refused tenth.
    EXPECT_EQ(std::string(buffer), "\x88\x9f\x88\x9f\x88\x9f\x88\x9fx");

    when_shown([](QWidget* w) {
        w->findChild<QLineEdit*>()->setText(QStringLiteral("changed"));
        child_named<QPushButton>(w, QStringLiteral("&Cancel"))->click();
    });
    // "changed" is seven bytes and would fit, so it is Cancel, not the limit, that leaves the
    // first dialog's result in the buffer.
    EXPECT_EQ(TInputDialog(nullptr, "T", "P", buffer, 10).Execute(), IDCANCEL);
    EXPECT_EQ(std::string(buffer), "\x88\x9f\x88\x9f\x88\x9f\x88\x9fx");
}

class RealFileDialogs : public WindowTest {};

TEST_F(RealFileDialogs, OpenAcceptsExistingFilesAndSaveAsksBeforeReplacing) {
    Start();                        // the application names the settings that keep the last folder
    // The choice of dialogs is shared state outside the test, so the scripted ones are put back at
    // the end.
    platform::SetDialogs(nullptr);  // the real dialogs, not the scripted ones
    write_bytes(path("mail.txt"), "x");
    TOpenSaveDialog::TData open;
    open.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    // FileName carries the pattern in and the chosen path out.
    open.FileName = "*.*";
    bool existing_only = false;
    QString initial_name, folder;
    when_shown([&](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        existing_only = dlg->fileMode() == QFileDialog::ExistingFile;
        folder = dlg->directory().absolutePath();
        // The user types the name into the dialog's name field.
        auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // The name belongs to the widgets of Qt's own file dialog; a dialog built without them
        // would stop here.
        ASSERT_NE(name, nullptr);
        initial_name = name->text();
        name->setText(QString::fromStdString(path("mail.txt")));
        // Accepted as the user's choice without the dialog's own checks, which look the name up
        // in a folder listing that may still be loading.
        QMetaObject::invokeMethod(dlg, "done", Q_ARG(int, QDialog::Accepted));
    });
    EXPECT_EQ(TFileOpenDialog(nullptr, open).Execute(), IDOK);
    EXPECT_TRUE(existing_only);
    EXPECT_EQ(folder, QDir::homePath()) << "the first dialog starts in the home folder";
    EXPECT_EQ(open.FileName, path("mail.txt"));
    EXPECT_EQ(initial_name, QStringLiteral("*.*")) << "the dialog starts with the name pattern";

    TOpenSaveDialog::TData save;
    save.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    bool confirms = false;
    when_shown([&](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        confirms = !dlg->testOption(QFileDialog::DontConfirmOverwrite) &&
                   dlg->acceptMode() == QFileDialog::AcceptSave;
        folder = dlg->directory().absolutePath();
        // done is called by name through the meta-object because QFileDialog makes it protected.
        QMetaObject::invokeMethod(dlg, "done", Q_ARG(int, QDialog::Rejected));
    });
    EXPECT_EQ(TFileSaveDialog(nullptr, save).Execute(), IDCANCEL);
    EXPECT_TRUE(confirms);
    const QString chosen_in = QFileInfo(QString::fromStdString(path("mail.txt"))).absolutePath();
    EXPECT_EQ(folder, chosen_in) << "the next dialog starts where the last file was chosen";

    // The folder is kept for the next run; one that is gone gives the home folder again.
    when_shown([&](QWidget* w) {
        folder = qobject_cast<QFileDialog*>(w)->directory().absolutePath();
        QMetaObject::invokeMethod(w, "done", Q_ARG(int, QDialog::Rejected));
    });
    // Read before the next statement overwrites the stored folder. The lambda armed above runs
    // only inside Execute, so it already meets the replaced value.
    EXPECT_EQ(platform::UserSettings()->value(QStringLiteral("dialogs/folder")).toString(),
              chosen_in);
    platform::UserSettings()->setValue(QStringLiteral("dialogs/folder"), chosen_in + "/gone");
    EXPECT_EQ(TFileSaveDialog(nullptr, save).Execute(), IDCANCEL);
    EXPECT_EQ(folder, QDir::homePath());
    platform::SetDialogs(&dialogs);
}

TEST(RealDialogs, FontDialogFillsTheRecordAndStartsFromItWhenAsked) {
    TChooseFontDialog::TData data;
    data.Flags = CF_SCREENFONTS | CF_EFFECTS | CF_FORCEFONTEXIST;
    // A leftover value, so that the zero expected below proves that the dialog call resets the
    // field.
    data.Error = 5;
    QFont chosen(QStringLiteral("DejaVu Sans"));
    chosen.setPointSize(14);
    chosen.setItalic(true);
    when_shown([&](QWidget* w) {
        auto* dlg = qobject_cast<QFontDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        dlg->setCurrentFont(chosen);
        dlg->accept();
    });
    ASSERT_EQ(TChooseFontDialog(nullptr, data).Execute(), IDOK);
    // PointSize is in tenths of a point: 14 points give 140.
    EXPECT_EQ(data.PointSize, 140);
    EXPECT_EQ(data.LogFont.lfItalic, 1);
    // As in a Windows LOGFONT, a negative height means the height of the characters, not of the
    // whole cell.
    EXPECT_LT(data.LogFont.lfHeight, 0);
    EXPECT_EQ(data.Error, 0u);
    // The caller did not set this flag; it is added to the caller's own record.
    EXPECT_NE(data.Flags & CF_ENABLEHOOK, 0u);
    const std::string face = data.LogFont.lfFaceName;
    EXPECT_FALSE(face.empty());

    // The same record goes in again, now as the starting font. The family is compared with the
    // face the first dialog stored, not with "DejaVu Sans", so a substituted font does not matter
    // here.
    data.Flags |= CF_INITTOLOGFONTSTRUCT;
    QFont shown_with;
    when_shown([&](QWidget* w) {
        auto* dlg = qobject_cast<QFontDialog*>(w);
        shown_with = dlg->currentFont();
        dlg->reject();
    });
    EXPECT_EQ(TChooseFontDialog(nullptr, data).Execute(), IDCANCEL);
    EXPECT_EQ(shown_with.family(), to_qstring(face));
    EXPECT_TRUE(shown_with.italic());
}

class RealFontDialog : public WindowTest {};

TEST_F(RealFontDialog, WithoutARecordFontTheDialogStartsFromTheEditorsFont) {
    Start();
    platform::SetDialogs(nullptr);
    // The platform's default font, before any font is chosen.
    TChooseFontDialog::TData first;
    first.Flags = CF_SCREENFONTS | CF_EFFECTS | CF_FORCEFONTEXIST;
    QFont at_first;
    when_shown([&](QWidget* w) {
        at_first = qobject_cast<QFontDialog*>(w)->currentFont();
        qobject_cast<QFontDialog*>(w)->reject();
    });
    EXPECT_EQ(TChooseFontDialog(win(), first).Execute(), IDCANCEL);
    // QFontInfo gives the font actually used, after any substitution, so family and size are
    // compared in resolved form on both sides.
    const QFontInfo editor_font(win()->Editor()->font());
    EXPECT_EQ(QFontInfo(at_first).family(), editor_font.family());
    EXPECT_EQ(at_first.italic(), editor_font.italic());
    EXPECT_EQ(at_first.weight(), editor_font.weight());
    EXPECT_EQ(QFontInfo(at_first).pointSize(), editor_font.pointSize());

    QFont shown(QStringLiteral("DejaVu Serif"));
    // Set in pixels, so the record's height can be checked exactly: 19 pixels become lfHeight -19.
    shown.setPixelSize(19);
    win()->SetFont(shown);
    TChooseFontDialog::TData data;
    // CF_INITTOLOGFONTSTRUCT is absent, so the empty LogFont is not used and the start must come
    // from the window passed as parent.
    data.Flags = CF_SCREENFONTS | CF_EFFECTS | CF_FORCEFONTEXIST;
    QFont start;
    when_shown([&](QWidget* w) {
        auto* dlg = qobject_cast<QFontDialog*>(w);
        start = dlg->currentFont();
        dlg->accept();
    });
    EXPECT_EQ(TChooseFontDialog(win(), data).Execute(), IDOK);
    EXPECT_EQ(QFontInfo(start).family(), QStringLiteral("DejaVu Serif"));
    EXPECT_FALSE(start.italic());
    EXPECT_EQ(start.weight(), QFont::Normal);
    // OK without a change keeps the editor's font.
    EXPECT_STREQ(data.LogFont.lfFaceName, "DejaVu Serif");
    EXPECT_EQ(data.LogFont.lfHeight, -19);
    platform::SetDialogs(&dialogs);
}

}  // namespace
}  // namespace mavelo::test
