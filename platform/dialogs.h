// Every modal interaction of the program passes through one seam: message boxes, the input
// dialog, the file dialogs and the font dialog. Tests replace it with a scripted answerer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/font.h"

namespace mavelo::platform {

class TWindow;

// The file dialogs' record.
class TOpenSaveDialog {
  public:
    struct TData {
        std::uint32_t Flags = 0;  // OFN_ bits; the save dialog asks before replacing a file
                                  // with OFN_OVERWRITEPROMPT
        std::string FileName;     // in: the initial name or pattern; out: the chosen path
    };
};

constexpr std::uint32_t OFN_OVERWRITEPROMPT = 0x0002;
constexpr std::uint32_t OFN_HIDEREADONLY = 0x0004;
constexpr std::uint32_t OFN_PATHMUSTEXIST = 0x0800;
constexpr std::uint32_t OFN_FILEMUSTEXIST = 0x1000;

// The seam. Texts are the program's Shift-JIS bytes; file names are the system's bytes.
class TDialogSeam {
  public:
    virtual ~TDialogSeam() = default;
    // Returns IDOK, IDYES, IDNO or (with MB_YESNOCANCEL) IDCANCEL.
    virtual int MessageBox(TWindow* owner, const std::string& text, const std::string& caption,
                           unsigned style) = 0;
    // Edits text (at most max_bytes bytes); returns IDOK or IDCANCEL.
    virtual int InputDialog(TWindow* owner, const std::string& title, const std::string& prompt,
                            std::string& text, int max_bytes) = 0;
    // Return IDOK with data.FileName set, or IDCANCEL.
    virtual int OpenFileDialog(TWindow* owner, TOpenSaveDialog::TData& data) = 0;
    virtual int SaveFileDialog(TWindow* owner, TOpenSaveDialog::TData& data) = 0;
    // Returns IDOK with the font written into data, or IDCANCEL with data.Error set.
    virtual int ChooseFontDialog(TWindow* owner, TChooseFontDialog::TData& data) = 0;
    // A question with one button per choice and a Cancel (Esc and the title bar's close
    // cancel too); returns the index of the choice, or -1 when cancelled. The choices are
    // shown in their translation.
    virtual int ChoiceBox(TWindow* owner, const std::string& text, const std::string& caption,
                          const std::vector<std::string>& choices, int default_choice) {
        (void)owner, (void)text, (void)caption, (void)choices, (void)default_choice;
        return -1;
    }
};

// The seam in use: the real Qt dialogs unless a test has set its own.
TDialogSeam& Dialogs();
// Sets the seam; nullptr restores the real dialogs. The caller keeps ownership.
void SetDialogs(TDialogSeam* seam);

// The single-line input dialog: prompt, one field of at most size - 1 bytes, OK and Cancel.
class TInputDialog {
  public:
    TInputDialog(TWindow* parent, const char* title, const char* prompt, char* buffer, int size)
        : parent_(parent), title_(title), prompt_(prompt), buffer_(buffer), size_(size) {}
    // Returns IDOK after rewriting the buffer, else IDCANCEL with the buffer unchanged. Title
    // and prompt are shown in their translation when there is one.
    int Execute();

  private:
    TWindow* parent_;
    const char* title_;
    const char* prompt_;
    char* buffer_;
    int size_;
};

class TFileOpenDialog {
  public:
    TFileOpenDialog(TWindow* parent, TOpenSaveDialog::TData& data) : parent_(parent), data_(data) {}
    int Execute() { return Dialogs().OpenFileDialog(parent_, data_); }

  private:
    TWindow* parent_;
    TOpenSaveDialog::TData& data_;
};

class TFileSaveDialog {
  public:
    TFileSaveDialog(TWindow* parent, TOpenSaveDialog::TData& data) : parent_(parent), data_(data) {}
    int Execute() { return Dialogs().SaveFileDialog(parent_, data_); }

  private:
    TWindow* parent_;
    TOpenSaveDialog::TData& data_;
};

}  // namespace mavelo::platform
