// Charset decisions from the bytes, and conversion through the engine and the codec.
#include "text.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codec/cp932.h"
#include "codec/iconv.h"
#include "engine/detect.h"
#include "engine/jis2sjis.h"

namespace mavelo::mail {
namespace {

// Counts in the finished UTF-8, so the converters below need not report their own losses; each
// match adds one.
std::size_t count_placeholders(std::string_view utf8) {
    std::size_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    // Written as k + 2 < size because size - 2 would wrap round for a text shorter than two bytes;
    // the test always has three bytes to look at.
    for (std::size_t k = 0; k + 2 < utf8.size(); ++k) n += codec::is_placeholder_utf8(p + k);
    return n;
}

// Converts the bytes from the charset iconv knows as `from` to UTF-8, through the thread's kept
// converter; false when iconv does not know it or cannot read every byte.
bool iconv_utf8(std::string_view bytes, const std::string& from, std::string& out) {
    return codec::ToUtf8(from).convert(bytes, out);
}

}  // namespace

std::string charset_name(Charset c, std::string_view label) {
    switch (c) {
        case Charset::Ascii:
            return "US-ASCII";
        case Charset::Jis:
            return "ISO-2022-JP";
        case Charset::Sjis:
            return "Shift_JIS";
        case Charset::EucJp:
            return "EUC-JP";
        case Charset::Utf8:
            return "UTF-8";
        case Charset::Labelled:
            return std::string(label);
        // Breaks out to the return after the switch, which also serves a value outside the enum.
        case Charset::Unknown:
            break;
    }
    return "unknown";
}

// Converts the stretches between NUL bytes one by one and puts each NUL back itself, adding up the
// replacements of all stretches. "a\0b" goes as "a", a NUL, then "b"; an empty text, or one that
// ends in a NUL, ends with an empty stretch.
std::string utf8_to_sjis(std::string_view utf8, std::size_t* replaced) {
    if (replaced) *replaced = 0;
    std::string out;
    for (std::size_t from = 0;;) {
        const std::size_t nul = std::min(utf8.find('\0', from), utf8.size());
        std::size_t r = 0;
        out += codec::from_utf8(utf8.substr(from, nul - from), codec::LineEnds::Keep, &r);
        if (replaced) *replaced += r;
        if (nul == utf8.size()) return out;
        out.push_back('\0');
        from = nul + 1;
    }
}

std::string sjis_to_utf8(std::string_view sjis, std::size_t* unconvertible) {
    std::string out = codec::to_utf8(sjis);
    if (unconvertible) *unconvertible = count_placeholders(out);
    return out;
}

std::string jis_to_utf8(std::string_view jis, const Decision& d, std::size_t* unconvertible) {
    std::string out = codec::jis_to_utf8(jis, d);
    if (unconvertible) *unconvertible = count_placeholders(out);
    return out;
}

// False means that no charset was to be had or that iconv failed; the count then stays 0, as it
// does on every iconv path. `out` is cleared first, so `bytes` must not be a view into it.
bool to_utf8(std::string_view bytes, const Decision& d, std::string_view label, std::string& out,
             std::size_t* unconvertible) {
    out.clear();
    if (unconvertible) *unconvertible = 0;
    switch (d.charset) {
        case Charset::Ascii:
        case Charset::Utf8:
            out.assign(bytes);
            return true;
        case Charset::Jis:
            // An extended set goes to iconv, which reads every byte or fails; plain JIS succeeds
            // and counts its placeholders instead.
            if (!d.extended.empty()) return iconv_utf8(bytes, d.extended, out);
            out = jis_to_utf8(bytes, d, unconvertible);
            return true;
        case Charset::Sjis:
        case Charset::EucJp: {
            // Characters can be lost at two steps, on the way to Shift-JIS and from there to
            // UTF-8: 2 and 1 are reported as 3.
            std::size_t euc_lost = 0, placeholders = 0;
            out = sjis_to_utf8(to_sjis(bytes, d, &euc_lost), &placeholders);
            if (unconvertible) *unconvertible = euc_lost + placeholders;
            return true;
        }
        case Charset::Labelled:
        case Charset::Unknown:
            break;
    }
    // Only a label can help from here on; without one there is nothing to hand to iconv.
    if (label.empty()) return false;
    return iconv_utf8(bytes, iconv_name(label), out);
}

// An extended name of "?" names nothing, so the charset's own name stands in, as it does for an
// empty one.
std::string decided_name(const Decision& d, std::string_view label) {
    return d.extended.empty() || d.extended == "?" ? charset_name(d.charset, label) : d.extended;
}

// With a length given, GLib replaces NUL bytes as it does invalid ones, so building the string
// from a C pointer cuts nothing off.
std::string valid_utf8(std::string_view bytes) {
    gchar* v = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string r(v);
    g_free(v);
    return r;
}

std::string detection_report(const Decision& d) {
    char msg[kReportSize];
    // Zero-filled and one byte longer than is ever copied, so the prefix stays terminated even
    // when it is cut to kEscMax.
    unsigned char esc[kEscMax + 1] = {};
    std::memcpy(esc, d.prefix.data(), std::min<std::size_t>(d.prefix.size(), kEscMax));
    // One line: the second look's line is the window's and the filter's.
    report_text(detect_found(d.detection) ? DET_FOUND : DET_EOF, esc, msg);
    return msg;
}

}  // namespace mavelo::mail
