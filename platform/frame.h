// The application object and the frame window: menu, accelerators, command routing, closing.
#pragma once

#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QMainWindow>

#include <future>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/resource.h"
#include "platform/window.h"

class QAction;
class QKeyEvent;
class QLabel;
class QMenu;

namespace mavelo::platform {

class TAcceleratorFilter;

class TFrameWindow : public TWindow {
  public:
    // The frame owns client.
    TFrameWindow(const char* title, TWindow* client);
    ~TFrameWindow() override;

    // Builds the menu bar from the resource (when the widget is created).
    void AssignMenu(const TMenuRes& menu);
    struct TAttr {
        const TAccelTableRes* AccelTable = nullptr;
    } Attr;
    void SetIcon(const QIcon& icon);
    // The icon from an image file (or resource), read on a thread of its own while the frame
    // is being created, and set before the frame shows.
    void SetIconFile(const QString& path);

    // Creates the frame and its client (running the client's SetupWindow).
    void Create() override;
    // Shows the frame where and as large as it was when it last closed; the first time at the
    // size its client asks for, within the screen.
    void Show();
    // Keeps the frame's place and size in the user's settings (done when it closes).
    void SavePlacement();

    // Runs a command: the client's handlers first, then the frame's own (CM_EXIT).
    void RouteCommand(int id);
    // The client's answer for id; commands nobody rules on are enabled.
    bool IsCommandEnabled(int id);
    // Sets the check mark of every menu item with this id (MF_CHECKED or MF_UNCHECKED).
    void CheckMenuItem(int id, unsigned check);
    bool IsMenuItemChecked(int id) const;
    // Runs the accelerator that matches the key, if any; true when one did.
    bool TranslateAccelerator(const QKeyEvent& key);
    // The accelerator entry a key matches, or null.
    const TAccelRes* MatchAccelerator(const QKeyEvent& key) const;
    // The command of the menu items' further keys (Ctrl+O) that a key matches, or 0.
    int MatchMenuKey(const QKeyEvent& key) const;

    TWindow* GetClientWindow() const { return client_.get(); }
    QMainWindow* Frame() const { return static_cast<QMainWindow*>(HWindow.data()); }
    // The menu items of a command (a command may sit on several items).
    std::vector<QAction*> MenuItems(int id) const;
    // The popups, in menu-bar order, for tests and the enabling pass.
    std::vector<QMenu*> Popups() const { return popups_; }

    // Asks the client whether the frame may close.
    bool CanClose() override;

    // The frame's title; a "[*]" in it shows the mark of unsaved edits while SetModifiedMark
    // is on.
    void SetCaption(const QString& title);
    QString Caption() const;
    void SetModifiedMark(bool modified);
    // The status bar's fields, left to right.
    void SetStatusFields(const std::vector<QString>& fields);
    std::vector<QString> StatusFields() const;
    // Items made at run time (id and label), placed with a separator before the item before_id
    // of its popup; they replace the items set so before.
    void SetRunTimeItems(int before_id, const std::vector<std::pair<int, QString>>& items);

  protected:
    QWidget* CreateWidget() override;

  private:
    bool RestorePlacement();
    void BuildMenu();
    void UpdateEnabled(QMenu* popup);

    std::string title_;
    std::unique_ptr<TWindow> client_;
    const TMenuRes* menu_ = nullptr;
    QIcon icon_;
    std::future<QImage> icon_image_;
    std::multimap<int, QAction*> items_;
    std::vector<std::pair<QKeySequence, int>> menu_keys_;
    std::vector<QMenu*> popups_;
    std::unique_ptr<TAcceleratorFilter> accel_filter_;
    std::vector<QAction*> run_time_items_;
    std::vector<QLabel*> status_fields_;
};

// The application: builds its main window in InitMainWindow and runs the message loop.
class TApplication {
  public:
    explicit TApplication(const char* name);
    virtual ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Builds, creates and shows the main window, runs the loop until it is gone; returns the
    // exit status.
    int Run();
    // Builds, creates and shows the main window without running the loop.
    void Start();

    TFrameWindow* GetMainWindow() const { return MainWindow; }
    const std::string& GetName() const { return name_; }

  protected:
    virtual void InitMainWindow() = 0;
    void SetMainWindow(TFrameWindow* frame) { MainWindow = frame; }
    TFrameWindow* MainWindow = nullptr;

  private:
    std::string name_;
};

// The menu of a frame, for check marks by command id.
class TMenu {
  public:
    explicit TMenu(TFrameWindow* frame) : frame_(frame) {}
    void CheckMenuItem(int id, unsigned flags) {
        if (frame_) frame_->CheckMenuItem(id, flags);
    }

  private:
    TFrameWindow* frame_;
};

}  // namespace mavelo::platform
