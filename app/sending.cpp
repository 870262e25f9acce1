// Check before sending: what in the window's text strict ISO-2022-JP cannot carry.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/mavelo.h"
#include "codec/cp932.h"
#include "engine/iso2022jp.h"
#include "platform/translations.h"
#include "platform/winapi.h"

namespace mavelo {

using namespace platform;

namespace {

// The most different characters the report names.
constexpr std::size_t kNamedMax = 10;

// How the report names an unsendable character: itself, or its bytes where they are no
// character (or a control that would show as nothing).
std::string Name(const std::string& bytes) {
    const auto b = static_cast<unsigned char>(bytes[0]);
    if (b == 0x1B) return "ESC";
    if (b == 0x0E) return "SO";
    if (b == 0x0F) return "SI";
    const std::u16string shown = codec::to_utf16(bytes, codec::LineEnds::Keep);
    for (char16_t u : shown) {
        if (u >= codec::kPlaceholderBase && u <= codec::kPlaceholderBase + 0xFF) {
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
const char kKana[] =
    QT_TRANSLATE_NOOP("Messages", "%1 half-width katakana will be sent as full-width katakana.");

// The translation of source with %1 and %2 replaced.
std::string Sentence(const char* source, std::size_t count, const std::string& names = {}) {
    std::string s = platform::translated(platform::kMessagesContext, source);
    for (const auto& [mark, value] :
         {std::pair{"%1", std::to_string(count)}, std::pair{"%2", names}}) {
        const auto at = s.find(mark);
        if (at != std::string::npos) s.replace(at, 2, value);
    }
    return s;
}

}  // namespace

void TMaveloWin::CmCheckSending() {
    const std::string text = GetText();

    std::size_t unsendable = 0, kana = 0, first = 0, first_length = 0;
    std::vector<std::string> names;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        SendChar c;
        read_send_char(p + at, text.size() - at, false, c);
        if (c.kind == SendKind::Kana) ++kana;
        if (c.kind == SendKind::Unsendable) {
            if (unsendable++ == 0) {
                first = at;
                first_length = c.length;
            }
            const std::string name = Name(text.substr(at, c.length));
            bool named = false;
            for (const std::string& n : names) named = named || n == name;
            if (!named && names.size() <= kNamedMax) names.push_back(name);
        }
        at += c.length;
    }

    std::string msg;
    if (unsendable == 0) {
        msg = Sentence(kNone, 0);
    } else {
        std::string list;
        for (std::size_t k = 0; k < names.size() && k < kNamedMax; ++k)
            list += (k ? ", " : "") + names[k];
        if (names.size() > kNamedMax) list += ", ...";
        msg =
            Sentence(unsendable == 1 ? kOne : kMany, unsendable, list) + "\n" + Sentence(kFirst, 0);
        SetSelection(first, first + first_length);
    }
    if (kana) msg += "\n" + Sentence(kKana, kana);
    MessageBox(msg.c_str(), kCaption, MB_ICONINFORMATION);
}

}  // namespace mavelo
