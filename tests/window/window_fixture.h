// A real Mavelo window on the test's Qt platform, started in a scratch folder of its own, with
// the dialog seam scripted; and the same window already started for each case.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QSettings>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <unistd.h>

#include "app/mavelo.h"
#include "common/files.h"
#include "scripted_dialogs.h"

namespace mavelo::test {

// The application, reachable for tests.
class TestApp : public TMaveloApp {
  public:
    using TMaveloApp::InitMainWindow;
};

// A reply longer than the workspace: 3,620 kanji each followed by 'A', then a line break and
// tail, in Shift-JIS and in the JIS the encoder makes of it.
struct LongReply {
    std::string sjis, jis;
};
inline LongReply long_reply(const std::string& tail) {
    LongReply r;
    for (int k = 0; k < 3620; ++k) {
        r.sjis +=
            "\x88\x9f"
            "A";
        r.jis += "\x1b$B0!\x1b(JA";
    }
    r.sjis += "\r\n" + tail;
    r.jis += "\r\n" + tail;
    return r;
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        ASSERT_EQ(chdir(scratch_.path().c_str()), 0);
        // The window's placement and the dialogs' folder are kept in a folder of the test's.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(scratch_.file("config")));
        QApplication::clipboard()->clear();
    }

    void TearDown() override {
        app_.reset();
        if (chdir(old_cwd_) != 0) ADD_FAILURE() << "cannot return to " << old_cwd_;
    }

    // Starts the program in the scratch folder; a settings file, if wanted, is written first.
    void Start() {
        app_ = std::make_unique<TestApp>();
        app_->Start();
        ASSERT_NE(app_->GetMainWindow(), nullptr);
        QApplication::processEvents();
    }

    // Closes the window as the user would; returns whether it closed.
    bool Close() {
        const bool closed = frame()->Frame()->close();
        QApplication::processEvents();
        return closed;
    }

    std::string path(const std::string& name) const { return scratch_.file(name); }
    std::string prefs_path() const { return path(kPrefsFile); }

    platform::TFrameWindow* frame() const { return app_->GetMainWindow(); }
    TMaveloWin* win() const { return static_cast<TMaveloWin*>(frame()->GetClientWindow()); }

    // The window's text as bytes, and a way to put bytes in it.
    std::string text() const { return win()->GetText(); }
    void set_text(const std::string& bytes) { win()->SetWindowText(bytes.c_str()); }

    // The clipboard's text in bytes (CR LF line ends), and bytes put on it.
    static std::string clipboard_bytes();
    static void set_clipboard_bytes(const std::string& bytes);

    ScriptedDialogs dialogs;

  private:
    ScratchDir scratch_;
    char old_cwd_[4096] = {};
    std::unique_ptr<TestApp> app_;
};

// A window started before each case without a settings file, the record of dialogs cleared of
// the warning that start shows for the missing file.
class StartedWindowTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (HasFatalFailure()) return;
        Start();
        dialogs.shown.clear();
    }
};

}  // namespace mavelo::test
