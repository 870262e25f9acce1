// TFrameWindow and TApplication over QMainWindow and QApplication.
#include "platform/frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSessionManager>
#include <QStatusBar>

#include <system_error>

#include "platform/settings.h"
#include "platform/text.h"
#include "platform/translations.h"
#include "platform/winapi.h"

namespace mavelo::platform {
namespace {

// The frame's widget: asks the frame before it closes.
class TFrameWidget : public QMainWindow {
  public:
    explicit TFrameWidget(TFrameWindow& frame) : frame_(frame) {}

  protected:
    void closeEvent(QCloseEvent* e) override {
        if (!frame_.CanClose()) {
            e->ignore();
            return;
        }
        frame_.SavePlacement();
        e->accept();
    }

  private:
    TFrameWindow& frame_;
};

std::uint16_t virtual_key(int key) {
    switch (key) {
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Insert:
            return VK_INSERT;
        case Qt::Key_Delete:
            return VK_DELETE;
        default:
            break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<std::uint16_t>(0x70 + key - Qt::Key_F1);
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<std::uint16_t>(key);
    return 0;
}

// The character a key event types, as the accelerator table sees it. A letter key gives its
// control character with Ctrl, else its capital with Shift and its small letter without, from
// the key and the modifiers alone: the event's text is not to be trusted for letters (Caps Lock
// changes it, and synthesized events carry the small letter with Shift held). Other keys give
// the event's text, or the key itself when there is none.
int typed_character(const QKeyEvent& e) {
    const Qt::KeyboardModifiers m = e.modifiers();
    const int key = e.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        if (m & Qt::ControlModifier) return key - Qt::Key_A + 1;
        return (m & Qt::ShiftModifier) ? key : key - Qt::Key_A + 'a';
    }
    const QString text = e.text();
    if (text.size() == 1 && text[0].unicode() >= 0x20 && text[0].unicode() < 0x7F)
        return text[0].unicode();
    if (key >= 0x20 && key < 0x7F) return key;
    return -1;
}

}  // namespace

// Takes the accelerator keys before shortcuts, menu mnemonics and the editor see them, while
// the frame is the active window and no popup or modal dialog is open.
//
// Qt 6.4's key handling, as found on xcb (real X events) and offscreen:
// - A key press goes first as ShortcutOverride to the focus widget and its parents, then to the
//   shortcut map, then as KeyPress. The menu bar's mnemonics (Alt+T for "&Translate") are
//   shortcuts: unless ShortcutOverride is accepted, Alt+T opens the menu and no KeyPress comes.
//   A QAction shortcut Alt+T beside the mnemonic is ambiguous (the first press does nothing).
// - QPlainTextEdit claims Ctrl+A, Shift+Delete, Ctrl+Insert and Shift+Insert for itself; its
//   Ctrl+Delete deletes a word; Alt+Backspace is its undo offscreen but does nothing on xcb,
//   whose key table differs. So all twelve keys are taken here, on both.
// - xcb's text: Alt+T "t", Alt+Shift+T "T", Alt+T with Caps Lock "T" (no Shift), Ctrl+A
//   "\x01", Ctrl+Alt+T "\x14", Alt+[ "[". QTest's events carry "t" even with Shift. Letters are
//   therefore matched by key and Shift, never by text.
// - The editor types the text of an Alt+letter that is no accelerator (Alt+Shift+T types "T").
// - A popup grabs the keyboard and a modal dialog blocks the frame only for the platform's
//   events; events sent to the frame's widgets directly pass both, hence the check here.
class TAcceleratorFilter : public QObject {
  public:
    explicit TAcceleratorFilter(TFrameWindow& frame) : frame_(frame) {}

  protected:
    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (ev->type() != QEvent::ShortcutOverride && ev->type() != QEvent::KeyPress) return false;
        auto* w = qobject_cast<QWidget*>(obj);
        if (!w || !frame_.Frame() || w->window() != frame_.Frame()) return false;
        if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return false;
        auto* key = static_cast<QKeyEvent*>(ev);
        if (!frame_.MatchAccelerator(*key) && !frame_.MatchMenuKey(*key)) return false;
        if (ev->type() == QEvent::ShortcutOverride) {
            key->accept();  // deliver it as a key press, not as a shortcut or mnemonic
            return true;
        }
        frame_.TranslateAccelerator(*key);
        return true;
    }

  private:
    TFrameWindow& frame_;
};

TFrameWindow::TFrameWindow(const char* title, TWindow* client)
    : title_(title ? title : ""), client_(client) {
    if (client_) client_->Parent = this;
}

TFrameWindow::~TFrameWindow() {
    if (accel_filter_) qApp->removeEventFilter(accel_filter_.get());
    // The client's widget belongs to the frame's widget; the client goes first.
    client_.reset();
}

void TFrameWindow::AssignMenu(const TMenuRes& menu) {
    menu_ = &menu;
    if (HWindow) BuildMenu();
}

void TFrameWindow::SetIcon(const QIcon& icon) {
    icon_ = icon;
    if (HWindow) HWindow->setWindowIcon(icon);
}

void TFrameWindow::SetIconFile(const QString& path) {
    const auto read = [path] { return QImageReader(path).read(); };
    if (!HWindow) {
        try {
            icon_image_ = std::async(std::launch::async, read);
            return;
        } catch (const std::system_error&) {
            // No thread to be had: read it here.
        }
    }
    SetIcon(QIcon(QPixmap::fromImage(read())));
}

QWidget* TFrameWindow::CreateWidget() {
    auto* w = new TFrameWidget(*this);
    w->setWindowTitle(QString::fromStdString(title_));
    if (!icon_.isNull()) w->setWindowIcon(icon_);
    return w;
}

void TFrameWindow::Create() {
    if (!HWindow) HWindow = CreateWidget();
    if (menu_) BuildMenu();
    if (Attr.AccelTable && !accel_filter_) {
        accel_filter_ = std::make_unique<TAcceleratorFilter>(*this);
        qApp->installEventFilter(accel_filter_.get());
    }
    if (client_) {
        client_->Create();
        Frame()->setCentralWidget(client_->HWindow);
        client_->HWindow->setFocus();
    }
    // Ending the session asks the same question as closing the window; a window that may not
    // close cancels the shutdown.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, Frame(),
                     [this](QSessionManager& session) {
                         session.allowsInteraction();
                         if (!CanClose()) session.cancel();
                     });
    if (icon_image_.valid()) SetIcon(QIcon(QPixmap::fromImage(icon_image_.get())));
    SetupWindow();
}

void TFrameWindow::Show() {
    if (!HWindow) return;
    if (!RestorePlacement()) {
        // The first window: the size the client asks for (the editor's columns and lines), as
        // far as the screen allows, leaving room for the window manager's frame.
        QSize size = Frame()->sizeHint();
        if (const QScreen* screen = Frame()->screen()) {
            const QSize room = screen->availableGeometry().size();
            size = size.boundedTo(QSize(room.width() * 19 / 20, room.height() * 9 / 10));
        }
        Frame()->resize(size);
    }
    HWindow->show();
}

bool TFrameWindow::RestorePlacement() {
    const auto settings = UserSettings();
    if (!settings) return false;
    const QByteArray geometry = settings->value(QStringLiteral("window/geometry")).toByteArray();
    // restoreGeometry moves a window that would lie off every screen back onto one.
    return !geometry.isEmpty() && Frame()->restoreGeometry(geometry);
}

void TFrameWindow::SavePlacement() {
    const auto settings = UserSettings();
    if (settings && HWindow)
        settings->setValue(QStringLiteral("window/geometry"), Frame()->saveGeometry());
}

void TFrameWindow::BuildMenu() {
    QMenuBar* bar = Frame()->menuBar();
    bar->clear();
    items_.clear();
    menu_keys_.clear();
    popups_.clear();
    QMenuBar* right_bar = nullptr;
    for (const TMenuBarRes& entry : menu_->bar) {
        QMenuBar* target = bar;
        if (entry.right) {
            if (!right_bar) {
                right_bar = new QMenuBar(bar);
                bar->setCornerWidget(right_bar, Qt::TopRightCorner);
            }
            target = right_bar;
        }
        const QString title = to_qstring(translated(kMenuContext, entry.title));
        if (entry.items.empty()) {
            QAction* a = target->addAction(title);
            const int id = entry.command;
            a->setData(id);
            QObject::connect(a, &QAction::triggered, Frame(), [this, id] { RouteCommand(id); });
            items_.emplace(id, a);
            continue;
        }
        QMenu* popup = target->addMenu(title);
        popups_.push_back(popup);
        for (const TMenuItemRes& item : entry.items) {
            if (item.id == 0) {
                popup->addSeparator();
                continue;
            }
            QString text = to_qstring(translated(kMenuContext, item.label));
            const bool has_shortcut = item.shortcut && *item.shortcut;
            if (has_shortcut) text += QLatin1Char('\t') + to_qstring(item.shortcut);
            if (item.keys) {
                const QKeySequence keys(QString::fromLatin1(item.keys));
                if (!has_shortcut)
                    text += QLatin1Char('\t') + keys.toString(QKeySequence::NativeText);
                menu_keys_.emplace_back(keys, item.id);
            }
            QAction* a = popup->addAction(text);
            const int id = item.id;
            a->setData(id);
            QObject::connect(a, &QAction::triggered, Frame(), [this, id] { RouteCommand(id); });
            items_.emplace(id, a);
        }
        QObject::connect(popup, &QMenu::aboutToShow, Frame(),
                         [this, popup] { UpdateEnabled(popup); });
    }
}

void TFrameWindow::UpdateEnabled(QMenu* popup) {
    for (QAction* a : popup->actions())
        if (a->data().isValid()) a->setEnabled(IsCommandEnabled(a->data().toInt()));
}

std::vector<QAction*> TFrameWindow::MenuItems(int id) const {
    std::vector<QAction*> out;
    auto [lo, hi] = items_.equal_range(id);
    for (auto it = lo; it != hi; ++it) out.push_back(it->second);
    return out;
}

void TFrameWindow::RouteCommand(int id) {
    if (client_ && client_->Command(id)) return;
    if (id == CM_EXIT && HWindow) HWindow->close();
}

bool TFrameWindow::IsCommandEnabled(int id) {
    TCommandEnabler ce(id);
    if (client_) client_->CommandEnable(ce);
    return ce.IsEnabled();
}

void TFrameWindow::CheckMenuItem(int id, unsigned check) {
    for (QAction* a : MenuItems(id)) {
        a->setCheckable(true);
        a->setChecked((check & MF_CHECKED) != 0);
    }
}

bool TFrameWindow::IsMenuItemChecked(int id) const {
    for (QAction* a : MenuItems(id))
        if (a->isChecked()) return true;
    return false;
}

const TAccelRes* TFrameWindow::MatchAccelerator(const QKeyEvent& key) const {
    if (!Attr.AccelTable) return nullptr;
    const Qt::KeyboardModifiers m = key.modifiers();
    const unsigned mods = ((m & Qt::ShiftModifier) ? FSHIFT : 0) |
                          ((m & Qt::ControlModifier) ? FCONTROL : 0) |
                          ((m & Qt::AltModifier) ? FALT : 0);
    const std::uint16_t vk = virtual_key(key.key());
    const int ch = typed_character(key);
    for (const TAccelRes& a : Attr.AccelTable->entries) {
        const unsigned want = a.flags & (FSHIFT | FCONTROL | FALT);
        if (a.flags & FVIRTKEY) {
            if (vk != 0 && vk == a.key && mods == want) return &a;
        } else if (ch == a.key && ((mods & FALT) == (want & FALT))) {
            return &a;
        }
    }
    return nullptr;
}

int TFrameWindow::MatchMenuKey(const QKeyEvent& key) const {
    const QKeySequence pressed(key.keyCombination().toCombined() & ~Qt::KeypadModifier);
    for (const auto& [keys, id] : menu_keys_)
        if (keys.matches(pressed) == QKeySequence::ExactMatch) return id;
    return 0;
}

bool TFrameWindow::TranslateAccelerator(const QKeyEvent& key) {
    const TAccelRes* a = MatchAccelerator(key);
    const int command = a ? a->command : MatchMenuKey(key);
    if (command == 0) return false;
    // As with a greyed menu item, a disabled command does not run from its key.
    if (IsCommandEnabled(command)) RouteCommand(command);
    return true;
}

bool TFrameWindow::CanClose() {
    return !client_ || client_->CanClose();
}

void TFrameWindow::SetCaption(const QString& title) {
    title_ = title.toStdString();
    if (HWindow) HWindow->setWindowTitle(title);
}

QString TFrameWindow::Caption() const {
    return QString::fromStdString(title_);
}

void TFrameWindow::SetModifiedMark(bool modified) {
    if (HWindow) HWindow->setWindowModified(modified);
}

void TFrameWindow::SetStatusFields(const std::vector<QString>& fields) {
    if (!HWindow) return;
    QStatusBar* bar = Frame()->statusBar();
    while (status_fields_.size() < fields.size()) {
        auto* label = new QLabel(bar);
        bar->addPermanentWidget(label);
        status_fields_.push_back(label);
    }
    for (std::size_t k = 0; k < status_fields_.size(); ++k)
        status_fields_[k]->setText(k < fields.size() ? fields[k] : QString());
}

std::vector<QString> TFrameWindow::StatusFields() const {
    std::vector<QString> out;
    for (const QLabel* label : status_fields_) out.push_back(label->text());
    return out;
}

void TFrameWindow::SetRunTimeItems(int before_id,
                                   const std::vector<std::pair<int, QString>>& items) {
    for (QAction* a : run_time_items_) {
        for (auto it = items_.begin(); it != items_.end();)
            it = it->second == a ? items_.erase(it) : std::next(it);
        delete a;
    }
    run_time_items_.clear();
    const std::vector<QAction*> anchors = MenuItems(before_id);
    if (anchors.empty() || items.empty()) return;
    QAction* before = anchors.front();
    QMenu* popup = nullptr;
    for (QMenu* m : popups_)
        if (m->actions().contains(before)) popup = m;
    if (!popup) return;
    for (const auto& [id, label] : items) {
        auto* a = new QAction(label, popup);
        a->setData(id);
        QObject::connect(a, &QAction::triggered, Frame(), [this, id = id] { RouteCommand(id); });
        popup->insertAction(before, a);
        items_.emplace(id, a);
        run_time_items_.push_back(a);
    }
    QAction* separator = new QAction(popup);
    separator->setSeparator(true);
    popup->insertAction(before, separator);
    run_time_items_.push_back(separator);
}

TApplication::TApplication(const char* name) : name_(name ? name : "") {
    QApplication::setApplicationName(QString::fromLatin1(name_.c_str()));
}

TApplication::~TApplication() {
    delete MainWindow;
}

void TApplication::Start() {
    InitMainWindow();
    if (!MainWindow) return;
    MainWindow->Create();
    MainWindow->Show();
}

int TApplication::Run() {
    Start();
    if (!MainWindow) return 1;
    const int status = QApplication::exec();
    delete MainWindow;
    MainWindow = nullptr;
    return status;
}

}  // namespace mavelo::platform
