// Telling a raw message from other text by its first lines.
#include "mail/sniff.h"

#include <strings.h>

#include <algorithm>
#include <string>

namespace mavelo::mail {
namespace {

bool header_name_char(char c) {
    return c > ' ' && c < 0x7F && c != ':';
}

bool names_mime(std::string_view name) {
    const std::string n(name);
    return strcasecmp(n.c_str(), "MIME-Version") == 0 || strcasecmp(n.c_str(), "Content-Type") == 0;
}

}  // namespace

std::string_view without_from_line(std::string_view text) {
    if (text.compare(0, 5, "From ") != 0) return text;
    const std::size_t eol = text.find('\n');
    return eol == std::string_view::npos ? text : text.substr(eol + 1);
}

bool looks_like_message(std::string_view text) {
    // The look starts after a From_ line; one without a line end is looked at as a field.
    std::size_t at = text.size() - without_from_line(text).size();
    bool mime = false;
    while (at < text.size()) {
        std::size_t eol = text.find('\n', at);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(at, eol - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) return mime;
        if (line[0] != ' ' && line[0] != '\t') {
            const std::size_t colon = line.find(':');
            if (colon == 0 || colon == std::string_view::npos ||
                !std::all_of(line.begin(), line.begin() + colon, header_name_char))
                return false;
            mime = mime || names_mime(line.substr(0, colon));
        } else if (at == 0) {
            // The text opens with a continuation line.
            return false;
        }
        at = eol + 1;
    }
    return mime;
}

}  // namespace mavelo::mail
