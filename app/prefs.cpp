// The settings file: one 110-byte record, read at start and written back at close.
#include "app/prefs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/mavelo.h"
#include "files/io.h"
#include "files/save.h"
#include "platform/winapi.h"

namespace mavelo {

const char kPrefsFile[] = "Mavelo1.prf";

namespace {

constexpr std::size_t kFontDataSize = platform::TChooseFontDialog::TData::kSize;
constexpr std::size_t kRecordSize = TPrefs::kRecordSize;

void put16(unsigned char* p, std::int16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(static_cast<std::uint16_t>(v) >> 8);
}
std::int16_t get16(const unsigned char* p) {
    return static_cast<std::int16_t>(p[0] | p[1] << 8);
}

// One field of the record: where it lies, how wide it is, and how its value goes into its
// bytes (put) and back (get). Reading, writing and the merge at close all go by this table.
struct Field {
    std::size_t at, width;
    void (*put)(const TPrefs&, const GV&, unsigned char*);
    void (*get)(TPrefs&, GV&, const unsigned char*);
};

constexpr Field kFields[] = {
    {0, kFontDataSize, [](const TPrefs& p, const GV&, unsigned char* b) { p.FontData.Write(b); },
     [](TPrefs& p, GV&, const unsigned char* b) { p.FontData.Read(b); }},
    {76, 2, [](const TPrefs& p, const GV&, unsigned char* b) { put16(b, p.AutoDetect); },
     [](TPrefs& p, GV&, const unsigned char* b) { p.AutoDetect = get16(b); }},
    {78, 2, [](const TPrefs& p, const GV&, unsigned char* b) { put16(b, p.ReportFlag); },
     [](TPrefs& p, GV&, const unsigned char* b) { p.ReportFlag = get16(b); }},
    {80, sizeof TPrefs::QuoteStr,
     [](const TPrefs& p, const GV&, unsigned char* b) {
         std::memcpy(b, p.QuoteStr, sizeof p.QuoteStr);
     },
     [](TPrefs& p, GV&, const unsigned char* b) { std::memcpy(p.QuoteStr, b, sizeof p.QuoteStr); }},
    {100, sizeof GV::escstr,
     [](const TPrefs&, const GV& gs, unsigned char* b) {
         std::memcpy(b, gs.escstr, sizeof gs.escstr);
     },
     [](TPrefs&, GV& gs, const unsigned char* b) { std::memcpy(gs.escstr, b, sizeof gs.escstr); }},
};

// The fields follow each other without a gap and fill the record.
constexpr bool fields_tile_the_record() {
    std::size_t end = 0;
    for (const Field& f : kFields) {
        if (f.at != end) return false;
        end += f.width;
    }
    return end == kRecordSize;
}
static_assert(kFontDataSize == 76 && fields_tile_the_record(), "the record's layout");

// The record of the settings, as the file stores it.
void make_record(const TPrefs& p, const GV& gs, unsigned char* rec) {
    for (const Field& f : kFields) f.put(p, gs, rec + f.at);
}

void read_record(TPrefs& p, GV& gs, const unsigned char* rec) {
    for (const Field& f : kFields) f.get(p, gs, rec + f.at);
}

// Reads at the file's start, unbuffered, going on after a short read; returns the bytes read
// before the end of the file, or -1 on an error.
long read_at_start(int fd, unsigned char* p, std::size_t len) {
    std::size_t got = 0;
    return files::pread_full(fd, p, len, 0, got) ? static_cast<long>(got) : -1;
}

}  // namespace

TPrefs::~TPrefs() {
    if (Preff) std::fclose(Preff);
}

void TPrefs::SetDefaults(GV& gs) {
    std::strcpy(QuoteStr, "> ");
    gs.escstr[0] = 0;
    ReportFlag = 1;
    AutoDetect = 1;
    FontData.DC = 0;
    FontData.Flags = platform::CF_SCREENFONTS | platform::CF_EFFECTS | platform::CF_FORCEFONTEXIST;
    FontData.Style = 0;
    FontData.FontType = platform::SCREEN_FONTTYPE;
    FontData.SizeMin = 0;
    FontData.SizeMax = 0;
}

bool TPrefs::Load(const char* name, GV& gs) {
    // "r+b" opened without blocking and only on a regular file: a FIFO of that name would hang
    // the start; anything but a regular file counts as missing.
    if (Preff) std::fclose(Preff);
    const int fd = OpenRegularFile(name, O_RDWR);
    Preff = fd >= 0 ? ::fdopen(fd, "r+b") : nullptr;
    if (!Preff && fd >= 0) ::close(fd);
    SetDefaults(gs);
    if (!Preff) return false;
    // The record the file holds, as far as it reaches (a read error ends it there too); the
    // bytes it does not reach keep the defaults' bytes. The stream stays open after the
    // bytes read.
    unsigned char rec[kRecordSize], stored[kRecordSize];
    make_record(*this, gs, rec);
    const std::size_t got = std::fread(stored, 1, kRecordSize, Preff);
    std::memcpy(rec, stored, got);
    read_record(*this, gs, rec);
    // The strings end within their widths whatever the file holds; a field that has its NUL
    // keeps every byte, so an unchanged file is written back as it was.
    if (!std::memchr(QuoteStr, 0, sizeof QuoteStr)) QuoteStr[sizeof QuoteStr - 1] = 0;
    if (!std::memchr(gs.escstr, 0, sizeof gs.escstr)) gs.escstr[sizeof gs.escstr - 1] = 0;
    make_record(*this, gs, LoadedPrefs);
    return true;
}

void TPrefs::Save(const GV& gs) {
    if (!Preff) return;
    const int fd = fileno(Preff);
    // Another window started in this folder may have written its changes since: the record is
    // read again, and only the fields this run changed replace its bytes. A field this run left
    // alone keeps the file's bytes as far as the file reaches, the loaded values beyond. A file
    // that cannot be read again is not written.
    unsigned char now[kRecordSize], old[kRecordSize], rec[kRecordSize];
    make_record(*this, gs, now);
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

void TMaveloWin::LoadPrefs() {
    if (!Prefs.Load(kPrefsFile, *Gs))
        MessageBox(QT_TRANSLATE_NOOP("Messages",
                                     "Couldn't open Mavelo1.prf.  Default settings will be used."),
                   QT_TRANSLATE_NOOP("Messages", "WARNING"), platform::MB_ICONSTOP);
}

void TMaveloWin::SavePrefs() {
    Prefs.Save(*Gs);
}

}  // namespace mavelo
