// The settings file: one 110-byte record, read at start and written back at close.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "app/mavelo.h"
#include "app/save.h"
#include "platform/winapi.h"

namespace mavelo {

const char kPrefsFile[] = "Mavelo1.prf";

namespace {

constexpr std::size_t kFontDataSize = platform::TChooseFontDialog::TData::kSize;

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

}  // namespace

void TMaveloWin::LoadPrefs() {
    // "r+b" opened without blocking and only on a regular file: a FIFO of that name would hang
    // the start; anything but a regular file counts as missing.
    const int fd = OpenRegularFile(kPrefsFile, O_RDWR);
    Preff = fd >= 0 ? ::fdopen(fd, "r+b") : nullptr;
    if (!Preff && fd >= 0) ::close(fd);
    if (!Preff) {
        MessageBox("Couldn't open Mavelo1.prf.  Default settings will be used.", "WARNING",
                   platform::MB_ICONSTOP);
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
}

void TMaveloWin::SavePrefs() {
    if (!Preff) return;
    std::rewind(Preff);
    unsigned char font[kFontDataSize];
    FontData.Write(font);
    std::fwrite(font, 1, kFontDataSize, Preff);
    unsigned char word[2];
    put16(word, AutoDetect);
    std::fwrite(word, 1, 2, Preff);
    put16(word, ReportFlag);
    std::fwrite(word, 1, 2, Preff);
    std::fwrite(QuoteStr, 1, sizeof QuoteStr, Preff);
    std::fwrite(Gs->escstr, 1, sizeof Gs->escstr, Preff);
    std::fclose(Preff);
    Preff = nullptr;
}

}  // namespace mavelo
