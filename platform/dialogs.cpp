// The real dialogs behind the seam: Qt's message boxes, the input dialog built as the program's
// dialog template describes, Qt's file dialogs and font dialog.
#include "platform/dialogs.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QValidator>

#include <cstring>

#include "platform/settings.h"
#include "platform/text.h"
#include "platform/translations.h"
#include "platform/winapi.h"
#include "platform/window.h"

namespace mavelo::platform {
namespace {

// Room for a title bar's icon and buttons beside its caption.
constexpr int kTitleBarAllowance = 160;

QWidget* widget_of(TWindow* w) {
    return w ? w->widget() : nullptr;
}

// The font as the font dialog's lists name it: the family and the style of the font it
// resolves to ("Sans Serif" is none of the listed families, "Normal" none of the styles).
// Without them the dialog selects whichever family or style its list shows first.
QFont as_listed(QFont font) {
    const QFontInfo resolved(font);
    font.setFamilies(QStringList{resolved.family()});
    font.setStyleName(resolved.styleName());
    return font;
}

// Accepts an entry only while its Shift-JIS form fits in max bytes.
class ByteLengthValidator : public QValidator {
  public:
    ByteLengthValidator(int max, QObject* parent) : QValidator(parent), max_(max) {}
    State validate(QString& input, int&) const override {
        return to_bytes(input).size() <= static_cast<std::size_t>(max_) ? Acceptable : Invalid;
    }

  private:
    int max_;
};

// A message box; a question without a way to cancel is answered only by its buttons: Esc and
// the title bar's close do nothing there, so it is never answered by accident.
class TMessageBox : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;
    bool buttons_only = false;

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (buttons_only && e->matches(QKeySequence::Cancel)) {
            e->accept();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        if (buttons_only)
            e->ignore();
        else
            QMessageBox::closeEvent(e);
    }
};

class TQtDialogs : public TDialogSeam {
  public:
    int MessageBox(TWindow* owner, const std::string& text, const std::string& caption,
                   unsigned style) override {
        TMessageBox box(widget_of(owner));
        box.setWindowTitle(to_qstring(caption));
        // The program's texts are plain: a "<b>" in a prefix or a search text shows as typed.
        box.setTextFormat(Qt::PlainText);
        box.setText(to_qstring(text));
        switch (style & 0xF0) {
            case MB_ICONSTOP:
                box.setIcon(QMessageBox::Critical);
                break;
            case MB_ICONQUESTION:
                box.setIcon(QMessageBox::Question);
                break;
            case MB_ICONINFORMATION:
                box.setIcon(QMessageBox::Information);
                break;
            default:
                box.setIcon(QMessageBox::NoIcon);
        }
        // The box is at least as wide as its caption, so that the title bar shows it whole.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
            const int width =
                box.fontMetrics().horizontalAdvance(box.windowTitle()) + kTitleBarAllowance;
            grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, grid->columnCount());
        }
        switch (style & 0x0F) {
            case MB_YESNO:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
                box.setDefaultButton(QMessageBox::Yes);
                box.buttons_only = true;
                return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
            case MB_YESNOCANCEL:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
                box.setDefaultButton(QMessageBox::Yes);
                box.setEscapeButton(QMessageBox::Cancel);
                switch (box.exec()) {
                    case QMessageBox::Yes:
                        return IDYES;
                    case QMessageBox::No:
                        return IDNO;
                    default:
                        return IDCANCEL;
                }
            default:
                box.setStandardButtons(QMessageBox::Ok);
                box.exec();
                return IDOK;
        }
    }

    int ChoiceBox(TWindow* owner, const std::string& text, const std::string& caption,
                  const std::vector<std::string>& choices, int default_choice) override {
        QMessageBox box(widget_of(owner));
        box.setWindowTitle(to_qstring(caption));
        box.setTextFormat(Qt::PlainText);
        box.setText(to_qstring(text));
        box.setIcon(QMessageBox::Question);
        std::vector<QAbstractButton*> buttons;
        for (std::size_t k = 0; k < choices.size(); ++k) {
            QPushButton* b =
                box.addButton(to_qstring(translated(kMessagesContext, choices[k].c_str())),
                              QMessageBox::AcceptRole);
            buttons.push_back(b);
            if (static_cast<int>(k) == default_choice) box.setDefaultButton(b);
        }
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        box.setEscapeButton(cancel);
        box.exec();
        for (std::size_t k = 0; k < buttons.size(); ++k)
            if (box.clickedButton() == buttons[k]) return static_cast<int>(k);
        return -1;
    }

    int InputDialog(TWindow* owner, const std::string& title, const std::string& prompt,
                    std::string& text, int max_bytes) override {
        QDialog dlg(widget_of(owner), Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                          Qt::WindowCloseButtonHint);
        dlg.setWindowTitle(to_qstring(title));
        // Dialog units of the template: a quarter of the average character width across, an
        // eighth of the character height down.
        const QFontMetrics fm(dlg.font());
        const double du_x = fm.averageCharWidth() / 4.0;
        const double du_y = fm.height() / 8.0;
        auto at = [&](QWidget* w, int x, int y, int cx, int cy) {
            w->setGeometry(qRound(x * du_x), qRound(y * du_y), qRound(cx * du_x),
                           qRound(cy * du_y));
        };
        auto* label = new QLabel(to_qstring(prompt), &dlg);
        at(label, 10, 8, 160, 10);
        auto* field = new QLineEdit(to_qstring(text), &dlg);
        field->setValidator(new ByteLengthValidator(max_bytes, field));
        at(field, 10, 20, 160, 12);
        field->selectAll();
        auto* ok = new QPushButton(QCoreApplication::translate("TInputDialog", "&OK"), &dlg);
        ok->setDefault(true);
        at(ok, 47, 42, 40, 14);
        auto* cancel =
            new QPushButton(QCoreApplication::translate("TInputDialog", "&Cancel"), &dlg);
        at(cancel, 93, 42, 40, 14);
        QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
        QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
        dlg.setFixedSize(qRound(180 * du_x), qRound(64 * du_y));
        field->setFocus();
        if (dlg.exec() != QDialog::Accepted) return IDCANCEL;
        text = to_bytes_within(field->text(), static_cast<std::size_t>(max_bytes));
        return IDOK;
    }

    int OpenFileDialog(TWindow* owner, TOpenSaveDialog::TData& data) override {
        return FileDialog(owner, data, false);
    }
    int SaveFileDialog(TWindow* owner, TOpenSaveDialog::TData& data) override {
        return FileDialog(owner, data, true);
    }

    int ChooseFontDialog(TWindow* owner, TChooseFontDialog::TData& data) override {
        QFontDialog dlg(widget_of(owner));
        dlg.setOption(QFontDialog::DontUseNativeDialog);
        // The dialog starts from the record's font when asked to, else from the font the
        // owner shows.
        if (data.Flags & CF_INITTOLOGFONTSTRUCT)
            dlg.setCurrentFont(as_listed(qfont_from_logfont(data.LogFont)));
        else if (widget_of(owner))
            dlg.setCurrentFont(as_listed(widget_of(owner)->font()));
        if (dlg.exec() != QDialog::Accepted) {
            data.Error = 0;
            return IDCANCEL;
        }
        const QFont f = dlg.selectedFont();
        const int dpi = widget_of(owner) ? widget_of(owner)->logicalDpiY() : 96;
        data.LogFont = logfont_from_qfont(f, dpi);
        const double points = f.pointSizeF() > 0 ? f.pointSizeF() : f.pixelSize() * 72.0 / dpi;
        data.PointSize = static_cast<std::int16_t>(qRound(points * 10));
        data.FontType = SCREEN_FONTTYPE;
        data.Flags |= CF_ENABLEHOOK;
        data.Error = 0;
        return IDOK;
    }

  private:
    int FileDialog(TWindow* owner, TOpenSaveDialog::TData& data, bool save) {
        QFileDialog dlg(widget_of(owner));
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setDirectory(StartFolder());
        dlg.setNameFilter(QCoreApplication::translate("TFileDialog", "All files (*)"));
        if (save) {
            dlg.setAcceptMode(QFileDialog::AcceptSave);
            dlg.setFileMode(QFileDialog::AnyFile);
            // Asks before replacing an existing file.
            dlg.setOption(QFileDialog::DontConfirmOverwrite, !(data.Flags & OFN_OVERWRITEPROMPT));
        } else {
            dlg.setAcceptMode(QFileDialog::AcceptOpen);
            dlg.setFileMode(QFileDialog::ExistingFile);
        }
        if (!data.FileName.empty()) dlg.selectFile(QFile::decodeName(data.FileName.c_str()));
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return IDCANCEL;
        const QString chosen = dlg.selectedFiles().first();
        KeepFolder(QFileInfo(chosen).absolutePath());
        data.FileName = QFile::encodeName(chosen).toStdString();
        return IDOK;
    }

    // The folder the user last chose a file in (kept between runs when the application names
    // its settings); at first, or when that folder is gone, the home folder.
    QString StartFolder() const {
        QString last = last_folder_;
        if (const auto settings = UserSettings())
            last = settings->value(QStringLiteral("dialogs/folder"), last).toString();
        return !last.isEmpty() && QDir(last).exists() ? last : QDir::homePath();
    }
    void KeepFolder(const QString& folder) {
        last_folder_ = folder;
        if (const auto settings = UserSettings())
            settings->setValue(QStringLiteral("dialogs/folder"), folder);
    }

    QString last_folder_;
};

TDialogSeam* g_seam = nullptr;

}  // namespace

TDialogSeam& Dialogs() {
    static TQtDialogs real;
    return g_seam ? *g_seam : real;
}

void SetDialogs(TDialogSeam* seam) {
    g_seam = seam;
}

int TInputDialog::Execute() {
    std::string text(buffer_, strnlen(buffer_, static_cast<std::size_t>(size_)));
    const int max = size_ > 0 ? size_ - 1 : 0;
    if (text.size() > static_cast<std::size_t>(max)) text.resize(static_cast<std::size_t>(max));
    if (Dialogs().InputDialog(parent_, translated(kMessagesContext, title_),
                              translated(kMessagesContext, prompt_), text, max) != IDOK)
        return IDCANCEL;
    if (text.size() > static_cast<std::size_t>(max)) text.resize(static_cast<std::size_t>(max));
    std::memcpy(buffer_, text.data(), text.size());
    buffer_[text.size()] = 0;
    return IDOK;
}

}  // namespace mavelo::platform
