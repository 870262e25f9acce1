// The settings file: one 110-byte record, read at start and written back at close.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/mavelo.h"
#include "files/save.h"
#include "platform/winapi.h"

namespace mavelo {

const char kPrefsFile[] = "Mavelo1.prf";

namespace {

constexpr std::size_t kFontDataSize = platform::TChooseFontDialog::TData::kSize;
constexpr std::size_t kRecordSize = sizeof TMaveloWin::LoadedPrefs;

// The record's fields, by offset and width: FontData, AutoDetect, ReportFlag, QuoteStr, escstr.
struct Field {
    std::size_t at, width;
};
constexpr Field kFields[] = {{0, kFontDataSize}, {76, 2}, {78, 2}, {80, 20}, {100, 10}};
static_assert(kFontDataSize == 76 && kRecordSize == 110, "the record's layout");

void put16(unsigned char* p, std::int16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(static_cast<std::uint16_t>(v) >> 8);
}
std::int16_t get16(const unsigned char* p) {
    return static_cast<std::int16_t>(p[0] | p[1] << 8);
}

void set_defaults(TMaveloWin& w) {
    std::strcpy(w.QuoteStr, "> ");
    w.Gs->escstr[0] = 0;
    w.ReportFlag = 1;
    w.AutoDetect = 1;
    w.FontData.DC = 0;
    w.FontData.Flags =
        platform::CF_SCREENFONTS | platform::CF_EFFECTS | platform::CF_FORCEFONTEXIST;
    w.FontData.Style = 0;
    w.FontData.FontType = platform::SCREEN_FONTTYPE;
    w.FontData.SizeMin = 0;
    w.FontData.SizeMax = 0;
}

// The record of the window's fields, as the file stores it.
void make_record(const TMaveloWin& w, unsigned char* rec) {
    w.FontData.Write(rec);
    put16(rec + 76, w.AutoDetect);
    put16(rec + 78, w.ReportFlag);
    std::memcpy(rec + 80, w.QuoteStr, 20);
    std::memcpy(rec + 100, w.Gs->escstr, 10);
}

// Reads at the file's start, unbuffered, going on after a short read; returns the bytes read
// before the end of the file, or -1 on an error.
long read_at_start(int fd, unsigned char* p, std::size_t len) {
    std::size_t done = 0;
    while (done < len) {
        const ssize_t n = pread(fd, p + done, len - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

}  // namespace

void TMaveloWin::LoadPrefs() {
    // "r+b" opened without blocking and only on a regular file: a FIFO of that name would hang
    // the start; anything but a regular file counts as missing.
    const int fd = OpenRegularFile(kPrefsFile, O_RDWR);
    Preff = fd >= 0 ? ::fdopen(fd, "r+b") : nullptr;
    if (!Preff && fd >= 0) ::close(fd);
    if (!Preff) {
        MessageBox(QT_TRANSLATE_NOOP("Messages",
                                     "Couldn't open Mavelo1.prf.  Default settings will be used."),
                   QT_TRANSLATE_NOOP("Messages", "WARNING"), platform::MB_ICONSTOP);
        set_defaults(*this);
        return;
    }
    // A short file leaves the fields it does not reach at their defaults.
    set_defaults(*this);
    unsigned char font[kFontDataSize];
    FontData.Write(font);
    std::fread(font, 1, kFontDataSize, Preff);
    FontData.Read(font);
    unsigned char word[2];
    put16(word, AutoDetect);
    std::fread(word, 1, 2, Preff);
    AutoDetect = get16(word);
    put16(word, ReportFlag);
    std::fread(word, 1, 2, Preff);
    ReportFlag = get16(word);
    std::fread(QuoteStr, 1, sizeof QuoteStr, Preff);
    std::fread(Gs->escstr, 1, sizeof Gs->escstr, Preff);
    // The strings end within their widths whatever the file holds; a field that has its NUL
    // keeps every byte, so an unchanged file is written back as it was.
    if (!std::memchr(QuoteStr, 0, sizeof QuoteStr)) QuoteStr[sizeof QuoteStr - 1] = 0;
    if (!std::memchr(Gs->escstr, 0, sizeof Gs->escstr)) Gs->escstr[sizeof Gs->escstr - 1] = 0;
    make_record(*this, LoadedPrefs);
}

void TMaveloWin::SavePrefs() {
    if (!Preff) return;
    const int fd = fileno(Preff);
    // Another window started in this folder may have written its changes since: the record is
    // read again, and only the fields this run changed replace its bytes. A field this run left
    // alone keeps the file's bytes as far as the file reaches, the loaded values beyond. A file
    // that cannot be read again is not written.
    unsigned char now[kRecordSize], old[kRecordSize], rec[kRecordSize];
    make_record(*this, now);
    // Windows closing at the same moment (at the end of a session) take turns; the lock goes
    // with the stream. Where the file system has no locks, the record is written all the same.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    const long got = read_at_start(fd, old, kRecordSize);
    if (got >= 0) {
        const auto old_size = static_cast<std::size_t>(got);
        std::memcpy(rec, now, kRecordSize);
        for (const Field& f : kFields)
            if (std::memcmp(now + f.at, LoadedPrefs + f.at, f.width) == 0 && old_size > f.at)
                std::memcpy(rec + f.at, old + f.at, std::min(f.width, old_size - f.at));
        // Written in place. A write cut part way (a full disk, a file-size limit) would leave
        // some new fields and some old ones: the old bytes go back, and a file that grew is cut
        // back to its old size.
        const std::size_t written = WriteAtStart(fd, rec, kRecordSize);
        if (written < kRecordSize) {
            WriteAtStart(fd, old, std::min(written, old_size));
            if (written > old_size) static_cast<void>(!ftruncate(fd, static_cast<off_t>(old_size)));
        }
    }
    std::fclose(Preff);
    Preff = nullptr;
}

}  // namespace mavelo
