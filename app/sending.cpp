// Check before sending: what in the window's text strict ISO-2022-JP cannot carry, what JIS
// copy and saving in JIS will make of it under the Strict ISO-2022-JP setting, and the strict
// form itself.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/mavelo.h"
#include "codec/cp932.h"
#include "engine/iso2022jp.h"
#include "engine/jis2sjis.h"
#include "platform/settings.h"
#include "platform/translations.h"
#include "platform/winapi.h"

namespace mavelo {

using namespace platform;

namespace {

// The most different characters the report names.
constexpr std::size_t kNamedMax = 10;

// Where the user settings keep the Strict ISO-2022-JP switch.
const char kStrictKey[] = "sending/strictIso2022jp";

// How the report names an unsendable character: itself, or its bytes where they are no
// character (or a control that would show as nothing).
std::string Name(const std::string& bytes) {
    const auto b = static_cast<unsigned char>(bytes[0]);
    if (b == 0x1B) return "ESC";
    if (b == 0x0E) return "SO";
    if (b == 0x0F) return "SI";
    const std::u16string shown = codec::to_utf16(bytes, codec::LineEnds::Keep);
    for (char16_t u : shown) {
        if (codec::is_placeholder(u)) {
            std::string name = bytes.size() == 1 ? "byte" : "bytes";
            char hex[4];
            for (unsigned char c : bytes) {
                std::snprintf(hex, sizeof hex, " %02X", c);
                name += hex;
            }
            return name;
        }
    }
    return bytes;
}

// The report's sentences, translated; %1 stands for a count, %2 for the characters named.
const char kCaption[] = QT_TRANSLATE_NOOP("Messages", "Check before sending");
const char kNone[] = QT_TRANSLATE_NOOP("Messages", "Every character can be sent in ISO-2022-JP.");
const char kOne[] = QT_TRANSLATE_NOOP("Messages", "1 character cannot be sent in ISO-2022-JP: %2.");
const char kMany[] =
    QT_TRANSLATE_NOOP("Messages", "%1 characters cannot be sent in ISO-2022-JP: %2.");
const char kFirst[] = QT_TRANSLATE_NOOP("Messages", "The first is selected.");
// What JIS copy and saving in JIS do with them, with the switch on and off.
const char kStops[] = QT_TRANSLATE_NOOP(
    "Messages",
    "Strict ISO-2022-JP is on: JIS copy and saving in JIS stop while the text holds such a "
    "character.");
const char kAsCodes[] = QT_TRANSLATE_NOOP(
    "Messages",
    "Strict ISO-2022-JP is off: JIS copy and saving in JIS write such characters as codes that "
    "ISO-2022-JP does not have, which the receiver may not read.");
const char kKana[] =
    QT_TRANSLATE_NOOP("Messages", "%1 half-width katakana will be sent as full-width katakana.");
const char kKanaAsBytes[] = QT_TRANSLATE_NOOP(
    "Messages",
    "%1 half-width katakana will be written as 8-bit bytes, which many mail programs cannot "
    "read; with Strict ISO-2022-JP on they are sent as full-width katakana.");
// The offer to change the text in the window.
const char kOfferKana[] = QT_TRANSLATE_NOOP(
    "Messages", "Convert the half-width katakana to full-width katakana in the window?");
const char kOfferStandIns[] = QT_TRANSLATE_NOOP(
    "Messages",
    "Replace the characters that have an agreed stand-in (a circled 1 by (1), a Roman II by "
    "II, ...) by it in the window?");
const char kOfferBoth[] = QT_TRANSLATE_NOOP(
    "Messages",
    "Convert the half-width katakana to full-width katakana, and replace the characters that "
    "have an agreed stand-in (a circled 1 by (1), a Roman II by II, ...) by it, in the window?");

// The translation of source with %1 and %2 replaced.
std::string Sentence(const char* source, std::size_t count, const std::string& names = {}) {
    return platform::translated(platform::kMessagesContext, source,
                                {std::to_string(count), names});
}

// What strict ISO-2022-JP makes of a text's characters.
struct Findings {
    std::size_t unsendable = 0, kana = 0, stand_ins = 0;
    std::size_t first = 0, first_length = 0;  // the first unsendable character's bytes
    std::vector<std::string> names;           // at most kNamedMax + 1, each once
};

Findings Examine(const std::string& text) {
    Findings f;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        SendChar c;
        read_send_char(p + at, text.size() - at, false, c);
        if (c.kind == SendKind::Kana) ++f.kana;
        if (c.kind == SendKind::Unsendable) {
            if (f.unsendable++ == 0) {
                f.first = at;
                f.first_length = c.length;
            }
            if (c.stand_in) ++f.stand_ins;
            const std::string name = Name(text.substr(at, c.length));
            bool named = false;
            for (const std::string& n : f.names) named = named || n == name;
            if (!named && f.names.size() <= kNamedMax) f.names.push_back(name);
        }
        at += c.length;
    }
    return f;
}

// The text with its half-width katakana as full-width (a voiced mark joined) and each
// character that has an agreed stand-in replaced by it; everything else as it was.
std::string Sendable(const std::string& text) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        SendChar c;
        read_send_char(p + at, text.size() - at, false, c);
        if (c.kind == SendKind::Kana) {
            auto c1 = static_cast<std::int16_t>(c.jis[0]), c2 = static_cast<std::int16_t>(c.jis[1]);
            jis2sjis(&c1, &c2);
            out += static_cast<char>(c1);
            out += static_cast<char>(c2);
        } else if (c.kind == SendKind::Unsendable && c.stand_in) {
            out += c.stand_in;
        } else {
            out.append(text, at, c.length);
        }
        at += c.length;
    }
    return out;
}

// The strict ISO-2022-JP form of a text every character of which can be sent.
std::string StrictForm(const std::string& text) {
    StrictState st;
    const StrictOptions options;
    std::string out(strict_output_room(text.size()), '\0');
    std::size_t written = 0;
    sjis2jis_strict_block(st, options, reinterpret_cast<const unsigned char*>(text.data()),
                          text.size(), true, reinterpret_cast<unsigned char*>(out.data()), written);
    out.resize(written);
    return out;
}

}  // namespace

void TMaveloWin::CmCheckSending() {
    CheckSending();
}

bool TMaveloWin::CheckSending() {
    const std::string text = GetText();
    const Findings f = Examine(text);

    std::string msg;
    if (f.unsendable == 0) {
        msg = Sentence(kNone, 0);
    } else {
        std::string list;
        for (std::size_t k = 0; k < f.names.size() && k < kNamedMax; ++k)
            list += (k ? ", " : "") + f.names[k];
        if (f.names.size() > kNamedMax) list += ", ...";
        msg = Sentence(f.unsendable == 1 ? kOne : kMany, f.unsendable, list) + "\n" +
              Sentence(kFirst, 0) + "\n" + Sentence(StrictJis ? kStops : kAsCodes, 0);
        SetSelection(f.first, f.first + f.first_length);
    }
    if (f.kana) msg += "\n" + Sentence(StrictJis ? kKana : kKanaAsBytes, f.kana);
    if (f.kana == 0 && f.stand_ins == 0) {
        MessageBox(msg.c_str(), kCaption, MB_ICONINFORMATION);
        return f.unsendable == 0;
    }
    msg += "\n\n" + Sentence(f.kana == 0        ? kOfferStandIns
                             : f.stand_ins == 0 ? kOfferKana
                                                : kOfferBoth,
                             0);
    if (MessageBox(msg.c_str(), kCaption, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return f.unsendable == 0;
    // One edit, which Undo takes back whole; what still cannot be sent is selected.
    SetWindowText(Sendable(text).c_str());
    const Findings rest = Examine(GetText());
    if (rest.unsendable) SetSelection(rest.first, rest.first + rest.first_length);
    return rest.unsendable == 0;
}

bool TMaveloWin::JisText(const std::string& text, std::string& jis) {
    if (!StrictJis) {
        jis = EncodeText(text);
        return true;
    }
    if (Examine(text).unsendable) {
        CheckSending();
        return false;
    }
    jis = StrictForm(text);
    return true;
}

void TMaveloWin::LoadStrictJis() {
    const auto settings = UserSettings();
    StrictJis = settings && settings->value(QString::fromLatin1(kStrictKey), false).toBool();
    TMenu(Frame()).CheckMenuItem(CM_STRICTJIS, StrictJis ? MF_CHECKED : MF_UNCHECKED);
}

void TMaveloWin::CmStrictJis() {
    StrictJis = !StrictJis;
    if (const auto settings = UserSettings())
        settings->setValue(QString::fromLatin1(kStrictKey), StrictJis);
    TMenu(Frame()).CheckMenuItem(CM_STRICTJIS, StrictJis ? MF_CHECKED : MF_UNCHECKED);
}

}  // namespace mavelo
