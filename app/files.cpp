// Loading text files into the window (as they are, or decoded from JIS) and saving the window.
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/mavelo.h"
#include "files/save.h"
#include "platform/text.h"
#include "platform/translations.h"
#include "engine/detect.h"
#include "engine/sjis2jis.h"
#include "platform/winapi.h"

namespace mavelo {

using namespace platform;

namespace {

const char kNulWarning[] =
    QT_TRANSLATE_NOOP("Messages", "The file holds NUL bytes.  Each is shown as '?'.");
const char kNotRegularMessage[] =
    QT_TRANSLATE_NOOP("Messages", "Can't save to this file: it is not a regular file.");

// A message in the interface's language with the system's reason for a failure in place of %s.
std::string with_reason(const char* format, int error) {
    std::string text = translated(kMessagesContext, format);
    const std::string reason = to_bytes(QString::fromLocal8Bit(std::strerror(error)));
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, reason);
    return text;
}

}  // namespace

void TMaveloWin::CmLoadFile() {
    SubLoadFile(2);
}

void TMaveloWin::CmFileLoadTrans() {
    SubLoadFile(1);
}

void TMaveloWin::SubLoadFile(int mode) {
    TOpenSaveDialog::TData FilenameData;
    FilenameData.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    FilenameData.Filter = "";
    FilenameData.InitialDir = "*.*";
    FilenameData.DefExt = "*";
    FilenameData.FileName = "*.*";
    if (TFileOpenDialog(this, FilenameData).Execute() != IDOK) {
        if (FilenameData.Error != 0) {
            char msg[50];
            std::snprintf(msg, sizeof msg, "GetOpenFileName returned Error #%ld",
                          static_cast<long>(FilenameData.Error));
            MessageBox(msg, QT_TRANSLATE_NOOP("Messages", "WARNING"), MB_ICONSTOP);
        }
        return;
    }
    LoadTextFile(FilenameData.FileName.c_str(), mode);
}

void TMaveloWin::LoadTextFile(const char* name, int mode) {
    // A file that is a MIME message is shown as Translate mail shows one.
    if (mode == 1 && LoadMail(name)) return;
    char* buf = reinterpret_cast<char*>(Gs->ist);
    // Opened without blocking, and only a regular file: a FIFO or a device would hang the
    // window, and is treated like a file that cannot be opened.
    const int fd = OpenRegularFile(name, O_RDONLY);
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!f) {
        if (fd >= 0) ::close(fd);
        MessageBox(QT_TRANSLATE_NOOP("Messages", "Can't open this file."),
                   QT_TRANSLATE_NOOP("Messages", "fopen error"), MB_ICONSTOP);
        return;
    }
    // The file is read into a scratch copy first: a read that fails part way is reported and
    // leaves the window (and the workspace) as they were, instead of showing part of the file.
    std::string data(static_cast<std::size_t>(kTextMax), '\0');
    const std::size_t size = std::fread(data.data(), 1, data.size(), f);
    const bool more = size == data.size() && std::fgetc(f) != EOF;
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        MessageBox(QT_TRANSLATE_NOOP("Messages", "Can't open this file."),
                   QT_TRANSLATE_NOOP("Messages", "fopen error"), MB_ICONSTOP);
        return;
    }
    if (more)
        MessageBox(QT_TRANSLATE_NOOP("Messages", "File too big. (Max.=10K) The end was truncated."),
                   QT_TRANSLATE_NOOP("Messages", "WARNING"), MB_ICONSTOP);
    // A NUL would end the text there and a later save would lose the rest: each becomes '?'.
    const auto nul =
        std::find(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size), '\0');
    if (nul != data.begin() + static_cast<std::ptrdiff_t>(size)) {
        std::replace(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size), '\0', '?');
        MessageBox(kNulWarning, "WARNING", MB_ICONSTOP);
    }
    std::memcpy(buf, data.data(), size);
    buf[size] = 0;
    int status = DET_EOF;
    if (mode == 1) {
        status = DecodeInput();
        buf = ConvertedText();
    }
    SetWindowText(buf);
    HandleMessage(EM_SETMODIFY, 0);
    if (mode == 1) ReportESC(status);
}

// The Save command's texts, for the translations (message boxes look their text up).
[[maybe_unused]] const char* const kSaveTexts[] = {
    QT_TRANSLATE_NOOP("Messages", "Can't create this file."),
    QT_TRANSLATE_NOOP("Messages", "Save in Shift-JIS?  (Yes=Shift-JIS, No=JIS)"),
    QT_TRANSLATE_NOOP("Messages", "Question"),
    QT_TRANSLATE_NOOP("Messages", "Can't save to this file: it is read-only."),
};

void TMaveloWin::CmSaveFile() {
    TOpenSaveDialog::TData data;
    data.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    data.Filter = "";
    data.InitialDir = "*.*";
    data.DefExt = "*";
    if (TFileSaveDialog(this, data).Execute() != IDOK) return;
    const std::string& path = data.FileName;
    // What cannot be saved to is said before the question, and nothing is opened.
    switch (CheckSaveTarget(path)) {
        case SaveTarget::NotRegular:
            MessageBox(kNotRegularMessage, "WARNING", MB_ICONSTOP);
            return;
        case SaveTarget::ReadOnly:
            MessageBox("Can't save to this file: it is read-only.", "WARNING", MB_ICONSTOP);
            return;
        case SaveTarget::CannotCreate:
            MessageBox("Can't create this file.", "fopen error", MB_ICONSTOP);
            return;
        case SaveTarget::Ok:
            break;
    }
    // The whole text, whatever its length. The window's line ends are already CR LF: the
    // bytes are written as they are.
    std::string text = GetText();
    if (MessageBox("Save in Shift-JIS?  (Yes=Shift-JIS, No=JIS)", "Question",
                   MB_YESNO | MB_ICONQUESTION) == IDNO)
        text = EncodeText(text);
    const SaveResult r = SaveBytes(path, text);
    switch (r.kind) {
        case SaveResult::Saved:
            HandleMessage(EM_SETMODIFY, 0);
            break;
        case SaveResult::CannotCreate:
            MessageBox("Can't create this file.", "fopen error", MB_ICONSTOP);
            break;
        case SaveResult::NotRegular:
            MessageBox(kNotRegularMessage, "WARNING", MB_ICONSTOP);
            break;
        case SaveResult::Failed:
            MessageBox(with_reason(QT_TRANSLATE_NOOP("Messages",
                                                     "Saving failed: %s.  The file is as it was."),
                                   r.error)
                           .c_str(),
                       "WARNING", MB_ICONSTOP);
            break;
        case SaveResult::Partial:
            MessageBox(with_reason(
                           QT_TRANSLATE_NOOP(
                               "Messages",
                               "Saving failed part way: %s.  The file holds only part of the text."),
                           r.error)
                           .c_str(),
                       "WARNING", MB_ICONSTOP);
            break;
    }
}

}  // namespace mavelo
