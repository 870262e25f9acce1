// Windows, command routing and enabling: the shapes the application's window classes build on.
#pragma once

#include <QPointer>
#include <QWidget>

#include <string>

namespace mavelo::platform {

class TFrameWindow;

// Asked when a menu opens (or an accelerator fires) whether command Id may run.
class TCommandEnabler {
  public:
    explicit TCommandEnabler(int id) : Id(id) {}
    void Enable(bool enable = true) {
        enabled_ = enable;
        handled_ = true;
    }
    bool IsEnabled() const { return enabled_; }
    bool WasHandled() const { return handled_; }
    const int Id;

  private:
    bool enabled_ = true;
    bool handled_ = false;
};

// A window with a widget, a parent frame, command handling and the one message-box call.
class TWindow {
  public:
    virtual ~TWindow();
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    // Creates the widget, then runs SetupWindow.
    virtual void Create();
    // Runs once the widget exists.
    virtual void SetupWindow() {}
    // Asked before the main window closes; false keeps it open.
    virtual bool CanClose() { return true; }
    // Runs command id; false when this window has no handler for it.
    virtual bool Command(int id);
    // Sets the enabled state of ce.Id when this window rules on it.
    virtual void CommandEnable(TCommandEnabler& ce);

    // Shows a modal message box owned by this window; text and caption are Shift-JIS bytes,
    // shown in their translation (context kMessagesContext) when there is one.
    int MessageBox(const char* text, const char* caption, unsigned style);

    QWidget* widget() const { return HWindow; }

    QPointer<QWidget> HWindow;
    TFrameWindow* Parent = nullptr;

  protected:
    TWindow() = default;
    // Makes the window's widget; called once by Create.
    virtual QWidget* CreateWidget() = 0;
};

}  // namespace mavelo::platform
