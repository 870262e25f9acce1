// The font records' stored layout and the mapping between them and Qt fonts.
#include "platform/font.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

#include <cstdlib>
#include <cstring>

#include "platform/dialogs.h"
#include "platform/text.h"

namespace mavelo::platform {
namespace {

// Converts font descriptions between three forms: the stored little-endian bytes, the LOGFONT
// record and Qt's QFont. Reader and Writer each move a pointer through the bytes, so the calls in
// Read and Write must follow the same field order. The record and the QFont are converted in both
// directions by a pair of functions, and TFont keeps a record together with the QFont made from
// it. Apart from that, fontconfig is asked for a fixed-pitch font that has Japanese glyphs, to
// serve as the default font.
struct Reader {
    const unsigned char* p;
    std::uint32_t u32() {
        // The top byte is widened to unsigned before the shift, since shifting a value of 0x80 or
        // more by 24 would overflow a signed int. The bytes 40 01 00 00 give 0x140.
        std::uint32_t v = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        p += 4;
        return v;
    }
    std::uint16_t u16() {
        auto v = static_cast<std::uint16_t>(p[0] | p[1] << 8);
        p += 2;
        return v;
    }
    // The cast brings the sign back: the bytes F4 FF are read as 0xFFF4 and become -12.
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::uint8_t u8() { return *p++; }
};

struct Writer {
    unsigned char* p;
    void u32(std::uint32_t v) {
        for (int k = 0; k < 4; ++k) *p++ = static_cast<unsigned char>(v >> (8 * k));
    }
    void u16(std::uint16_t v) {
        *p++ = static_cast<unsigned char>(v);
        *p++ = static_cast<unsigned char>(v >> 8);
    }
    void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
    void u8(std::uint8_t v) { *p++ = v; }
};

}  // namespace

// Reads exactly kSize bytes, which the caller must provide, as no length is checked: 10 up to DC,
// 18 of numbers in the logical font, 32 of face name and 16 after it make 76. Going field by field
// keeps the stored layout free of the struct's padding and the machine's byte order.
void TChooseFontDialog::TData::Read(const unsigned char* bytes) {
    Reader r{bytes};
    Flags = r.u32();
    Error = r.u32();
    DC = r.u16();
    LOGFONT& lf = LogFont;
    lf.lfHeight = r.i16();
    lf.lfWidth = r.i16();
    lf.lfEscapement = r.i16();
    lf.lfOrientation = r.i16();
    lf.lfWeight = r.i16();
    lf.lfItalic = r.u8();
    lf.lfUnderline = r.u8();
    lf.lfStrikeOut = r.u8();
    lf.lfCharSet = r.u8();
    lf.lfOutPrecision = r.u8();
    lf.lfClipPrecision = r.u8();
    lf.lfQuality = r.u8();
    lf.lfPitchAndFamily = r.u8();
    // All 32 bytes are taken as they are, so a stored name may lack its NUL; qfont_from_logfont
    // bounds its length for that reason. The copy does not move the reader, hence the next step.
    std::memcpy(lf.lfFaceName, r.p, sizeof lf.lfFaceName);
    r.p += sizeof lf.lfFaceName;
    PointSize = r.i16();
    Color = r.u32();
    Style = r.u32();
    FontType = r.u16();
    SizeMin = r.i16();
    SizeMax = r.i16();
}

// Mirrors Read field for field; a change of order or width in one must be made in the other, or
// stored records no longer read back. The buffer must hold kSize bytes.
void TChooseFontDialog::TData::Write(unsigned char* bytes) const {
    Writer w{bytes};
    w.u32(Flags);
    w.u32(Error);
    w.u16(DC);
    const LOGFONT& lf = LogFont;
    w.i16(lf.lfHeight);
    w.i16(lf.lfWidth);
    w.i16(lf.lfEscapement);
    w.i16(lf.lfOrientation);
    w.i16(lf.lfWeight);
    w.u8(lf.lfItalic);
    w.u8(lf.lfUnderline);
    w.u8(lf.lfStrikeOut);
    w.u8(lf.lfCharSet);
    w.u8(lf.lfOutPrecision);
    w.u8(lf.lfClipPrecision);
    w.u8(lf.lfQuality);
    w.u8(lf.lfPitchAndFamily);
    std::memcpy(w.p, lf.lfFaceName, sizeof lf.lfFaceName);
    w.p += sizeof lf.lfFaceName;
    w.i16(PointSize);
    w.u32(Color);
    w.u32(Style);
    w.u16(FontType);
    w.i16(SizeMin);
    w.i16(SizeMax);
}

// The record is passed by reference, so the choice lands directly in the caller's data, which must
// outlive this object.
int TChooseFontDialog::Execute() {
    return Dialogs().ChooseFontDialog(parent_, data_);
}

namespace {

// The family of fontconfig's best match for the pattern, when that font is fixed-pitch (or
// dual: full-width characters two columns) and has kana and kanji of its own; else empty. This
// is the font Qt shows for the pattern's family, its fallbacks aside.
QString fixed_with_japanese(const char* pattern) {
    FcPattern* want = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (!want) return {};
    // Both substitutions have to come before FcFontMatch: they apply the configuration's rules and
    // fill in the properties the pattern leaves out.
    FcConfigSubstitute(nullptr, want, FcMatchPattern);
    FcDefaultSubstitute(want);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, want, &result);
    FcPatternDestroy(want);
    if (!found) return {};
    QString family;
    FcChar8* name = nullptr;
    int spacing = FC_PROPORTIONAL;
    FcCharSet* chars = nullptr;
    // fontconfig returns its nearest font even when it fits poorly, so the result itself is
    // examined. A font that states no spacing is turned down like a proportional one.
    if (FcPatternGetString(found, FC_FAMILY, 0, &name) == FcResultMatch &&
        FcPatternGetInteger(found, FC_SPACING, 0, &spacing) == FcResultMatch &&
        spacing >= FC_DUAL && FcPatternGetCharSet(found, FC_CHARSET, 0, &chars) == FcResultMatch) {
        bool japanese = true;
        // Hiragana a, katakana a, the kanji of "kanji", the ideographic full stop.
        for (FcChar32 c : {0x3042, 0x30A2, 0x6F22, 0x5B57, 0x3002})
            japanese = japanese && FcCharSetHasChar(chars, c);
        if (japanese) family = QString::fromUtf8(reinterpret_cast<const char*>(name));
    }
    // name and chars point into the found pattern, so it is released only after the family has
    // been copied into a QString.
    FcPatternDestroy(found);
    return family;
}

}  // namespace

// The static is initialised once, even when several threads ask together. An empty result is kept
// as well, so a font installed later is not noticed while the program runs.
const QString& JapaneseFixedFamily() {
    static const QString family = fixed_with_japanese("monospace:lang=ja:spacing=mono");
    return family;
}

QFont JapaneseFixedFont() {
    const QFont desktop = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // fontconfig's pattern syntax escapes these in a family name.
    QString name = desktop.family();
    // The backslash must come first: "A-B" becomes "A\-B", and escaping backslashes afterwards
    // would double the one just added.
    for (const char* special : {"\\", "-", ":", ","})
        name.replace(QLatin1String(special), QLatin1Char('\\') + QLatin1String(special));
    if (!fixed_with_japanese(name.toUtf8().constData()).isEmpty()) return desktop;
    const QString& family = JapaneseFixedFamily();
    if (family.isEmpty()) return desktop;
    // Copying the desktop font keeps its size and weight; only the family and the pitch hints
    // change.
    QFont font(desktop);
    font.setFamilies(QStringList{family});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

// Fields left at zero or empty keep QFont's defaults. Width, escapement, orientation, character
// set, precisions and quality have no effect on the QFont.
QFont qfont_from_logfont(const LOGFONT& lf) {
    QFont f;
    const std::string face(lf.lfFaceName, strnlen(lf.lfFaceName, sizeof lf.lfFaceName));
    if (!face.empty()) f.setFamilies(QStringList{to_qstring(face)});
    if (lf.lfHeight != 0) f.setPixelSize(std::abs(lf.lfHeight));
    if (lf.lfWeight > 0)
        f.setWeight(static_cast<QFont::Weight>(std::min(1000, std::max(1, int(lf.lfWeight)))));
    f.setItalic(lf.lfItalic != 0);
    f.setUnderline(lf.lfUnderline != 0);
    f.setStrikeOut(lf.lfStrikeOut != 0);
    // The low two bits hold the pitch and the high four the family: 0x31 is FIXED_PITCH with
    // FF_MODERN, so it sets fixed pitch here and the Monospace hint below.
    if ((lf.lfPitchAndFamily & 0x03) == FIXED_PITCH) f.setFixedPitch(true);
    switch (lf.lfPitchAndFamily & 0xF0) {
        case FF_ROMAN:
            f.setStyleHint(QFont::Serif);
            break;
        case FF_SWISS:
            f.setStyleHint(QFont::SansSerif);
            break;
        case FF_MODERN:
            f.setStyleHint(QFont::Monospace);
            break;
        case FF_SCRIPT:
            f.setStyleHint(QFont::Cursive);
            break;
        case FF_DECORATIVE:
            f.setStyleHint(QFont::Decorative);
            break;
        default:
            break;
    }
    return f;
}

// Most values come from the font as requested, but the pitch comes from QFontInfo, which describes
// the font Qt actually matched. Fields not set here keep the record's zeros.
LOGFONT logfont_from_qfont(const QFont& font, int logical_dpi) {
    LOGFONT lf;
    const QFontInfo info(font);
    int pixels = font.pixelSize();
    // pixelSize() is -1 for a font sized in points, so the size is worked out from the resolution:
    // 12 points at 96 dpi are 12 * 96 / 72 = 16 pixels, stored as -16.
    if (pixels <= 0) pixels = qRound(font.pointSizeF() * logical_dpi / 72.0);
    // A negative height asks for the character height, as a point size does.
    lf.lfHeight = static_cast<std::int16_t>(-pixels);
    lf.lfWeight = static_cast<std::int16_t>(font.weight());
    lf.lfItalic = font.italic() ? 1 : 0;
    lf.lfUnderline = font.underline() ? 1 : 0;
    lf.lfStrikeOut = font.strikeOut() ? 1 : 0;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    std::uint8_t family = 0;
    switch (font.styleHint()) {
        case QFont::Serif:
            family = FF_ROMAN;
            break;
        case QFont::SansSerif:
            family = FF_SWISS;
            break;
        case QFont::Monospace:
        case QFont::TypeWriter:
            family = FF_MODERN;
            break;
        case QFont::Cursive:
            family = FF_SCRIPT;
            break;
        case QFont::Decorative:
            family = FF_DECORATIVE;
            break;
        default:
            break;
    }
    lf.lfPitchAndFamily =
        static_cast<std::uint8_t>(family | (info.fixedPitch() ? FIXED_PITCH : VARIABLE_PITCH));
    // The limit of 31 bytes leaves room for the NUL written below, even for the longest name.
    const std::string face = to_bytes_within(font.family(), sizeof lf.lfFaceName - 1);
    std::memcpy(lf.lfFaceName, face.data(), face.size());
    lf.lfFaceName[face.size()] = 0;
    return lf;
}

TFont::TFont(const LOGFONT& lf) : lf_(lf), font_(qfont_from_logfont(lf)) {}

// The record is filled first and the QFont made from it at the end, so both describe the same
// font. The int arguments are narrowed to 16 bits.
TFont::TFont(const char* facename, int height, int width, int escapement, int orientation,
             int weight, std::uint8_t italic, std::uint8_t underline, std::uint8_t strikeout,
             std::uint8_t charset, std::uint8_t outputPrecision, std::uint8_t clipPrecision,
             std::uint8_t quality, std::uint8_t pitchAndFamily) {
    lf_.lfHeight = static_cast<std::int16_t>(height);
    lf_.lfWidth = static_cast<std::int16_t>(width);
    lf_.lfEscapement = static_cast<std::int16_t>(escapement);
    lf_.lfOrientation = static_cast<std::int16_t>(orientation);
    lf_.lfWeight = static_cast<std::int16_t>(weight);
    lf_.lfItalic = italic;
    lf_.lfUnderline = underline;
    lf_.lfStrikeOut = strikeout;
    lf_.lfCharSet = charset;
    lf_.lfOutPrecision = outputPrecision;
    lf_.lfClipPrecision = clipPrecision;
    lf_.lfQuality = quality;
    lf_.lfPitchAndFamily = pitchAndFamily;
    if (facename) {
        // strncpy may stop without a NUL, but the last of the 32 bytes is not touched and is still
        // zero from the record's initialiser. A null facename leaves the name empty, which means
        // Qt's default family.
        std::strncpy(lf_.lfFaceName, facename, sizeof lf_.lfFaceName - 1);
    }
    font_ = qfont_from_logfont(lf_);
}

}  // namespace mavelo::platform
