// The modeless find and replace dialogs and the search over the edit control's document.
#include "platform/find.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "platform/edit.h"
#include "platform/text.h"
#include "platform/winapi.h"

namespace mavelo::platform {
namespace {

// Searches and edits an edit control's text on behalf of a modeless dialog built in code. The
// dialog's action buttons first copy its fields into query_ and then run the search, which reads
// query_ and the editor but not the dialog, so a search can be repeated after the dialog has
// closed. The editor's text cursor links one search to the next: a match becomes the selection,
// and the following search starts from there. Replacing everything walks the document with
// separate cursors instead.
QTextDocument::FindFlags flags_of(const TFindReplace::Query& q) {
    QTextDocument::FindFlags f;
    if (q.match_case) f |= QTextDocument::FindCaseSensitively;
    if (q.whole_word) f |= QTextDocument::FindWholeWords;
    if (!q.down) f |= QTextDocument::FindBackward;
    return f;
}

// The whole strings must agree, so a selection that merely contains the search text does not count
// as an occurrence.
bool same_text(const QString& a, const QString& b, bool match_case) {
    return a.compare(b, match_case ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
}

}  // namespace

// Only a reference is kept, so the edit control must outlive this object.
TFindReplace::TFindReplace(TEditSearch& edit) : edit_(edit) {}

// The dialog belongs to the editor's window and could outlive this object, while its button
// handlers hold this pointer; it has to go first. The QPointer is null if the dialog is already
// gone, and deleting null does nothing.
TFindReplace::~TFindReplace() {
    delete dialog_.data();
}

bool TFindReplace::DialogOpen() const {
    return dialog_ && dialog_->isVisible();
}

void TFindReplace::OpenFind() {
    Open(false);
}
void TFindReplace::OpenReplace() {
    Open(true);
}

// One dialog serves at a time, whichever kind it is: asking for replace while find is showing only
// brings the find dialog forward.
void TFindReplace::Open(bool replace) {
    if (DialogOpen()) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    // WA_DeleteOnClose deletes through the event loop, so a dialog just closed may still exist
    // here, hidden.
    delete dialog_.data();
    auto* dlg = new QDialog(edit_.Editor()->window());
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setObjectName(replace ? QStringLiteral("replaceDialog") : QStringLiteral("findDialog"));
    dlg->setWindowTitle(replace ? tr("Replace") : tr("Find"));
    dlg->setModal(false);

    auto* grid = new QGridLayout;
    auto* find_edit = new QLineEdit(query_.find);
    find_edit->setObjectName(QStringLiteral("findWhat"));
    // Each label's mnemonic moves the focus to its field.
    auto* find_label = new QLabel(tr("Fi&nd what:"));
    find_label->setBuddy(find_edit);
    grid->addWidget(find_label, 0, 0);
    grid->addWidget(find_edit, 0, 1);
    QLineEdit* replace_edit = nullptr;
    if (replace) {
        replace_edit = new QLineEdit(query_.replace);
        replace_edit->setObjectName(QStringLiteral("replaceWith"));
        auto* replace_label = new QLabel(tr("Re&place with:"));
        replace_label->setBuddy(replace_edit);
        grid->addWidget(replace_label, 1, 0);
        grid->addWidget(replace_edit, 1, 1);
    }
    auto* whole = new QCheckBox(tr("Match &whole word only"));
    whole->setObjectName(QStringLiteral("wholeWord"));
    whole->setChecked(query_.whole_word);
    auto* match_case = new QCheckBox(tr("Match &case"));
    match_case->setObjectName(QStringLiteral("matchCase"));
    match_case->setChecked(query_.match_case);
    grid->addWidget(whole, 2, 0, 1, 2);
    grid->addWidget(match_case, 3, 0, 1, 2);
    QRadioButton* up = nullptr;
    QRadioButton* down = nullptr;
    // In the replace dialog both radio buttons stay null, which the handlers below test for.
    if (!replace) {
        auto* direction = new QGroupBox(tr("Direction"));
        up = new QRadioButton(tr("&Up"));
        up->setObjectName(QStringLiteral("up"));
        down = new QRadioButton(tr("&Down"));
        down->setObjectName(QStringLiteral("down"));
        (query_.down ? down : up)->setChecked(true);
        auto* row = new QHBoxLayout(direction);
        row->addWidget(up);
        row->addWidget(down);
        grid->addWidget(direction, 4, 0, 1, 2);
    }

    auto* buttons = new QVBoxLayout;
    auto* find_next = new QPushButton(tr("&Find Next"));
    find_next->setObjectName(QStringLiteral("findNext"));
    find_next->setDefault(true);
    buttons->addWidget(find_next);
    QPushButton* replace_one = nullptr;
    QPushButton* replace_all = nullptr;
    if (replace) {
        replace_one = new QPushButton(tr("&Replace"));
        replace_one->setObjectName(QStringLiteral("replace"));
        replace_all = new QPushButton(tr("Replace &All"));
        replace_all->setObjectName(QStringLiteral("replaceAll"));
        buttons->addWidget(replace_one);
        buttons->addWidget(replace_all);
    }
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    buttons->addWidget(cancel);
    buttons->addStretch();

    auto* outer = new QHBoxLayout(dlg);
    outer->addLayout(grid);
    outer->addLayout(buttons);

    // The dialog's fields become the query whenever the user acts.
    auto take = [this, find_edit, replace_edit, whole, match_case, down] {
        // The editor's text is in window form, so the search and replacement texts are put in that
        // form too before they are compared or inserted.
        query_.find = window_form(find_edit->text());
        if (replace_edit) query_.replace = window_form(replace_edit->text());
        query_.whole_word = whole->isChecked();
        query_.match_case = match_case->isChecked();
        // The replace dialog has no direction to read, so it resets the query to downward; an
        // earlier Up does not carry over into replacing.
        if (down)
            query_.down = down->isChecked();
        else
            query_.down = true;
    };
    auto refresh = [find_edit, find_next, replace_one, replace_all] {
        const bool any = !find_edit->text().isEmpty();
        find_next->setEnabled(any);
        if (replace_one) replace_one->setEnabled(any);
        if (replace_all) replace_all->setEnabled(any);
    };
    // textChanged reports only later changes, so the buttons' first state is set by hand from the
    // text carried over in query_.
    refresh();
    QObject::connect(find_edit, &QLineEdit::textChanged, dlg, refresh);
    // The handler copies take, and with it the widget pointers, because Open's locals are gone by
    // the time of a click. With dlg as context, the connection ends with the dialog.
    QObject::connect(find_next, &QPushButton::clicked, dlg, [this, take] {
        take();
        FindNext();
    });
    if (replace_one) {
        QObject::connect(replace_one, &QPushButton::clicked, dlg, [this, take] {
            take();
            ReplaceNext();
        });
        QObject::connect(replace_all, &QPushButton::clicked, dlg, [this, take] {
            take();
            ReplaceAll();
        });
    }
    // Cancel does not call take, so fields changed since the last action are dropped and query_
    // stays as it was.
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::close);

    dialog_ = dlg;
    dlg->show();
    // The last search text is selected, so that typing or pasting replaces it.
    find_edit->setFocus();
    find_edit->selectAll();
}

std::string TFindReplace::NotFound() const {
    return to_bytes(tr("Cannot find \"%1\".").arg(window_form(query_.find)));
}

// With a selection, Qt searches down from its end or up from its start, so repeated calls move on:
// in "aaaa", "aa" is found at 0 and then at 2, not at 1. The search does not wrap round at the end
// of the text. An empty search text returns false without a message.
bool TFindReplace::FindNext() {
    if (query_.find.isEmpty()) return false;
    QPlainTextEdit* e = edit_.Editor();
    QTextDocument* doc = e->document();
    const QTextCursor found = doc->find(query_.find, e->textCursor(), flags_of(query_));
    if (found.isNull()) {
        edit_.MessageBox(NotFound().c_str(), QT_TRANSLATE_NOOP("Messages", "Find"),
                         MB_ICONINFORMATION);
        return false;
    }
    e->setTextCursor(found);
    return true;
}

bool TFindReplace::ReplaceNext() {
    if (query_.find.isEmpty()) return false;
    QPlainTextEdit* e = edit_.Editor();
    QTextCursor c = e->textCursor();
    // On the first press nothing may be selected yet, so the call only finds; the next press
    // replaces that match and moves on.
    if (c.hasSelection() && same_text(c.selectedText(), query_.find, query_.match_case)) {
        // textCursor() gives a copy, so the cursor, now just after the inserted text, must be
        // handed back for FindNext to start from there.
        c.insertText(query_.replace);
        e->setTextCursor(c);
    }
    return FindNext();
}

int TFindReplace::ReplaceAll() {
    if (query_.find.isEmpty()) return 0;
    QPlainTextEdit* e = edit_.Editor();
    QTextDocument* doc = e->document();
    QTextDocument::FindFlags f = flags_of(query_);
    // The walk starts at the top of the document, so a backward search would find nothing; the
    // direction is dropped whatever the query says.
    f &= ~QTextDocument::FindBackward;
    int count = 0;
    QTextCursor edit(doc);
    // The edit block on this cursor groups the insertions made through the other cursors of the
    // same document, so that one Undo takes them all back.
    edit.beginEditBlock();
    QTextCursor at(doc);
    for (;;) {
        QTextCursor found = doc->find(query_.find, at, f);
        if (found.isNull()) break;
        // Inserting replaces the match and leaves the cursor behind the new text. Replacing "a" by
        // "aa" in "aba" gives "aaba", goes on from 2, finds the "a" at 3 and ends with "aabaa" and
        // a count of 2; searching the new text again would never finish.
        found.insertText(query_.replace);
        at = found;  // continues after the replacement, never inside it
        ++count;
    }
    edit.endEditBlock();
    if (count == 0) {
        edit_.MessageBox(NotFound().c_str(), QT_TRANSLATE_NOOP("Messages", "Replace"),
                         MB_ICONINFORMATION);
    }
    return count;
}

}  // namespace mavelo::platform
