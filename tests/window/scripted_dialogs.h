// A scripted user for the dialog seam: answers queued by the test, and a record of every
// dialog shown with exactly what it showed.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/winapi.h"

namespace mavelo::test {

struct Shown {
    enum Kind { Message, Input, Open, Save, Font, Choice } kind;
    std::string text;         // message text, or the input dialog's prompt
    std::string caption;      // message caption, or the input dialog's title
    unsigned style = 0;       // message-box style
    std::string initial;      // input dialog: the field's initial text; file dialogs: FileName;
                              // choice box: the choices, each followed by '|'
    int max_bytes = 0;        // input dialog: the field's limit
    std::uint32_t flags = 0;  // file and font dialogs: Flags
    int default_choice = -1;  // choice box: the choice of the default button
};

class ScriptedDialogs : public platform::TDialogSeam {
  public:
    // One answer: a result, and for input, file and font dialogs what the user entered.
    struct Reply {
        int result = platform::IDOK;
        std::string text;  // input dialog entry or chosen file name
        std::function<void(platform::TChooseFontDialog::TData&)> font;
        std::uint32_t error = 0;  // font dialog: Error after a failure
    };

    ScriptedDialogs() { platform::SetDialogs(this); }
    ~ScriptedDialogs() override { platform::SetDialogs(nullptr); }

    void Answer(int result, std::string text = {}) {
        answers_.push_back({result, std::move(text), {}, 0});
    }
    void AnswerFont(std::function<void(platform::TChooseFontDialog::TData&)> choose) {
        answers_.push_back({platform::IDOK, {}, std::move(choose), 0});
    }
    void AnswerFailure(std::uint32_t error) {
        answers_.push_back({platform::IDCANCEL, {}, {}, error});
    }

    std::vector<Shown> shown;
    bool AllAnswered() const { return answers_.empty(); }
    // The message boxes shown, in order; those with the caption except_caption left out.
    std::vector<Shown> Messages(const char* except_caption = nullptr) const {
        std::vector<Shown> out;
        for (const Shown& s : shown)
            if (s.kind == Shown::Message && !(except_caption && s.caption == except_caption))
                out.push_back(s);
        return out;
    }

    int MessageBox(platform::TWindow*, const std::string& text, const std::string& caption,
                   unsigned style) override {
        shown.push_back({Shown::Message, text, caption, style, {}, 0, 0});
        // A message box with no scripted answer is closed with its default button; the
        // three-way question must be scripted.
        if ((style & 0x0F) == platform::MB_YESNOCANCEL)
            return Next(platform::IDCANCEL, true).result;
        const bool yesno = (style & 0x0F) == platform::MB_YESNO;
        return Next(yesno ? platform::IDYES : platform::IDOK).result;
    }
    // A choice box is answered with the index of a choice (Answer(1)), or -1 for Cancel.
    int ChoiceBox(platform::TWindow*, const std::string& text, const std::string& caption,
                  const std::vector<std::string>& choices, int default_choice) override {
        std::string all;
        for (const std::string& c : choices) all += c + "|";
        Shown s{Shown::Choice, text, caption, 0, all, 0, 0};
        s.default_choice = default_choice;
        shown.push_back(s);
        return Next(-1, true).result;
    }
    int InputDialog(platform::TWindow*, const std::string& title, const std::string& prompt,
                    std::string& text, int max_bytes) override {
        shown.push_back({Shown::Input, prompt, title, 0, text, max_bytes, 0});
        const auto a = Next(platform::IDCANCEL, true);
        if (a.result != platform::IDOK) return a.result;
        // The real field takes no more than its limit: an entry that the user could not have
        // typed is the test's mistake, and is not cut here to fit.
        if (a.text.size() > static_cast<std::size_t>(max_bytes)) {
            ADD_FAILURE() << "an entry of " << a.text.size() << " bytes in a field of at most "
                          << max_bytes << " bytes";
            return platform::IDCANCEL;
        }
        text = a.text;
        return a.result;
    }
    int OpenFileDialog(platform::TWindow*, platform::TOpenSaveDialog::TData& data) override {
        return File(Shown::Open, data);
    }
    int SaveFileDialog(platform::TWindow*, platform::TOpenSaveDialog::TData& data) override {
        return File(Shown::Save, data);
    }
    int ChooseFontDialog(platform::TWindow*, platform::TChooseFontDialog::TData& data) override {
        shown.push_back({Shown::Font, {}, {}, 0, {}, 0, data.Flags});
        const auto a = Next(platform::IDCANCEL, true);
        if (a.result != platform::IDOK || !a.font) {
            data.Error = a.error;
            return platform::IDCANCEL;
        }
        a.font(data);
        data.Flags |= platform::CF_ENABLEHOOK;
        data.Error = 0;
        return platform::IDOK;
    }

  private:
    int File(Shown::Kind kind, platform::TOpenSaveDialog::TData& data) {
        shown.push_back({kind, {}, {}, 0, data.FileName, 0, data.Flags});
        const auto a = Next(platform::IDCANCEL, true);
        if (a.result != platform::IDOK) return platform::IDCANCEL;
        data.FileName = a.text;
        return platform::IDOK;
    }
    Reply Next(int fallback, bool must_be_scripted = false) {
        if (answers_.empty()) {
            if (must_be_scripted)
                ADD_FAILURE() << "a dialog was shown that the test did not expect";
            return {fallback, {}, {}, 0};
        }
        Reply a = answers_.front();
        answers_.pop_front();
        return a;
    }
    std::deque<Reply> answers_;
};

}  // namespace mavelo::test
