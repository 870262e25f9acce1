// Find, replace and find-next for TEditSearch: the modeless dialogs and the search itself.
#pragma once

#include <QPointer>
#include <QString>

#include <QCoreApplication>
#include <QDialog>

#include <string>

namespace mavelo::platform {

class TEditSearch;

class TFindReplace {
    Q_DECLARE_TR_FUNCTIONS(TFindReplace)

  public:
    explicit TFindReplace(TEditSearch& edit);
    ~TFindReplace();

    // What the dialogs ask for; kept between searches, as find-next uses it.
    struct Query {
        QString find;
        QString replace;
        bool match_case = false;
        bool whole_word = false;
        bool down = true;
    };

    // Opens the modeless find or replace dialog (CM_EDITFIND, CM_EDITREPLACE).
    void OpenFind();
    void OpenReplace();
    // Finds the next occurrence from the caret (CM_EDITFINDNEXT); shows a message box when the
    // text is not found. Returns whether it was found and selected.
    bool FindNext();
    // Replaces the selection if it is an occurrence, then finds the next one.
    bool ReplaceNext();
    // Replaces every occurrence as one edit; returns how many.
    int ReplaceAll();

    // True while the find or the replace dialog is open.
    bool DialogOpen() const;
    // True once a search text has been entered.
    bool HasSearchText() const { return !query_.find.isEmpty(); }

    Query& query() { return query_; }
    // The open dialog, or null.
    QDialog* dialog() const { return dialog_.data(); }

  private:
    void Open(bool replace);
    // The message that the search text is not found, with the text in it.
    std::string NotFound() const;
    TEditSearch& edit_;
    Query query_;
    QPointer<QDialog> dialog_;
};

}  // namespace mavelo::platform
