// Loading text files into the window (as they are, or decoded from JIS) and saving the window.
#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/mavelo.h"
#include "engine/detect.h"
#include "engine/sjis2jis.h"
#include "platform/winapi.h"

namespace mavelo {

using namespace platform;

void TMaveloWin::CmLoadFile() {
    SubLoadFile(2);
}

void TMaveloWin::CmFileLoadTrans() {
    SubLoadFile(1);
}

void TMaveloWin::SubLoadFile(int mode) {
    char* buf = reinterpret_cast<char*>(Gs->ist);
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
            MessageBox(msg, "WARNING", MB_ICONSTOP);
        }
        return;
    }
    if (mode == 1 && LoadMail(FilenameData.FileName)) return;
    std::FILE* f = std::fopen(FilenameData.FileName.c_str(), "rb");
    if (!f) {
        MessageBox("Can't open this file.", "fopen error", MB_ICONSTOP);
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
        MessageBox("Can't open this file.", "fopen error", MB_ICONSTOP);
        return;
    }
    if (more) MessageBox("File too big. (Max.=10K) The end was truncated.", "WARNING", MB_ICONSTOP);
    std::memcpy(buf, data.data(), size);
    buf[size] = 0;
    int status = DET_EOF;
    if (mode == 1) {
        status = DecodeInput();
        buf = ConvertedText();
    }
    SetWindowText(buf);
    if (mode == 1) ReportESC(status);
}

void TMaveloWin::CmSaveFile() {
    TOpenSaveDialog::TData data;
    data.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    data.Filter = "";
    data.InitialDir = "*.*";
    data.DefExt = "*";
    if (TFileSaveDialog(this, data).Execute() != IDOK) return;
    // The text goes to a temporary file that replaces the chosen one only once all of it is
    // written, so a failed save leaves the old file as it was.
    QSaveFile file(QFile::decodeName(data.FileName.c_str()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        MessageBox("Can't create this file.", "fopen error", MB_ICONSTOP);
        return;
    }
    ReadInput();
    const char* text = reinterpret_cast<const char*>(Gs->ist);
    if (MessageBox("Save in Shift-JIS?  (Yes=Shift-JIS, No=JIS)", "Question",
                   MB_YESNO | MB_ICONQUESTION) == IDNO) {
        ConvertSJIS2JIS(Gs);
        text = ConvertedText();
    }
    // The window's line ends are already CR LF: the bytes are written as they are.
    const auto length = static_cast<qint64>(std::strlen(text));
    // Unbuffered, so a write that fails (a full disk) fails here; commit() alone does not see
    // every failed flush.
    if (file.write(text, length) != length || !file.flush() ||
        file.error() != QFileDevice::NoError || !file.commit()) {
        file.cancelWriting();
        MessageBox("Can't create this file.", "fopen error", MB_ICONSTOP);
    }
}

}  // namespace mavelo
