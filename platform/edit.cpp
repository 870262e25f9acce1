// TEditSearch over QPlainTextEdit: the byte view of the text, its selection and lines in byte
// offsets, the edit commands and their enabling.
#include "platform/edit.h"

#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QtMath>

#include <algorithm>
#include <cstring>

#include "codec/cp932.h"
#include "platform/find.h"
#include "platform/font.h"
#include "platform/text.h"
#include "platform/winapi.h"

namespace mavelo::platform {
namespace {

constexpr char16_t kParagraphSeparator = 0x2029;
constexpr char16_t kLineSeparator = 0x2028;

// A line break of the widget's text: CR LF in the byte view.
bool is_break(QChar c) {
    return c == QChar(kParagraphSeparator) || c == QChar(kLineSeparator) || c == QChar('\n');
}

// The widget's text walked in the byte view, character by character.
class ByteWalk {
  public:
    explicit ByteWalk(const QString& text)
        : p_(reinterpret_cast<const char16_t*>(text.utf16())), n_(text.size()) {}

    qsizetype size() const { return n_; }
    bool at_break(qsizetype k) const { return is_break(QChar(p_[k])); }
    // Bytes the character at k (one unit or a surrogate pair) takes; sets step to its units.
    int bytes_at(qsizetype k, qsizetype& step) const {
        const char16_t u = p_[k];
        step = 1;
        if (u < 0x80) return u == '\n' ? 2 : 1;
        if (u == kParagraphSeparator || u == kLineSeparator) return 2;
        if (QChar::isHighSurrogate(u) && k + 1 < n_ && QChar::isLowSurrogate(p_[k + 1])) {
            step = 2;
            return 1;  // '?'
        }
        const int n = length_(u);
        return n == 0 ? 1 : n;
    }

  private:
    const char16_t* p_;
    qsizetype n_;
    codec::EncodedLengths length_;
};

// The character at text[k] (one unit or a surrogate pair) as the window holds it: itself when
// the byte view carries it so, the CP932 form of a JIS X 0208 standard form, '?' for what
// CP932 cannot carry, a paragraph break for Qt's line separator. Sets step.
QString window_char(const QString& text, qsizetype k, qsizetype& step) {
    const QChar c = text[k];
    step = c.isHighSurrogate() && k + 1 < text.size() && text[k + 1].isLowSurrogate() ? 2 : 1;
    if (c == QChar(kLineSeparator)) return QString(QChar(kParagraphSeparator));
    // Line ends and the other controls stand for themselves; a placeholder is its own form
    // even where its byte alone would read as another character. U+EF00 is left out: it would
    // stand for a NUL, which the codec never makes and never writes back (no text holds a NUL),
    // so it is a character CP932 cannot carry, like any other, and becomes '?'.
    const char16_t u = c.unicode();
    if (step == 1 && (u < 0x80 || u == kParagraphSeparator ||
                      (codec::is_placeholder(u) && u != codec::kPlaceholderBase)))
        return QString(c);
    if (step == 2 || codec::encoded_length(u) == 0) return QStringLiteral("?");
    return to_qstring(to_bytes(QString(c)));
}

// The text with every character in its window form; *changed tells whether any differed.
QString entry_form(const QString& text, bool* changed) {
    QString out;
    out.reserve(text.size());
    *changed = false;
    for (qsizetype k = 0; k < text.size();) {
        qsizetype step;
        const QString form = window_char(text, k, step);
        if (form.size() != step || form != QStringView(text).mid(k, step)) *changed = true;
        out += form;
        k += step;
    }
    return out;
}

}  // namespace

TEditWidget::TEditWidget(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::StyledPanel);
    // Until a font is set, the desktop's fixed-pitch font with Japanese glyphs: mail is written
    // in columns.
    setFont(JapaneseFixedFont());
    // Keep the selection as visible without the focus as with it.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight,
               p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText,
               p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);
    connect(document(), &QTextDocument::contentsChange, this, &TEditWidget::onContentsChange);
    connect(document(), &QTextDocument::contentsChange, this, [this] { raw_text_valid_ = false; });
}

// Typed text enters in its window form, so that one keystroke stays one edit for Undo.
void TEditWidget::keyPressEvent(QKeyEvent* e) {
    // Shift+Enter breaks the line as Enter does: the byte view has one kind of line break.
    if (e->matches(QKeySequence::InsertLineSeparator)) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QPlainTextEdit::keyPressEvent(&enter);
        e->setAccepted(enter.isAccepted());
        return;
    }
    // Alt with a character key is a command key, as on the menu bar, never typing: without this
    // a key like Alt+Shift+T, which runs nothing, would type its letter.
    const Qt::KeyboardModifiers mods = e->modifiers();
    if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier) && !e->text().isEmpty() &&
        e->text()[0].isPrint()) {
        e->ignore();
        return;
    }
    bool changed = false;
    const QString text = entry_form(e->text(), &changed);
    if (!changed) {
        QPlainTextEdit::keyPressEvent(e);
        return;
    }
    QKeyEvent fixed(e->type(), e->key(), e->modifiers(), e->nativeScanCode(), e->nativeVirtualKey(),
                    e->nativeModifiers(), text, e->isAutoRepeat(),
                    static_cast<quint16>(e->count()));
    QPlainTextEdit::keyPressEvent(&fixed);
    e->setAccepted(fixed.isAccepted());
}

// An input method's committed text enters in its window form; its preedit shows as it is.
void TEditWidget::inputMethodEvent(QInputMethodEvent* e) {
    bool changed = false;
    const QString commit = entry_form(e->commitString(), &changed);
    if (!changed) {
        QPlainTextEdit::inputMethodEvent(e);
        return;
    }
    QInputMethodEvent fixed(e->preeditString(), e->attributes());
    fixed.setCommitString(commit, e->replacementStart(), e->replacementLength());
    QPlainTextEdit::inputMethodEvent(&fixed);
    e->setAccepted(fixed.isAccepted());
}

namespace {

// The first local file a drag carries, or an empty string.
QString dropped_file(const QMimeData* m) {
    if (!m || !m->hasUrls()) return {};
    for (const QUrl& url : m->urls())
        if (url.isLocalFile()) return url.toLocalFile();
    return {};
}

}  // namespace

void TEditWidget::dragEnterEvent(QDragEnterEvent* e) {
    if (on_file_drop && !dropped_file(e->mimeData()).isEmpty()) {
        e->acceptProposedAction();
        return;
    }
    QPlainTextEdit::dragEnterEvent(e);
}

void TEditWidget::dragMoveEvent(QDragMoveEvent* e) {
    if (on_file_drop && !dropped_file(e->mimeData()).isEmpty()) {
        e->acceptProposedAction();
        return;
    }
    QPlainTextEdit::dragMoveEvent(e);
}

void TEditWidget::dropEvent(QDropEvent* e) {
    const QString file = on_file_drop ? dropped_file(e->mimeData()) : QString();
    if (file.isEmpty()) {
        QPlainTextEdit::dropEvent(e);
        return;
    }
    e->acceptProposedAction();
    on_file_drop(file);
}

void TEditWidget::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return;
    const QString text = window_form(source->text());
    // In its window form already: the change handler need not walk it again.
    sanitizing_ = true;
    insertPlainText(text);
    sanitizing_ = false;
}

// Text that reaches the document by any other way is put in its window form afterwards, so
// what the window shows is what the commands read. Not on undo or redo (redo steps remain
// then): they bring back text that was in the window before, and changing it again would
// start a new edit and lose the redo steps.
void TEditWidget::onContentsChange(int position, int, int added) {
    if (sanitizing_ || added <= 0 || document()->availableRedoSteps() > 0) return;
    QTextCursor probe(document());
    probe.setPosition(position);
    probe.setPosition(std::min(position + added, document()->characterCount() - 1),
                      QTextCursor::KeepAnchor);
    const QString text = probe.selectedText();  // block separators as U+2029
    bool changed = false;
    entry_form(text, &changed);
    if (!changed) return;
    sanitizing_ = true;
    QTextCursor fix(document());
    fix.setPosition(position);
    fix.joinPreviousEditBlock();
    for (qsizetype k = 0; k < text.size();) {
        qsizetype step;
        const QString form = window_char(text, k, step);
        if (form.size() != step || form != QStringView(text).mid(k, step)) {
            fix.setPosition(fix.position() + static_cast<int>(step), QTextCursor::KeepAnchor);
            fix.insertText(form);
        } else {
            fix.setPosition(fix.position() + static_cast<int>(step));
        }
        k += step;
    }
    fix.endEditBlock();
    sanitizing_ = false;
}

TEditSearch::TEditSearch() = default;

TEditSearch::~TEditSearch() {
    for (const auto& link : links_) QObject::disconnect(link);
    if (TEditWidget* e = Editor()) e->on_file_drop = nullptr;
}

QWidget* TEditSearch::CreateWidget() {
    auto* e = new TEditWidget;
    e->on_file_drop = [this](const QString& file) {
        FileDropped(QFile::encodeName(file).toStdString());
    };
    links_.push_back(QObject::connect(e->document(), &QTextDocument::modificationChanged, e,
                                      [this] { EditStateChanged(); }));
    links_.push_back(QObject::connect(e, &QPlainTextEdit::cursorPositionChanged, e,
                                      [this] { EditStateChanged(); }));
    return e;
}

std::pair<int, int> TEditSearch::CaretPlace() const {
    const QTextCursor c = Editor()->textCursor();
    return {c.blockNumber() + 1, c.positionInBlock() + 1};
}

TFindReplace& TEditSearch::FindReplace() {
    if (!find_) find_ = std::make_unique<TFindReplace>(*this);
    return *find_;
}

int TEditSearch::GetWindowText(char* buf, int size) const {
    if (size <= 0) return 0;
    const std::string bytes = GetText();
    const std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buf, bytes.data(), n);
    buf[n] = 0;
    return static_cast<int>(n);
}

int TEditSearch::GetWindowTextLength() const {
    return static_cast<int>(GetText().size());
}

std::string TEditSearch::GetText() const {
    return to_bytes(RawText());
}

const QString& TEditWidget::RawText() const {
    if (!raw_text_valid_) {
        raw_text_ = document()->toRawText();
        raw_text_valid_ = true;
    }
    return raw_text_;
}

QSize TEditWidget::sizeHint() const {
    const QFontMetrics fm(font());
    const int margin = 2 * (qRound(document()->documentMargin()) + frameWidth());
    // A column is a digit's width: a fixed-pitch font's half-width cell. Its average character
    // width counts full-width characters too, and is wider.
    const qreal column = QFontMetricsF(font()).horizontalAdvance(QLatin1Char('0'));
    const int width = qCeil(kHintColumns * column) + margin + cursorWidth() +
                      verticalScrollBar()->sizeHint().width();
    const int height =
        kHintLines * fm.lineSpacing() + margin + horizontalScrollBar()->sizeHint().height();
    return {width, height};
}

void TEditWidget::ReplaceAllText(const QString& text) {
    sanitizing_ = true;
    QTextCursor c(document());
    c.beginEditBlock();
    c.select(QTextCursor::Document);
    c.insertText(text);
    c.endEditBlock();
    sanitizing_ = false;
}

void TEditSearch::SetWindowText(const char* text) {
    // Text from the byte view is in its window form: every character converts back to the
    // bytes it came from, and a byte that is no character is a placeholder.
    Editor()->ReplaceAllText(to_qstring(text));
    // The caret goes to the start, as after the control's own text replacement.
    QTextCursor start(Editor()->document());
    Editor()->setTextCursor(start);
}

std::pair<std::size_t, std::size_t> TEditSearch::ByteOfPositions(int first, int second) const {
    const ByteWalk walk(RawText());
    std::size_t bytes = 0;
    qsizetype k = 0;
    // The bytes of the characters that begin before pos, going on from where the last walk ended.
    const auto walk_to = [&](qsizetype pos) {
        while (k < walk.size() && k < pos) {
            qsizetype step;
            bytes += static_cast<std::size_t>(walk.bytes_at(k, step));
            k += step;
        }
        return bytes;
    };
    if (first <= second) {
        const std::size_t a = walk_to(first);
        return {a, walk_to(second)};
    }
    const std::size_t b = walk_to(second);
    return {walk_to(first), b};
}

int TEditSearch::PositionOfByte(std::size_t offset) const {
    const ByteWalk walk(RawText());
    std::size_t bytes = 0;
    qsizetype k = 0;
    while (k < walk.size() && bytes < offset) {
        qsizetype step;
        bytes += static_cast<std::size_t>(walk.bytes_at(k, step));
        k += step;
    }
    return static_cast<int>(k);
}

std::pair<std::size_t, std::size_t> TEditSearch::GetSelection() const {
    const QTextCursor c = Editor()->textCursor();
    return ByteOfPositions(c.selectionStart(), c.selectionEnd());
}

void TEditSearch::SetSelection(std::size_t start, std::size_t end) {
    QTextCursor c(Editor()->document());
    c.setPosition(PositionOfByte(start));
    c.setPosition(PositionOfByte(end), QTextCursor::KeepAnchor);
    Editor()->setTextCursor(c);
}

std::size_t TEditSearch::LineFromChar(std::size_t index) const {
    // Lines counted as the byte view has them: one more after each CR LF whose LF lies before
    // index. Walks the widget's text, counting bytes, without converting it.
    const ByteWalk walk(RawText());
    std::size_t bytes = 0;
    std::size_t line = 0;
    for (qsizetype k = 0; k < walk.size() && bytes < index;) {
        qsizetype step;
        const int n = walk.bytes_at(k, step);
        if (walk.at_break(k) && bytes + 1 < index) ++line;
        bytes += static_cast<std::size_t>(n);
        k += step;
    }
    return line;
}

bool TEditSearch::IsModified() const {
    return Editor()->document()->isModified();
}

void TEditSearch::SetModified(bool modified) {
    Editor()->document()->setModified(modified);
}

void TEditSearch::SetFont(const QFont& font) {
    Editor()->setFont(font);
}

bool TEditSearch::Command(int id) {
    TEditWidget* e = Editor();
    switch (id) {
        case CM_EDITUNDO:
            e->undo();
            return true;
        case CM_EDITCUT:
            e->cut();
            return true;
        case CM_EDITCOPY:
            e->copy();
            return true;
        case CM_EDITPASTE:
            e->paste();
            return true;
        case CM_EDITDELETE:
            e->textCursor().removeSelectedText();
            return true;
        case CM_EDITCLEAR: {
            QTextCursor c(e->document());
            c.select(QTextCursor::Document);
            c.removeSelectedText();
            return true;
        }
        case CM_EDITFIND:
            FindReplace().OpenFind();
            return true;
        case CM_EDITREPLACE:
            FindReplace().OpenReplace();
            return true;
        case CM_EDITFINDNEXT:
            FindReplace().FindNext();
            return true;
        default:
            return TWindow::Command(id);
    }
}

void TEditSearch::CommandEnable(TCommandEnabler& ce) {
    TEditWidget* e = Editor();
    switch (ce.Id) {
        case CM_EDITUNDO:
            ce.Enable(e->document()->isUndoAvailable());
            break;
        case CM_EDITCUT:
        case CM_EDITCOPY:
        case CM_EDITDELETE:
            ce.Enable(e->textCursor().hasSelection());
            break;
        case CM_EDITPASTE: {
            const QMimeData* m = QGuiApplication::clipboard()->mimeData();
            ce.Enable(m && m->hasText());
            break;
        }
        case CM_EDITCLEAR:
            ce.Enable(!e->document()->isEmpty());
            break;
        case CM_EDITFIND:
        case CM_EDITREPLACE:
            ce.Enable(!FindReplace().DialogOpen());
            break;
        case CM_EDITFINDNEXT:
            ce.Enable(FindReplace().HasSearchText());
            break;
        default:
            TWindow::CommandEnable(ce);
    }
}

}  // namespace mavelo::platform
