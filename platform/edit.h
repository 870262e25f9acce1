// TEditSearch: the multi-line edit control with find and replace, speaking the program's
// Shift-JIS bytes and byte offsets over a QPlainTextEdit.
#pragma once

#include <QPlainTextEdit>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/window.h"

namespace mavelo::platform {

class TFindReplace;

// The editor widget: plain text, no wrapping, both scroll bars, the selection kept visible
// without the focus, and every inserted character in the form the byte view can carry.
class TEditWidget : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit TEditWidget(QWidget* parent = nullptr);

    // Replaces the whole text as one undoable edit. The text must be in its window form
    // already (as the byte view's text is), so it is not looked at again.
    void ReplaceAllText(const QString& text);
    // The text as QTextDocument::toRawText gives it, kept until the text changes: a command
    // reads it several times (its bytes, the selection's offsets, the lines).
    const QString& RawText() const;

    // About 80 columns and 30 lines of the editor's font, with its frame and scroll bars.
    QSize sizeHint() const override;
    static constexpr int kHintColumns = 80;
    static constexpr int kHintLines = 30;

    // Called with the path of a local file dropped on the editor (the first, when several);
    // without it a drop inserts text as usual.
    std::function<void(const QString&)> on_file_drop;

  protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;

  private:
    void onContentsChange(int position, int removed, int added);
    bool sanitizing_ = false;
    mutable QString raw_text_;
    mutable bool raw_text_valid_ = false;
};

class TEditSearch : public TWindow {
  public:
    TEditSearch();
    ~TEditSearch() override;

    // Copies at most size - 1 bytes of the text and a NUL into buf; returns the bytes copied.
    int GetWindowText(char* buf, int size) const;
    // The length of the whole text in bytes.
    int GetWindowTextLength() const;
    // The whole text in bytes, whatever its length.
    std::string GetText() const;
    // Replaces the whole text with the NUL-terminated bytes, as one edit that Undo takes back.
    void SetWindowText(const char* text);
    // Whether the text changed since SetModified(false) last marked it unchanged.
    bool IsModified() const;
    void SetModified(bool modified);
    // Shows the text in font.
    void SetFont(const QFont& font);
    // The selection's byte offsets (start, end), exact in a text of any length.
    std::pair<std::size_t, std::size_t> GetSelection() const;
    // Selects the bytes from start to end (each rounded up to a character boundary, an offset
    // past the text standing for its end).
    void SetSelection(std::size_t start, std::size_t end);
    // The 0-based line of the byte at index: one more after each CR LF whose LF lies before
    // index.
    std::size_t LineFromChar(std::size_t index) const;

    bool Command(int id) override;
    void CommandEnable(TCommandEnabler& ce) override;

    // Called when the text's modified state or the caret's place changes.
    virtual void EditStateChanged() {}
    // Called with the name (the system's bytes) of a file dropped on the window.
    virtual void FileDropped(const std::string&) {}
    // The caret's line and character in its line, each from 1.
    std::pair<int, int> CaretPlace() const;

    TEditWidget* Editor() const { return static_cast<TEditWidget*>(HWindow.data()); }
    // The find and replace dialogs' state, for the Search commands.
    TFindReplace& FindReplace();

    // The widget position of a byte offset, rounded up to a character boundary; and the byte
    // offsets of two widget positions, in one walk of the text.
    int PositionOfByte(std::size_t offset) const;
    std::pair<std::size_t, std::size_t> ByteOfPositions(int first, int second) const;

  protected:
    QWidget* CreateWidget() override;

  private:
    const QString& RawText() const { return Editor()->RawText(); }

    std::unique_ptr<TFindReplace> find_;
    // The widget's signals to this window, cut when the window goes before its widget.
    std::vector<QMetaObject::Connection> links_;
};

}  // namespace mavelo::platform
