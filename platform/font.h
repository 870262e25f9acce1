// Fonts: the logical-font record, the font dialog's record and the font object made from them.
#pragma once

#include <QFont>

#include <cstdint>

namespace mavelo::platform {

class TWindow;

// The logical-font record; lfFaceName is a NUL-terminated Shift-JIS face name.
struct LOGFONT {
    std::int16_t lfHeight = 0;  // < 0: character height in pixels; > 0: cell height; 0: default
    std::int16_t lfWidth = 0;
    std::int16_t lfEscapement = 0;
    std::int16_t lfOrientation = 0;
    std::int16_t lfWeight = 0;  // 100..900, 400 normal, 700 bold; 0 default
    std::uint8_t lfItalic = 0;
    std::uint8_t lfUnderline = 0;
    std::uint8_t lfStrikeOut = 0;
    std::uint8_t lfCharSet = 0;
    std::uint8_t lfOutPrecision = 0;
    std::uint8_t lfClipPrecision = 0;
    std::uint8_t lfQuality = 0;
    std::uint8_t lfPitchAndFamily = 0;
    char lfFaceName[32] = {};
};

// Character sets and pitch and family bits of the record.
constexpr std::uint8_t ANSI_CHARSET = 0;
constexpr std::uint8_t DEFAULT_CHARSET = 1;
constexpr std::uint8_t SHIFTJIS_CHARSET = 128;
constexpr std::uint8_t DEFAULT_PITCH = 0;
constexpr std::uint8_t FIXED_PITCH = 1;
constexpr std::uint8_t VARIABLE_PITCH = 2;
constexpr std::uint8_t FF_ROMAN = 0x10;
constexpr std::uint8_t FF_SWISS = 0x20;
constexpr std::uint8_t FF_MODERN = 0x30;
constexpr std::uint8_t FF_SCRIPT = 0x40;
constexpr std::uint8_t FF_DECORATIVE = 0x50;

// Font-dialog option bits.
constexpr std::uint32_t CF_SCREENFONTS = 0x00000001;
constexpr std::uint32_t CF_ENABLEHOOK = 0x00000008;
constexpr std::uint32_t CF_INITTOLOGFONTSTRUCT = 0x00000040;
constexpr std::uint32_t CF_EFFECTS = 0x00000100;
constexpr std::uint32_t CF_FORCEFONTEXIST = 0x00010000;
constexpr std::uint16_t SCREEN_FONTTYPE = 0x2000;

class TChooseFontDialog {
  public:
    // The font dialog's record, 76 bytes little-endian in the settings file.
    struct TData {
        static constexpr int kSize = 76;
        std::uint32_t Flags = 0;
        std::uint32_t Error = 0;
        std::uint16_t DC = 0;  // opaque, carried unchanged
        LOGFONT LogFont;
        std::int16_t PointSize = 0;  // tenths of a point
        std::uint32_t Color = 0;     // 0x00BBGGRR, kept but not applied
        std::uint32_t Style = 0;     // opaque, carried unchanged
        std::uint16_t FontType = 0;
        std::int16_t SizeMin = 0;
        std::int16_t SizeMax = 0;

        // Reads the record from its 76 stored bytes, and writes it back the same way.
        void Read(const unsigned char* bytes);
        void Write(unsigned char* bytes) const;
    };

    TChooseFontDialog(TWindow* parent, TData& data) : parent_(parent), data_(data) {}
    // Returns IDOK after writing the chosen font into the record (and the bit CF_ENABLEHOOK
    // into Flags, with Error cleared); else IDCANCEL with Error set.
    int Execute();

  private:
    TWindow* parent_;
    TData& data_;
};

// A font object. Deleting it deletes the font.
class TFont {
  public:
    explicit TFont(const LOGFONT& lf);
    TFont(const char* facename, int height, int width, int escapement, int orientation, int weight,
          std::uint8_t italic, std::uint8_t underline, std::uint8_t strikeout, std::uint8_t charset,
          std::uint8_t outputPrecision, std::uint8_t clipPrecision, std::uint8_t quality,
          std::uint8_t pitchAndFamily);
    const QFont& qfont() const { return font_; }
    const LOGFONT& logfont() const { return lf_; }

  private:
    LOGFONT lf_;
    QFont font_;
};

// The editor's font until the user picks one: the desktop's fixed-pitch font when it has
// Japanese glyphs, else fontconfig's fixed-pitch font for Japanese at the same size (Debian's
// fonts-noto-cjk gives Noto Sans Mono CJK JP), so that columns line up and a full-width
// character takes two of them. The desktop's fixed-pitch font as it is when no such font is
// installed.
QFont JapaneseFixedFont();
// The family of fontconfig's fixed-pitch font for Japanese, when it has kana and kanji of its
// own; else empty. Looked up once (fontconfig only, so any thread may ask first).
const QString& JapaneseFixedFamily();

// The Qt font a logical-font record describes.
QFont qfont_from_logfont(const LOGFONT& lf);
// The logical-font record of a Qt font (face name cut at a character boundary within 31 bytes).
LOGFONT logfont_from_qfont(const QFont& font, int logical_dpi);

}  // namespace mavelo::platform
