// Loading text files into the window in their own encodings and line ends (JIS as its bytes
// or decoded), and saving the window back to its file or to another.
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/mavelo.h"
#include "codec/textfile.h"
#include "engine/detect.h"
#include "engine/sjis2jis.h"
#include "files/save.h"
#include "platform/text.h"
#include "platform/translations.h"
#include "platform/winapi.h"

namespace mavelo {

using namespace platform;

namespace {

const char kNulWarning[] =
    QT_TRANSLATE_NOOP("Messages", "The file holds NUL bytes.  Each is shown as '?'.");
const char kNotRegularMessage[] =
    QT_TRANSLATE_NOOP("Messages", "Can't save to this file: it is not a regular file.");
const char kSharedLinkMessage[] =
    QT_TRANSLATE_NOOP("Messages",
                      "Can't save to this file: it is reached through another user's symbolic "
                      "link in a shared folder such as /tmp.");

// A message in the interface's language with the system's reason for a failure in place of %s.
std::string with_reason(const char* format, int error) {
    std::string text = translated(kMessagesContext, format);
    const std::string reason = to_bytes(QString::fromLocal8Bit(std::strerror(error)));
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, reason);
    return text;
}

const char kLostWarning[] = QT_TRANSLATE_NOOP(
    "Messages",
    "%1 characters of this file have no Shift-JIS form: the window shows them as '?' or in "
    "another form, the first at line %2, character %3.  Save will not write over the file; "
    "Save to a file can keep the text under another name.");
const char kLostRefusal[] = QT_TRANSLATE_NOOP(
    "Messages",
    "Save does not write over this file: %1 of its characters are shown as '?' or in another "
    "form and would be lost.  Save to a file can keep the text under another name.");
const char kViewRefusal[] = QT_TRANSLATE_NOOP(
    "Messages",
    "Save does not write over this file: the window shows the decoded message, not the file's "
    "text.  Save to a file can keep the text under another name.");
const char kCannotCarry[] =
    QT_TRANSLATE_NOOP("Messages",
                      "The selected character cannot be saved in %1.  Choose another encoding with "
                      "Save to a file.");
const char kWhichEncoding[] = QT_TRANSLATE_NOOP("Messages", "Save in which encoding?");

// The message in the interface's language with its %1, %2 and %3 filled in.
std::string with_args(const char* format, const std::vector<std::string>& args) {
    return translated(kMessagesContext, format, args);
}

// The encoding a save writes for a file's decision: plain ASCII is UTF-8, this desktop's own;
// bytes that are no Japanese encoding stay the bytes they were.
codec::Charset save_charset(codec::Charset found) {
    switch (found) {
        case codec::Charset::Jis:
        case codec::Charset::Utf8:
        case codec::Charset::EucJp:
            return found;
        case codec::Charset::Ascii:
            return codec::Charset::Utf8;
        default:
            return codec::Charset::Sjis;
    }
}

const char* charset_label(codec::Charset c, bool bom) {
    switch (c) {
        case codec::Charset::Jis:
            return "JIS";
        case codec::Charset::Utf8:
            return bom ? QT_TRANSLATE_NOOP("Messages", "UTF-8 with BOM") : "UTF-8";
        case codec::Charset::EucJp:
            return "EUC-JP";
        default:
            return "Shift-JIS";
    }
}

// True when both names reach the same file.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

void TMaveloWin::CmLoadFile() {
    SubLoadFile(LoadMode::AsIs);
}

void TMaveloWin::CmFileLoadTrans() {
    SubLoadFile(LoadMode::Translate);
}

void TMaveloWin::SubLoadFile(LoadMode mode) {
    TOpenSaveDialog::TData FilenameData;
    FilenameData.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    FilenameData.FileName = "*.*";
    // Cancelled or failed, the dialog leaves the window as it was.
    if (TFileOpenDialog(this, FilenameData).Execute() != IDOK) return;
    LoadTextFile(FilenameData.FileName.c_str(), mode);
}

void TMaveloWin::LoadTextFile(const char* name, LoadMode mode) {
    // A file that is a MIME message is shown as Translate mail shows one; Save does not write
    // that view over the message.
    if ((mode == LoadMode::Translate || mode == LoadMode::Open) && LoadMail(name)) {
        File = {};
        File.Name = name;
        File.View = true;
        AddRecentFile(name);
        UpdateTitle();
        UpdateStatus();
        return;
    }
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
    // The whole file, read into a scratch copy first: a read that fails part way is reported
    // and leaves the window (and the workspace) as they were, instead of showing part of it.
    std::string data;
    char block[1 << 16];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) data.append(block, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        MessageBox(QT_TRANSLATE_NOOP("Messages", "Can't open this file."),
                   QT_TRANSLATE_NOOP("Messages", "fopen error"), MB_ICONSTOP);
        return;
    }
    // A NUL would end the text there and a later save would lose the rest: each becomes '?',
    // before the encoding is decided (no UTF-8 text holds a NUL).
    const auto nuls = static_cast<std::size_t>(std::count(data.begin(), data.end(), '\0'));
    std::replace(data.begin(), data.end(), '\0', '?');
    if (nuls > 0) MessageBox(kNulWarning, "WARNING", MB_ICONSTOP);
    // The file's encoding and line ends, decided from its bytes as the mail layer decides.
    const codec::FileDecision found = codec::decide_file(data);
    const codec::WindowText loaded = codec::file_text(data, found);
    // The workspace holds the input, as far as it has room.
    const std::size_t kept = std::min(loaded.bytes.size(), static_cast<std::size_t>(kTextMax));
    std::memcpy(Gs->ist, loaded.bytes.data(), kept);
    Gs->ist[kept] = 0;
    // The translating load decodes JIS (and what may hold it: ASCII and Shift-JIS bytes),
    // whatever its length; UTF-8 and EUC-JP are text already. Opening decodes only JIS.
    const codec::Charset c = found.decision.charset;
    const bool decode =
        (mode == LoadMode::Translate && c != codec::Charset::Utf8 && c != codec::Charset::EucJp) ||
        (mode == LoadMode::Open && c == codec::Charset::Jis);
    int status = DET_EOF;
    std::string shown;
    if (decode) status = DecodeText(loaded.bytes, shown);
    SetWindowText(decode ? shown.c_str() : loaded.bytes.c_str());
    SetModified(false);
    File = {};
    File.Name = name;
    File.Charset = save_charset(c);
    File.Bom = found.bom;
    File.LineEnds = found.line_ends;
    File.Forms = loaded.forms;
    File.Lost = loaded.lost + nuls;
    // A JIS file shown as its bytes is written back through the encoder, which gives those
    // bytes again unless they hold what the encoder writes otherwise (8-bit bytes, line ends
    // of several kinds): then Save writes the bytes as they are.
    if (!decode && c == codec::Charset::Jis &&
        codec::with_line_ends(EncodeText(GetText()), found.line_ends) != data)
        File.Charset = codec::Charset::Sjis;
    AddRecentFile(name);
    UpdateTitle();
    UpdateStatus();
    if (loaded.lost > 0)
        MessageBox(
            with_args(kLostWarning, {std::to_string(loaded.lost), std::to_string(loaded.line),
                                     std::to_string(loaded.column)})
                .c_str(),
            "WARNING", MB_ICONSTOP);
    if (decode) ReportESC(status);
}

// The Save command's texts, for the translations (message boxes look their text up).
[[maybe_unused]] const char* const kSaveTexts[] = {
    QT_TRANSLATE_NOOP("Messages", "Can't create this file."),
    QT_TRANSLATE_NOOP("Messages", "Save in Shift-JIS?  (Yes=Shift-JIS, No=JIS)"),
    QT_TRANSLATE_NOOP("Messages", "Question"),
    QT_TRANSLATE_NOOP("Messages", "Can't save to this file: it is read-only."),
};

bool TMaveloWin::CheckTarget(const std::string& path) {
    // What cannot be saved to is said before anything is asked or opened.
    switch (CheckSaveTarget(path)) {
        case SaveTarget::NotRegular:
            MessageBox(kNotRegularMessage, "WARNING", MB_ICONSTOP);
            return false;
        case SaveTarget::ReadOnly:
            MessageBox("Can't save to this file: it is read-only.", "WARNING", MB_ICONSTOP);
            return false;
        case SaveTarget::CannotCreate:
            MessageBox("Can't create this file.", "fopen error", MB_ICONSTOP);
            return false;
        case SaveTarget::SharedLink:
            MessageBox(kSharedLinkMessage, "WARNING", MB_ICONSTOP);
            return false;
        case SaveTarget::Ok:
            break;
    }
    return true;
}

std::string TMaveloWin::SaveBackRefusal() const {
    if (File.View) return translated(kMessagesContext, kViewRefusal);
    if (File.Lost > 0) return with_args(kLostRefusal, {std::to_string(File.Lost)});
    return {};
}

void TMaveloWin::CmSave() {
    if (File.Name.empty()) {
        CmSaveFile();
        return;
    }
    const std::string refusal = SaveBackRefusal();
    if (!refusal.empty()) {
        MessageBox(refusal.c_str(), "WARNING", MB_ICONSTOP);
        return;
    }
    if (!CheckTarget(File.Name)) return;
    WriteTextFile(File.Name, File.Charset, File.Bom, File.LineEnds, File.Forms);
}

void TMaveloWin::CmSaveFile() {
    TOpenSaveDialog::TData data;
    data.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    if (TFileSaveDialog(this, data).Execute() != IDOK) return;
    const std::string path = data.FileName;
    if (!CheckTarget(path)) return;
    // The file the text came from is not replaced by a text that lost characters of it.
    if (!File.Name.empty() && same_file(path, File.Name)) {
        const std::string refusal = SaveBackRefusal();
        if (!refusal.empty()) {
            MessageBox(refusal.c_str(), "WARNING", MB_ICONSTOP);
            return;
        }
    }
    // The encoding: Shift-JIS or JIS, and the file's own when it is UTF-8 or EUC-JP. Cancel
    // writes nothing.
    const codec::Charset own = File.Name.empty() ? codec::Charset::Sjis : File.Charset;
    codec::Charset charset;
    if (own == codec::Charset::Utf8 || own == codec::Charset::EucJp) {
        const codec::Charset offered[] = {own, codec::Charset::Sjis, codec::Charset::Jis};
        const int k = Dialogs().ChoiceBox(this, translated(kMessagesContext, kWhichEncoding),
                                          translated(kMessagesContext, "Question"),
                                          {charset_label(own, File.Bom), "Shift-JIS", "JIS"}, 0);
        if (k < 0 || k > 2) return;
        charset = offered[k];
    } else {
        const int answer = MessageBox("Save in Shift-JIS?  (Yes=Shift-JIS, No=JIS)", "Question",
                                      MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDYES)
            charset = codec::Charset::Sjis;
        else if (answer == IDNO)
            charset = codec::Charset::Jis;
        else
            return;
    }
    // A text from no file takes LF, this desktop's line end; a file keeps its own.
    const codec::LineEnd le = File.Name.empty() ? codec::LineEnd::Lf : File.LineEnds;
    const bool bom = charset == codec::Charset::Utf8 && File.Bom;
    const unsigned forms = charset == codec::Charset::Utf8 ? File.Forms : 0;
    if (!WriteTextFile(path, charset, bom, le, forms)) return;
    // The window's text belongs to the file it was saved to now.
    File = {};
    File.Name = path;
    File.Charset = charset;
    File.Bom = bom;
    File.LineEnds = le;
    File.Forms = forms;
    AddRecentFile(path);
    UpdateTitle();
    UpdateStatus();
}

bool TMaveloWin::WriteTextFile(const std::string& path, codec::Charset charset, bool bom,
                               codec::LineEnd le, unsigned forms) {
    // The whole text, whatever its length, in the window's CR LF line ends.
    const std::string text = GetText();
    std::string bytes;
    if (charset == codec::Charset::Jis) {
        std::string jis;
        if (!JisText(text, jis)) return false;
        bytes = codec::with_line_ends(jis, le);
    } else {
        std::size_t bad = 0;
        if (!codec::file_bytes(text, charset, bom, le, forms, bytes, &bad)) {
            SetSelection(bad, bad + 1);
            MessageBox(with_args(kCannotCarry, {charset_label(charset, false)}).c_str(), "WARNING",
                       MB_ICONSTOP);
            return false;
        }
    }
    const SaveResult r = SaveBytes(path, bytes);
    switch (r.kind) {
        case SaveResult::Saved:
            SetModified(false);
            return true;
        case SaveResult::CannotCreate:
            MessageBox("Can't create this file.", "fopen error", MB_ICONSTOP);
            break;
        case SaveResult::NotRegular:
            MessageBox(kNotRegularMessage, "WARNING", MB_ICONSTOP);
            break;
        case SaveResult::SharedLink:
            MessageBox(kSharedLinkMessage, "WARNING", MB_ICONSTOP);
            break;
        case SaveResult::Failed:
            MessageBox(with_reason(QT_TRANSLATE_NOOP("Messages",
                                                     "Saving failed: %s.  The file is as it was."),
                                   r.error)
                           .c_str(),
                       "WARNING", MB_ICONSTOP);
            break;
        case SaveResult::Partial:
            MessageBox(
                with_reason(
                    QT_TRANSLATE_NOOP(
                        "Messages",
                        "Saving failed part way: %s.  The file holds only part of the text."),
                    r.error)
                    .c_str(),
                "WARNING", MB_ICONSTOP);
            break;
    }
    return false;
}

void TMaveloWin::FileDropped(const std::string& name) {
    // As Ctrl+O loads it, once the close question lets the text go.
    if (!AskToKeepChanges()) return;
    LoadTextFile(name.c_str(), LoadMode::AsIs);
}

}  // namespace mavelo
