// Per-message work over GMime: the structure, the headers and the transfer encodings come from
// GMime; what the bytes of a text part or a header are is decided by decide() and converted by
// the engine and the codec. A changed message is the input with only the changed header fields
// and contents replaced, each formatted or encoded by GMime, so every other byte stays as it
// was (GMime's own writer would make every line end alike).
#include "message.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "codec/cp932.h"
#include "filename.h"
#include "header.h"
#include "parsed.h"
#include "text.h"

namespace mavelo::mail {
namespace {

// Header fields whose values are identifiers, dates, routes or signatures: never rewritten.
bool structural(const char* name) {
    static const char* const kNames[] = {"Received",
                                         "Message-ID",
                                         "References",
                                         "In-Reply-To",
                                         "Date",
                                         "Return-Path",
                                         "MIME-Version",
                                         "DKIM-Signature",
                                         "Authentication-Results",
                                         "Delivered-To",
                                         "Resent-Message-ID",
                                         "Resent-Date"};
    if (g_ascii_strncasecmp(name, "Content-", 8) == 0) return true;
    if (g_ascii_strncasecmp(name, "ARC-", 4) == 0) return true;
    for (const char* n : kNames)
        if (g_ascii_strcasecmp(name, n) == 0) return true;
    return false;
}

// Drops the parameters whose value is empty (name=""): GMime writes them as `name=`, which ends
// its own reading of the field there, and they say nothing. Of several charset parameters only
// the first stays, the one a new charset replaces: another would contradict it.
void drop_empty_parameters(GMimeContentType* ct) {
    GMimeParamList* list = g_mime_content_type_get_parameters(ct);
    std::vector<int> drop;
    bool charset = false;
    for (int k = 0; k < g_mime_param_list_length(list); ++k) {
        GMimeParam* p = g_mime_param_list_get_parameter_at(list, k);
        const char* v = g_mime_param_get_value(p);
        const char* name = g_mime_param_get_name(p);
        if (!v || !*v) {
            drop.push_back(k);
        } else if (name && g_ascii_strcasecmp(name, "charset") == 0) {
            if (charset) drop.push_back(k);
            charset = true;
        }
    }
    for (auto k = drop.rbegin(); k != drop.rend(); ++k) g_mime_param_list_remove_at(list, *k);
}

constexpr std::size_t kLongestParameterName = 60;

// True when GMime can write the Content-Type again. GMime's writer never ends when it must
// encode a parameter value (8-bit bytes, which it takes for text to put in RFC 2231 form) whose
// name leaves no room for a piece of it on a line: names of about 70 bytes were seen. Real names
// are short; a part with a long one keeps its Content-Type.
bool content_type_writable(GMimeContentType* ct) {
    GMimeParamList* list = ct ? g_mime_content_type_get_parameters(ct) : nullptr;
    for (int k = 0; list && k < g_mime_param_list_length(list); ++k) {
        GMimeParam* param = g_mime_param_list_get_parameter_at(list, k);
        const char* name = g_mime_param_get_name(param);
        const char* value = g_mime_param_get_value(param);
        if (!name || !value || std::strlen(name) <= kLongestParameterName) continue;
        for (const char* c = value; *c; ++c)
            if (static_cast<unsigned char>(*c) >= 0x80) return false;
    }
    return true;
}
bool content_type_writable(GMimeObject* part) {
    return content_type_writable(g_mime_object_get_content_type(part));
}

// The names of the parameters of a Content-Type value that carry a value, as a reader takes
// them: in lower case, RFC 2231's section and charset marks ("*0*") left off.
std::vector<std::string> valued_parameters(std::string_view v) {
    std::vector<std::string> names;
    std::vector<std::string_view> pieces;
    bool quoted = false;
    std::size_t from = 0;
    for (std::size_t k = 0; k <= v.size(); ++k) {
        if (k < v.size() && quoted && v[k] == '\\') {
            ++k;
        } else if (k < v.size() && v[k] == '"') {
            quoted = !quoted;
        } else if (k == v.size() || (!quoted && v[k] == ';')) {
            pieces.push_back(v.substr(from, k - from));
            from = k + 1;
        }
    }
    auto trim = [](std::string_view t) {
        while (!t.empty() && std::strchr(" \t\r\n", t.front())) t.remove_prefix(1);
        while (!t.empty() && std::strchr(" \t\r\n", t.back())) t.remove_suffix(1);
        return t;
    };
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        const std::size_t eq = pieces[k].find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view value = trim(pieces[k].substr(eq + 1));
        std::string_view name = trim(pieces[k].substr(0, eq));
        name = name.substr(0, name.find('*'));
        if (value.empty() || value == "\"\"" || name.empty()) continue;
        std::string lower(name);
        for (char& c : lower) c = g_ascii_tolower(c);
        if (std::find(names.begin(), names.end(), lower) == names.end()) names.push_back(lower);
    }
    return names;
}

// Why the part cannot take the new charset in its Content-Type, or "". GMime writes the whole
// field afresh from what it read, and from a malformed value it may write one it cannot read
// itself (an empty parameter value ends its reading there), so that the new label would be lost
// and the part relabelled on every run; or one without parameters it could not read (those after
// a parameter with no value), which would be lost.
std::string label_trouble(GMimeObject* part, const char* charset) {
    GMimeHeader* h =
        g_mime_header_list_get_header(g_mime_object_get_header_list(part), "Content-Type");
    const char* value = h ? g_mime_header_get_value(h) : nullptr;
    if (!value) return "";  // a new field, of the media type and the charset only
    Ref<GMimeContentType> now(g_mime_content_type_parse(nullptr, value));
    drop_empty_parameters(now.get());
    g_mime_content_type_set_parameter(now.get(), "charset", charset);
    // Read from the field's decoded value, the parameters may differ from the part's own.
    if (!content_type_writable(now.get()))
        return "a parameter of its Content-Type that GMime cannot write again";
    std::unique_ptr<char, decltype(&g_free)> written(g_mime_content_type_encode(now.get(), nullptr),
                                                     &g_free);
    std::unique_ptr<char, decltype(&g_free)> unfolded(
        g_mime_utils_header_unfold(written ? written.get() : ""), &g_free);
    Ref<GMimeContentType> back(g_mime_content_type_parse(nullptr, unfolded.get()));
    const char* label = g_mime_content_type_get_parameter(back.get(), "charset");
    if (!label || g_ascii_strcasecmp(label, charset) != 0 ||
        g_ascii_strcasecmp(g_mime_content_type_get_media_type(back.get()),
                           g_mime_content_type_get_media_type(now.get())) != 0 ||
        g_ascii_strcasecmp(g_mime_content_type_get_media_subtype(back.get()),
                           g_mime_content_type_get_media_subtype(now.get())) != 0)
        return "GMime would write its Content-Type so that the new charset does not read back";
    // A parameter GMime read with an empty value (one that decodes to nothing) is dropped on
    // purpose; one it did not read at all would be lost.
    Ref<GMimeContentType> as_read(g_mime_content_type_parse(nullptr, value));
    std::string lost;
    const char* raw = g_mime_header_get_raw_value(h);
    for (const std::string& name : valued_parameters(raw ? raw : value)) {
        const char* was = g_mime_content_type_get_parameter(as_read.get(), name.c_str());
        if ((!was || *was) && !g_mime_content_type_get_parameter(back.get(), name.c_str()))
            lost += (lost.empty() ? "" : ", ") + name;
    }
    if (!lost.empty())
        return "GMime would write its Content-Type without parameters it cannot read (" + lost +
               ")";
    return "";
}

// A part's media type as GMime holds it, "type/subtype".
std::string media_type(GMimeObject* part) {
    GMimeContentType* ct = g_mime_object_get_content_type(part);
    if (!ct) return "";
    const char* type = g_mime_content_type_get_media_type(ct);
    const char* sub = g_mime_content_type_get_media_subtype(ct);
    return std::string(type ? type : "") + "/" + (sub ? sub : "");
}

// Whether the part's Content-Type field, as GMime now writes it, reads back with `charset` and
// the media type `type` when GMime's parser reads it, as the next run does.
bool reads_back(GMimeObject* part, const std::string& type, const char* charset) {
    GMimeHeader* h =
        g_mime_header_list_get_header(g_mime_object_get_header_list(part), "Content-Type");
    const char* raw = h ? g_mime_header_get_raw_value(h) : nullptr;
    if (!raw) return false;
    std::string field = std::string("Content-Type:") + raw;
    if (field.back() != '\n') field += '\n';
    field += '\n';
    Ref<GMimeStream> in(g_mime_stream_mem_new_with_buffer(field.data(), field.size()));
    Ref<GMimeParser> parser(g_mime_parser_new_with_stream(in.get()));
    Ref<GMimeObject> back(g_mime_parser_construct_part(parser.get(), nullptr));
    GMimeContentType* ct = back ? g_mime_object_get_content_type(back.get()) : nullptr;
    const char* label = ct ? g_mime_content_type_get_parameter(ct, "charset") : nullptr;
    return label && g_ascii_strcasecmp(label, charset) == 0 &&
           g_ascii_strcasecmp(media_type(back.get()).c_str(), type.c_str()) == 0;
}

bool ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// An HTML text with the charset its <meta charset> and <meta http-equiv="Content-Type"> tags
// name set to `charset`, so that a browser reads the part as its new label says.
std::string with_meta_charset(std::string html, const std::string& charset) {
    struct Span {
        std::size_t from, to;
    };
    std::vector<Span> values;  // the charset values to replace
    for (std::size_t at = 0; (at = html.find('<', at)) != std::string::npos; ++at) {
        if (g_ascii_strncasecmp(html.c_str() + at + 1, "meta", 4) != 0 ||
            !ascii_space(html[at + 5 < html.size() ? at + 5 : at]))
            continue;
        std::size_t k = at + 5;
        std::string equiv;
        Span meta_charset{0, 0}, content{0, 0};
        while (k < html.size() && html[k] != '>') {
            while (k < html.size() && (ascii_space(html[k]) || html[k] == '/')) ++k;
            const std::size_t name_at = k;
            while (k < html.size() && !ascii_space(html[k]) && html[k] != '=' && html[k] != '>')
                ++k;
            const std::string name = html.substr(name_at, k - name_at);
            while (k < html.size() && ascii_space(html[k])) ++k;
            Span value{k, k};
            if (k < html.size() && html[k] == '=') {
                ++k;
                while (k < html.size() && ascii_space(html[k])) ++k;
                if (k < html.size() && (html[k] == '"' || html[k] == '\'')) {
                    const std::size_t close = html.find(html[k], k + 1);
                    value = {k + 1, close == std::string::npos ? html.size() : close};
                    k = close == std::string::npos ? html.size() : close + 1;
                } else {
                    value.from = k;
                    while (k < html.size() && !ascii_space(html[k]) && html[k] != '>') ++k;
                    value.to = k;
                }
            } else if (name.empty()) {
                ++k;  // a stray character: step over it
                continue;
            }
            if (g_ascii_strcasecmp(name.c_str(), "charset") == 0) meta_charset = value;
            if (g_ascii_strcasecmp(name.c_str(), "content") == 0) content = value;
            if (g_ascii_strcasecmp(name.c_str(), "http-equiv") == 0)
                equiv = html.substr(value.from, value.to - value.from);
        }
        if (meta_charset.to > meta_charset.from) values.push_back(meta_charset);
        if (g_ascii_strcasecmp(equiv.c_str(), "content-type") == 0 && content.to > content.from) {
            const std::string c = html.substr(content.from, content.to - content.from);
            for (std::size_t p = 0; p + 8 <= c.size(); ++p) {
                if (g_ascii_strncasecmp(c.c_str() + p, "charset=", 8) != 0) continue;
                std::size_t e = p + 8;
                while (e < c.size() && !ascii_space(c[e]) && c[e] != ';' && c[e] != '"' &&
                       c[e] != '\'')
                    ++e;
                values.push_back({content.from + p + 8, content.from + e});
                break;
            }
        }
        at = k;
    }
    for (auto v = values.rbegin(); v != values.rend(); ++v)
        html.replace(v->from, v->to - v->from, charset);
    return html;
}

// Where the header field starting at `at` ends: after its last line, the first line that does
// not start with a blank coming next, or at `limit`. A line between two fields that is no field
// (GMime skips it) is not part of the field before it.
std::size_t field_end(std::string_view raw, std::size_t at, std::size_t limit) {
    limit = std::min(limit, raw.size());
    for (std::size_t eol = raw.find('\n', at); eol != std::string_view::npos && eol < limit;
         eol = raw.find('\n', eol + 1))
        if (eol + 1 >= limit || (raw[eol + 1] != ' ' && raw[eol + 1] != '\t')) return eol + 1;
    return limit;
}

// Where a header field starts, in GMime's offsets (`shift` past raw's). GMime gives the first
// field of a block the offset of a line before it that is no field (a From_ line, say): the
// field then starts at the first line after that which begins with its name and a colon.
gint64 field_offset(std::string_view raw, gint64 shift, GMimeHeader* h) {
    const gint64 offset = g_mime_header_get_offset(h);
    const char* name = g_mime_header_get_raw_name(h);
    if (offset < shift || !name || !*name) return offset;
    const std::string_view n(name);
    auto starts_here = [&](std::size_t at) {
        if (raw.compare(at, n.size(), n) != 0) return false;
        std::size_t k = at + n.size();
        while (k < raw.size() && (raw[k] == ' ' || raw[k] == '\t')) ++k;
        return k < raw.size() && raw[k] == ':';
    };
    for (auto at = static_cast<std::size_t>(offset - shift); at < raw.size();) {
        if (starts_here(at)) return shift + static_cast<gint64>(at);
        const std::size_t eol = raw.find('\n', at);
        if (eol == std::string_view::npos || eol + 1 >= raw.size() || raw[eol + 1] == '\n' ||
            raw.compare(eol + 1, 2, "\r\n") == 0)
            break;  // the block ends: GMime's offset stands
        at = eol + 1;
    }
    return offset;
}

// The message's bytes, and those GMime parsed where they differ, for the fields' own values.
// Whether content in this transfer encoding must be decoded to be read (else its bytes are the
// content, as GMime's data wrapper writes them).
bool transfer_encoded(GMimeContentEncoding e) {
    return e == GMIME_CONTENT_ENCODING_BASE64 || e == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
           e == GMIME_CONTENT_ENCODING_UUENCODE;
}

struct Source {
    std::string_view raw, parsed;
    gint64 shift = 0;  // GMime's offsets are this far past ours
};

// A field's raw value as the message holds it. GMime's is that of the bytes it parsed, which may
// have their header words tamed (tame_header_words): where they differ, the value is taken from
// the message's own bytes at the same place.
std::string_view raw_value(const Source& src, GMimeHeader* h) {
    const char* v = g_mime_header_get_raw_value(h);
    if (!v) return {};
    const char* name = g_mime_header_get_raw_name(h);
    const gint64 offset = field_offset(src.raw, src.shift, h);
    if (src.parsed.empty() || !name || offset < src.shift) return v;
    const std::size_t at = static_cast<std::size_t>(offset - src.shift) + std::strlen(name) + 1;
    const std::size_t n = std::strlen(v);
    if (at + n <= src.parsed.size() && src.parsed.compare(at, n, v) == 0)
        return src.raw.substr(at, n);
    return v;
}

// A text part and what is to be done with it.
struct Leaf {
    GMimePart* part;
    GMimeObject* owner;  // the enclosed message whose only part this is, or null
    std::string new_bytes;
    const char* new_charset = nullptr;  // set when the part changes
    std::unique_ptr<LentBytes> lent;    // new_bytes as GMime's content of the part reads them
    std::string utf8;                   // for the readable form
    std::string type;
};

// A part's name parameter to be written again, and how.
struct NameFix {
    GMimeObject* part;
    const char* field;
    const char* attribute;
    std::string utf8;
    bool rfc2047;
};

// A part that is not shown as text, for the readable form's list.
struct Attachment {
    std::string name, type;
    std::size_t size;
};

// A header field to be rewritten with its decoded value.
struct HeaderFix {
    GMimeHeader* header;
    std::string utf8;
};

class Walker {
  public:
    Walker(const MessageOptions& o, MessageResult& r) : o_(o), r_(r) {}

    // The message's bytes, where GMime's offsets start in them (shift) and where its header
    // block ends: to see what GMime's values of its fields leave out.
    void SetSource(const Source& src, std::size_t headers_end) {
        src_ = src;
        raw_ = src.raw;
        shift_ = src.shift;
        headers_end_ = headers_end;
    }

    // Decodes the message's header fields; with `fix`, those that must be rewritten are noted.
    void Headers(GMimeObject* message, bool fix) {
        if (fix) top_ = message;
        GMimeHeaderList* list = g_mime_object_get_header_list(message);
        const int n = g_mime_header_list_get_count(list);
        // The offsets of the block's fields in raw_, to find where each ends: the message's and
        // those of its top part, which share the block.
        std::vector<std::size_t> starts;
        GMimeObject* top = GMIME_IS_MESSAGE(message)
                               ? g_mime_message_get_mime_part(GMIME_MESSAGE(message))
                               : nullptr;
        for (GMimeHeaderList* l : {list, top ? g_mime_object_get_header_list(top) : nullptr}) {
            for (int k = 0; fix && l && k < g_mime_header_list_get_count(l); ++k) {
                const gint64 at =
                    field_offset(raw_, shift_, g_mime_header_list_get_header_at(l, k));
                if (at >= shift_) starts.push_back(static_cast<std::size_t>(at - shift_));
            }
        }
        std::sort(starts.begin(), starts.end());
        for (int k = 0; k < n; ++k) {
            GMimeHeader* h = g_mime_header_list_get_header_at(list, k);
            const char* name = g_mime_header_get_name(h);
            if (!name || !g_mime_header_get_raw_value(h) || structural(name)) continue;
            const std::string_view raw = raw_value(src_, h);
            if (fix && HoldsNul(h, starts)) {
                // GMime's value ends at the NUL: rewriting it would drop the rest of the field.
                r_.left.push_back(std::string("header ") + name +
                                  " holds a NUL byte: written as it was");
                r_.unconvertible = true;
                continue;
            }
            HeaderText t = decode_header(raw);
            if (!t.left.empty()) {
                r_.left.push_back(std::string("header ") + name + " holds " + t.left +
                                  ": written as it was");
                r_.unconvertible = true;
                continue;
            }
            if (!t.repair) continue;
            if (!fix) {
                r_.left.push_back(std::string("header ") + name +
                                  " of an enclosed message: decoded, written as it was");
                continue;
            }
            fixes_.push_back({h, std::move(t.utf8)});
            r_.headers.push_back({name, t.charsets, t.why, t.escapes_repaired, t.unconvertible});
        }
    }

    // The paths count every level, an enclosed message's body too: the first part of a
    // multipart inside the message attached as part 2 is "2.1.1". GMime's part iterator skips
    // that level ("2.1") and calls a lone top part "0", so the walk keeps its own count.
    void Visit(GMimeObject* obj, const std::string& path, GMimeObject* owner = nullptr) {
        if (GMIME_IS_MULTIPART(obj)) {
            GMimeMultipart* mp = GMIME_MULTIPART(obj);
            const int n = g_mime_multipart_get_count(mp);
            for (int k = 0; k < n; ++k) Visit(g_mime_multipart_get_part(mp, k), Join(path, k + 1));
            return;
        }
        if (GMIME_IS_MESSAGE_PART(obj)) {
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
            if (inner) {
                Headers(GMIME_OBJECT(inner), false);
                if (GMimeObject* body = g_mime_message_get_mime_part(inner))
                    Visit(body, Join(path, 1), GMIME_OBJECT(inner));
            }
            return;
        }
        if (!GMIME_IS_PART(obj)) return;
        GMimeContentType* ct = g_mime_object_get_content_type(obj);
        Names(obj, owner, path.empty() ? "1" : path);
        if (ct && !g_mime_content_type_is_type(ct, "text", "*")) return;
        GMimeContentDisposition* cd = g_mime_object_get_content_disposition(obj);
        PartReport rep;
        rep.path = path.empty() ? "1" : path;
        rep.content_type = ct ? std::string(g_mime_content_type_get_media_type(ct)) + "/" +
                                    g_mime_content_type_get_media_subtype(ct)
                              : "text/plain";
        if (cd && g_mime_content_disposition_is_attachment(cd)) {
            rep.reason = "attachment";
            r_.parts.push_back(rep);
            return;
        }
        const char* label = ct ? g_mime_content_type_get_parameter(ct, "charset") : nullptr;
        rep.declared = label ? label : "";
        Leaf leaf{GMIME_PART(obj), owner, {}, nullptr, {}, {}, rep.content_type};
        const Decoded decoded = Content(leaf.part);
        const std::string_view bytes = decoded.bytes;
        const Decision d = decide(bytes, rep.declared);
        rep.detected = decided_name(d, rep.declared);
        if (d.charset == Charset::Jis || d.charset == Charset::Ascii) {
            rep.detection = detection_report(d);
            if (d.charset == Charset::Jis) rep.prefix = d.prefix;
        }
        rep.escapes_repaired = d.escapes_repaired;

        // A Japanese part is taken to Shift-JIS once; its UTF-8 form is made from that.
        std::string sjis;
        std::size_t lost = 0, lost_0212 = 0;
        bool readable = true;
        if (is_japanese(d.charset) && d.extended.empty()) {
            // Bound for UTF-8, Shift-JIS and JIS go there without a whole Shift-JIS copy between.
            if (d.charset == Charset::Sjis && o_.target == Target::Utf8) {
                leaf.utf8 = sjis_to_utf8(bytes, &lost);
            } else if (d.charset == Charset::Jis && o_.target == Target::Utf8) {
                leaf.utf8 = jis_to_utf8(bytes, d, &lost);
            } else {
                sjis = to_sjis(bytes, d, &lost_0212);
                leaf.utf8 = sjis_to_utf8(sjis, &lost);
                if (o_.target == Target::Utf8) std::string().swap(sjis);
            }
            lost += lost_0212;
        } else {
            readable = to_utf8(bytes, d, rep.declared, leaf.utf8, &lost);
            if (!readable) leaf.utf8 = valid_utf8(bytes);
        }
        if (d.charset == Charset::EucJp && lost_0212 > 0) {
            // JIS X 0212 characters have no CP932 form: re-encoding would put '?' in their
            // place, so the part stays as it was.
            rep.unconvertible = lost_0212;
            rep.action = PartAction::Left;
            rep.reason = std::to_string(lost_0212) +
                         " JIS X 0212 characters that Shift-JIS (CP932) cannot carry";
            r_.unconvertible = true;
        } else if (!d.extended.empty() && !readable) {
            rep.action = PartAction::Left;
            rep.reason = d.extended == "?"
                             ? "escape sequences of more than one extension of ISO-2022-JP"
                             : "iconv cannot read it as " + d.extended;
            r_.unconvertible = true;
        } else if (!d.extended.empty()) {
            // Korean, Chinese or JIS X 0212/0213 runs beside the Japanese ones: UTF-8 carries
            // them all; Shift-JIS only when there are none it lacks.
            leaf.new_bytes = leaf.utf8;
            leaf.new_charset = "UTF-8";
            rep.action = PartAction::ReEncoded;
            if (o_.target == Target::Sjis) {
                std::size_t replaced = 0;
                sjis = codec::from_utf8(leaf.utf8, codec::LineEnds::Keep, &replaced);
                if (replaced == 0) {
                    leaf.new_bytes = std::move(sjis);
                    leaf.new_charset = "Shift_JIS";
                } else {
                    rep.action = PartAction::ReEncodedAsUtf8;
                    rep.reason = std::to_string(replaced) + " characters Shift-JIS cannot carry";
                }
            }
        } else if (is_japanese(d.charset)) {
            if (o_.target == Target::Utf8) {
                rep.unconvertible = lost;
                // leaf.utf8 is kept only for the readable form.
                leaf.new_bytes = o_.text ? leaf.utf8 : std::move(leaf.utf8);
                leaf.new_charset = "UTF-8";
            } else {
                // Bytes that are no character stay the same bytes in Shift-JIS: none is lost.
                leaf.new_bytes = std::move(sjis);
                leaf.new_charset = "Shift_JIS";
            }
            rep.action = PartAction::ReEncoded;
        } else if (d.charset == Charset::Utf8 && !d.label_agrees) {
            leaf.new_charset = "UTF-8";
            leaf.new_bytes = bytes;
            rep.action = PartAction::Relabelled;
            if (o_.target == Target::Sjis) {
                std::size_t replaced = 0;
                sjis = utf8_to_sjis(bytes, &replaced);
                if (replaced == 0) {
                    leaf.new_bytes = std::move(sjis);
                    leaf.new_charset = "Shift_JIS";
                    rep.action = PartAction::ReEncoded;
                } else {
                    rep.reason = std::to_string(replaced) +
                                 " characters Shift-JIS cannot carry, kept as UTF-8";
                }
            }
        } else if (d.charset == Charset::Unknown && !is_japanese_label(rep.declared) &&
                   !rep.declared.empty() && g_ascii_strcasecmp(rep.declared.c_str(), "us-ascii")) {
            rep.reason =
                "iconv does not know '" + rep.declared + "' and the bytes are no Japanese text";
        } else if (d.charset == Charset::Unknown) {
            rep.action = PartAction::Left;
            rep.reason = "the bytes read as no charset";
            r_.unconvertible = true;
        } else {
            if (!readable) rep.reason = "iconv cannot read it as " + rep.declared;
        }
        // An ESC the decoding did not read (a stray one, an escape sequence of no charset
        // here) would stand in the converted text as a raw control byte, and a NUL made from
        // bytes that are no JIS pair (more NUL bytes out than came in, which pass as they are)
        // would end the text for many readers: the part stays.
        if (leaf.new_charset) {
            const char* why = !is_japanese(d.charset) ? nullptr
                              : leaf.new_bytes.find('\x1b') != std::string::npos
                                  ? "escape sequences that the decoding does not read"
                              // Escape sequences with another prefix beside those decoded (an
                              // intact ESC beside '=1B'-damaged ones): the next run would find
                              // that prefix and decode the part again.
                              : decide(leaf.new_bytes, leaf.new_charset).charset == Charset::Jis
                                  ? "escape sequences that one decoding cannot read"
                              : std::count(leaf.new_bytes.begin(), leaf.new_bytes.end(), '\0') >
                                      std::count(bytes.begin(), bytes.end(), '\0')
                                  ? "bytes in a JIS run that decode to a NUL byte"
                                  : nullptr;
            // GMime's values end at a NUL: relabelling would drop the rest of the field.
            if (!why && ContentFieldsHoldNul(obj, owner))
                why = "its Content fields hold a NUL byte";
            if (!why && !content_type_writable(obj))
                why = "a parameter of its Content-Type that GMime cannot write again";
            const std::string trouble = why ? "" : label_trouble(obj, leaf.new_charset);
            if (!trouble.empty()) why = trouble.c_str();
            if (why) {
                leaf.new_charset = nullptr;
                leaf.new_bytes.clear();
                rep.action = PartAction::Left;
                rep.reason = why;
                r_.unconvertible = true;
            }
        }
        if (leaf.new_charset && rep.content_type == "text/html")
            leaf.new_bytes = with_meta_charset(std::move(leaf.new_bytes), leaf.new_charset);
        rep.label_agrees = d.label_agrees || d.charset == Charset::Ascii;
        r_.parts.push_back(rep);
        leaves_.push_back(std::move(leaf));
    }

    std::vector<Leaf>& leaves() { return leaves_; }
    std::vector<HeaderFix>& fixes() { return fixes_; }

    // GMime writes a decoded value's text as it stands, and text that reads as an encoded word
    // ("=?a?B?...?=" that was raw text before) is decoded by the next run: a field whose
    // written value would need repair again stays as it was, with the reason.
    void KeepFieldsThatWouldNotReadBack() {
        for (std::size_t k = fixes_.size(); k-- > 0;) {
            GMimeHeader* h = fixes_[k].header;
            const std::string was = g_mime_header_get_raw_value(h);
            g_mime_header_set_value(h, nullptr, fixes_[k].utf8.c_str(), "UTF-8");
            const char* now = g_mime_header_get_raw_value(h);
            const HeaderText again = decode_header(now ? now : "");
            g_mime_header_set_raw_value(h, was.c_str());
            auto squeezed = [](const std::string& t) {
                std::string out;
                for (char c : t)
                    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '"') out += c;
                return out;
            };
            if (!again.repair && again.left.empty() &&
                squeezed(again.utf8) == squeezed(fixes_[k].utf8))
                continue;
            r_.left.push_back("header " + r_.headers[k].name +
                              ": its decoded value would not read back as it was written; "
                              "written as it was");
            r_.unconvertible = true;
            r_.headers.erase(r_.headers.begin() + static_cast<std::ptrdiff_t>(k));
            fixes_.erase(fixes_.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    std::vector<NameFix>& names() { return names_; }
    const std::vector<Attachment>& attachments() const { return attachments_; }

  private:
    // True when one of the part's Content-* fields holds a NUL in raw_ (up to the next field of
    // its block, or where its content starts).
    bool ContentFieldsHoldNul(GMimeObject* part, GMimeObject* owner) const {
        GMimeDataWrapper* w = g_mime_part_get_content(GMIME_PART(part));
        GMimeStream* cs = w ? g_mime_data_wrapper_get_stream(w) : nullptr;
        if (!cs || cs->bound_start < shift_) return false;
        const auto content = static_cast<std::size_t>(cs->bound_start - shift_);
        std::vector<std::size_t> starts;
        auto add = [&](GMimeObject* o) {
            if (!o) return;
            GMimeHeaderList* list = g_mime_object_get_header_list(o);
            for (int k = 0; k < g_mime_header_list_get_count(list); ++k) {
                const gint64 at =
                    field_offset(raw_, shift_, g_mime_header_list_get_header_at(list, k));
                if (at >= shift_) starts.push_back(static_cast<std::size_t>(at - shift_));
            }
        };
        add(part);
        add(owner);
        if (top_ && part == g_mime_message_get_mime_part(GMIME_MESSAGE(top_))) add(top_);
        std::sort(starts.begin(), starts.end());
        GMimeHeaderList* list = g_mime_object_get_header_list(part);
        for (int k = 0; k < g_mime_header_list_get_count(list); ++k) {
            GMimeHeader* h = g_mime_header_list_get_header_at(list, k);
            const char* name = g_mime_header_get_name(h);
            const gint64 offset = field_offset(raw_, shift_, h);
            if (!name || g_ascii_strncasecmp(name, "Content-", 8) != 0 || offset < shift_) continue;
            const auto at = static_cast<std::size_t>(offset - shift_);
            const auto next = std::upper_bound(starts.begin(), starts.end(), at);
            const std::size_t end =
                field_end(raw_, at, std::min(next == starts.end() ? content : *next, content));
            if (end > at && raw_.substr(at, end - at).find('\0') != std::string_view::npos)
                return true;
        }
        return false;
    }
    // True when the field's bytes in raw_ (up to the next field or the block's end) hold a NUL.
    bool HoldsNul(GMimeHeader* h, const std::vector<std::size_t>& starts) const {
        const gint64 offset = field_offset(raw_, shift_, h);
        if (offset < shift_) return false;
        const auto at = static_cast<std::size_t>(offset - shift_);
        if (at >= raw_.size()) return false;
        const auto next = std::upper_bound(starts.begin(), starts.end(), at);
        const std::size_t end =
            field_end(raw_, at, next == starts.end() ? headers_end_ : std::max(*next, at));
        return raw_.substr(at, end > at ? end - at : 0).find('\0') != std::string_view::npos;
    }
    static std::string Join(const std::string& path, int k) {
        return path.empty() ? std::to_string(k) : path + "." + std::to_string(k);
    }
    // A part's decoded content. Without a transfer encoding it is the message's own bytes where
    // GMime found it (no copy); else it is held by the memory stream GMime decoded it into,
    // sized beforehand to the encoded content, which decoding never makes longer, so that it
    // grows no copy.
    struct Decoded {
        Ref<GMimeStream> mem;
        std::string_view bytes;
    };
    Decoded Content(GMimePart* part) const {
        Decoded d;
        GMimeDataWrapper* w = g_mime_part_get_content(part);
        if (!w) return d;
        GMimeStream* in = g_mime_data_wrapper_get_stream(w);
        if (in && in->super_stream && !transfer_encoded(g_mime_data_wrapper_get_encoding(w))) {
            const gint64 from = in->bound_start - shift_, to = in->bound_end - shift_;
            if (from >= 0 && to >= from && to <= static_cast<gint64>(raw_.size())) {
                d.bytes = raw_.substr(static_cast<std::size_t>(from),
                                      static_cast<std::size_t>(to - from));
                return d;
            }
        }
        const gint64 length = in ? g_mime_stream_length(in) : -1;
        d.mem.reset(g_mime_stream_mem_new_with_byte_array(
            g_byte_array_sized_new(static_cast<guint>(std::max<gint64>(length, 0) + 16))));
        g_mime_data_wrapper_write_to_stream(w, d.mem.get());
        GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(d.mem.get()));
        d.bytes = std::string_view(reinterpret_cast<const char*>(a->data), a->len);
        return d;
    }

    // Decodes a part's filename and name; those that must be written again are noted and
    // reported. A part that is not shown as text goes on the list of attachments.
    void Names(GMimeObject* obj, GMimeObject* owner, const std::string& path) {
        GMimeHeaderList* list = g_mime_object_get_header_list(obj);
        auto raw_of = [list](const char* field) -> const char* {
            GMimeHeader* h = g_mime_header_list_get_header(list, field);
            return h ? g_mime_header_get_raw_value(h) : nullptr;
        };
        const char* disposition = raw_of("Content-Disposition");
        const char* type = raw_of("Content-Type");
        const FileName file =
            disposition ? decode_file_name(disposition, "filename", false) : FileName{};
        // Beside a filename, the name is the copy old readers take, in RFC 2047 words.
        const FileName name = type ? decode_file_name(type, "name", file.present) : FileName{};
        GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(obj));
        const bool placed = content && g_mime_data_wrapper_get_stream(content);
        struct Param {
            const FileName& f;
            const char* field;
            const char* attribute;
            bool rfc2047;
        };
        for (const Param& p : {Param{file, "Content-Disposition", "filename", false},
                               Param{name, "Content-Type", "name", file.present}}) {
            if (p.f.left)
                r_.left.push_back("the " + std::string(p.attribute) + " of part " + path + ": " +
                                  p.f.why + "; written as it was");
            if (!p.f.rewrite) continue;
            // GMime's values end at a NUL: writing the name would drop the rest of the field
            // (the part itself stays for the same reason).
            if (placed && ContentFieldsHoldNul(obj, owner)) {
                r_.left.push_back("the " + std::string(p.attribute) + " of part " + path +
                                  ": its Content fields hold a NUL byte; written as it was");
                continue;
            }
            if (!placed) {
                r_.left.push_back("the " + std::string(p.attribute) + " of part " + path +
                                  ": decoded, written as it was (GMime kept no place for it)");
                continue;
            }
            names_.push_back({obj, p.field, p.attribute, p.f.utf8, p.rfc2047});
            r_.names.push_back({path, p.field, p.attribute, p.f.utf8, p.f.decoded.charsets, p.f.why,
                                p.f.decoded.escapes_repaired, p.f.decoded.unconvertible});
        }
        if (!o_.text) return;
        GMimeContentType* ct = g_mime_object_get_content_type(obj);
        GMimeContentDisposition* cd = g_mime_object_get_content_disposition(obj);
        const bool text = !ct || g_mime_content_type_is_type(ct, "text", "*");
        if (text && !(cd && g_mime_content_disposition_is_attachment(cd))) return;
        std::size_t size = 0;
        if (content) {
            Ref<GMimeStream> counter(g_mime_stream_null_new());
            g_mime_data_wrapper_write_to_stream(content, counter.get());
            size = GMIME_STREAM_NULL(counter.get())->written;
        }
        attachments_.push_back({file.present && !file.utf8.empty() ? file.utf8 : name.utf8,
                                ct ? std::string(g_mime_content_type_get_media_type(ct)) + "/" +
                                         g_mime_content_type_get_media_subtype(ct)
                                   : "text/plain",
                                size});
    }

    const MessageOptions& o_;
    MessageResult& r_;
    std::vector<Leaf> leaves_;
    std::vector<HeaderFix> fixes_;
    std::vector<NameFix> names_;
    std::vector<Attachment> attachments_;
    Source src_;
    GMimeObject* top_ = nullptr;  // the message whose fields Headers() may fix
    std::string_view raw_;
    gint64 shift_ = 0;
    std::size_t headers_end_ = 0;
};

// The transfer encoding that keeps a re-encoded part valid: base64 and quoted-printable stay,
// else 8bit while every line fits in 998 bytes, else quoted-printable.
GMimeContentEncoding choose_encoding(GMimeContentEncoding was, const std::string& bytes) {
    if (was == GMIME_CONTENT_ENCODING_BASE64 || was == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE)
        return was;
    std::size_t line = 0;
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        const char c = bytes[k];
        if (c == '\n') {
            line = 0;
        } else if (c == '\r' && (k + 1 >= bytes.size() || bytes[k + 1] != '\n')) {
            return GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
        } else if (++line > 998) {
            return GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
        }
    }
    return GMIME_CONTENT_ENCODING_8BIT;
}

// Gives the part its new content, lent (GMime reads new_bytes where they are), its transfer
// encoding and its charset.
void replace_content(Leaf& l) {
    GMimePart* part = l.part;
    const GMimeContentEncoding was = g_mime_part_get_content_encoding(part);
    l.lent = std::make_unique<LentBytes>(l.new_bytes);
    Ref<GMimeStream> s(l.lent->Stream());
    Ref<GMimeDataWrapper> w(
        g_mime_data_wrapper_new_with_stream(s.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, w.get());
    g_mime_part_set_content_encoding(part, choose_encoding(was, l.new_bytes));
    drop_empty_parameters(g_mime_object_get_content_type(GMIME_OBJECT(part)));
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", l.new_charset);
}

// Drops a part's new content once it is written: GMime's content of the part goes first, since
// it reads the bytes.
void release_content(Leaf& l) {
    Ref<GMimeDataWrapper> none(g_mime_data_wrapper_new());
    g_mime_part_set_content(l.part, none.get());
    l.lent.reset();
    std::string().swap(l.new_bytes);
}

// A stream that only appends what is written to it to a string: GMime encodes a part's content
// straight into the message being built, with no buffer of its own in between.
struct MaveloStringSink {
    GMimeStream parent;
    std::string* out;
};
struct MaveloStringSinkClass {
    GMimeStreamClass parent_class;
};
G_DEFINE_TYPE(MaveloStringSink, mavelo_string_sink, GMIME_TYPE_STREAM)

ssize_t mavelo_string_sink_write(GMimeStream* s, const char* buf, std::size_t len) {
    reinterpret_cast<MaveloStringSink*>(s)->out->append(buf, len);
    s->position += static_cast<gint64>(len);
    return static_cast<ssize_t>(len);
}
ssize_t mavelo_string_sink_read(GMimeStream*, char*, std::size_t) {
    return -1;
}
int mavelo_string_sink_done(GMimeStream*) {
    return 0;
}
gboolean mavelo_string_sink_eos(GMimeStream*) {
    return TRUE;
}
gint64 mavelo_string_sink_seek(GMimeStream*, gint64, GMimeSeekWhence) {
    return -1;
}
gint64 mavelo_string_sink_tell(GMimeStream* s) {
    return s->position;
}
gint64 mavelo_string_sink_length(GMimeStream*) {
    return -1;
}
GMimeStream* mavelo_string_sink_substream(GMimeStream*, gint64, gint64) {
    return nullptr;
}

void mavelo_string_sink_class_init(MaveloStringSinkClass* klass) {
    GMimeStreamClass* c = GMIME_STREAM_CLASS(klass);
    c->read = mavelo_string_sink_read;
    c->write = mavelo_string_sink_write;
    c->flush = mavelo_string_sink_done;
    c->close = mavelo_string_sink_done;
    c->eos = mavelo_string_sink_eos;
    c->reset = mavelo_string_sink_done;
    c->seek = mavelo_string_sink_seek;
    c->tell = mavelo_string_sink_tell;
    c->length = mavelo_string_sink_length;
    c->substream = mavelo_string_sink_substream;
}
void mavelo_string_sink_init(MaveloStringSink* s) {
    s->out = nullptr;
}

Ref<GMimeStream> mavelo_string_sink_new(std::string& out) {
    auto* s = static_cast<MaveloStringSink*>(g_object_new(mavelo_string_sink_get_type(), nullptr));
    g_mime_stream_construct(GMIME_STREAM(s), 0, -1);
    s->out = &out;
    return Ref<GMimeStream>(GMIME_STREAM(s));
}

std::string header_utf8(const Source& src, GMimeObject* message, const char* name) {
    GMimeHeaderList* list = g_mime_object_get_header_list(message);
    GMimeHeader* h = g_mime_header_list_get_header(list, name);
    if (!h || !g_mime_header_get_raw_value(h)) return {};
    return decode_header(raw_value(src, h)).utf8;
}

// A body as its sender wrote it: the mbox writer's ">From " quoting taken off again (the
// quoting GMime's From filter and most writers apply, to lines that start with "From ").
std::string unquote_from(std::string text) {
    std::size_t at = text.compare(0, 6, ">From ") == 0 ? 0 : text.find("\n>From ");
    if (at == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t done = 0;
    for (; at != std::string::npos; at = text.find("\n>From ", at + 1)) {
        const std::size_t quote = text[at] == '>' ? at : at + 1;
        out.append(text, done, quote - done);
        done = quote + 1;
    }
    out.append(text, done, std::string::npos);
    return out;
}

void readable_form(const Source& src, GMimeObject* message, std::vector<Leaf>& leaves,
                   const std::vector<Attachment>& attachments, MessageResult& r,
                   const MessageOptions& o) {
    const Target target = o.target;
    std::string t;
    for (const char* name : {"From", "To", "Cc", "Date", "Subject"}) {
        const std::string v = header_utf8(src, message, name);
        if (!v.empty()) t += std::string(name) + ": " + v + "\n";
    }
    t += "\n";
    std::size_t shown = 0;
    for (std::size_t k = 0; k < leaves.size(); ++k) {
        if (shown++) t += "--- part " + std::to_string(shown) + ": " + leaves[k].type + " ---\n";
        const std::string& body = leaves[k].utf8;
        t += o.mbox ? unquote_from(body) : body;
        if (!body.empty() && body.back() != '\n') t += "\n";
    }
    for (const Attachment& a : attachments)
        t += "--- attachment: " + (a.name.empty() ? std::string("(no name)") : a.name) + " (" +
             a.type + ", " + std::to_string(a.size) + " bytes) ---\n";
    r.text =
        target == Target::Utf8 ? std::move(t) : codec::from_utf8(t, codec::LineEnds::Keep, nullptr);
}

// Where a header block ends: before the blank line in front of `content` (an offset just past
// that blank line).
std::size_t block_end(std::string_view raw, std::size_t content) {
    if (content >= 2 && raw.compare(content - 2, 2, "\r\n") == 0) return content - 2;
    if (content >= 1 && raw[content - 1] == '\n') return content - 1;
    return content;
}

// A header list as parsed: each field (held, since GMime drops the duplicates of a field it
// sets), its raw value and offset then, and where its block ends.
struct Field {
    Ref<GMimeHeader> header;
    std::string raw;
    gint64 offset;
};
struct Snapshot {
    GMimeHeaderList* list;
    std::vector<Field> fields;
    std::size_t end;
};

Snapshot snapshot(std::string_view raw, gint64 shift, GMimeObject* obj, std::size_t end) {
    Snapshot s{g_mime_object_get_header_list(obj), {}, end};
    const int n = g_mime_header_list_get_count(s.list);
    for (int k = 0; k < n; ++k) {
        GMimeHeader* h = g_mime_header_list_get_header_at(s.list, k);
        const char* v = g_mime_header_get_raw_value(h);
        s.fields.push_back({Ref<GMimeHeader>(GMIME_HEADER(g_object_ref(h))), v ? v : "",
                            field_offset(raw, shift, h)});
    }
    return s;
}

// One header field's bytes as GMime formats it, with the block's line ends.
std::string field_bytes(GMimeHeader* h, const std::string& eol) {
    std::string v = g_mime_header_get_raw_value(h) ? g_mime_header_get_raw_value(h) : "";
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    std::string out = std::string(g_mime_header_get_raw_name(h)) + ":";
    for (char c : v) {
        if (c == '\r') continue;
        if (c == '\n')
            out += eol;
        else
            out.push_back(c);
    }
    return out + eol;
}

struct Edit {
    std::size_t from, to;
    std::string bytes;
    Leaf* content = nullptr;  // or a part's new content, encoded as the result is built
    bool dos = false;         // ... with CR LF line ends
};

// At most how many bytes a content of n bytes takes in a transfer encoding (line ends CR LF at
// worst): the result is sized for it once, so that it is not copied as it grows. Only the bytes
// written are ever touched.
std::size_t encoded_bound(GMimeContentEncoding e, std::size_t n) {
    switch (e) {
        case GMIME_CONTENT_ENCODING_BASE64:
            return (n + 2) / 3 * 4 + (n / 57 + 1) * 2 + 16;
        case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
            return n * 3 + (n * 3 / 72 + 1) * 3 + 16;
        default:
            return 2 * n + 16;
    }
}

// Whether a part's new content goes in as its bytes stand: no transfer encoding, and no LF that
// CR LF line ends would have GMime write as CR LF.
bool goes_in_as_it_is(const Edit& e) {
    if (transfer_encoded(g_mime_part_get_content_encoding(e.content->part))) return false;
    if (!e.dos) return true;
    const std::string& b = e.content->new_bytes;
    for (std::size_t at = b.find('\n'); at != std::string::npos; at = b.find('\n', at + 1))
        if (at == 0 || b[at - 1] != '\r') return false;
    return true;
}

// Appends a part's new content as the message carries it: its bytes themselves where they go in
// as they stand, else as GMime encodes them.
void append_content(const Edit& e, std::string& out) {
    GMimeObject* part = GMIME_OBJECT(e.content->part);
    if (goes_in_as_it_is(e)) {
        out += e.content->new_bytes;
        return;
    }
    Ref<GMimeStream> sink = mavelo_string_sink_new(out);
    GMimeFormatOptions* fo = g_mime_format_options_clone(nullptr);
    g_mime_format_options_set_newline_format(
        fo, e.dos ? GMIME_NEWLINE_FORMAT_DOS : GMIME_NEWLINE_FORMAT_UNIX);
    g_mime_object_write_content_to_stream(part, fo, sink.get());
    g_mime_format_options_free(fo);
}

// Where a header block starts: at its first field (GMime's offsets are `shift` past ours).
std::size_t block_start(std::string_view raw, const Snapshot& s, gint64 shift) {
    std::size_t at = s.end;
    for (const Field& f : s.fields)
        if (f.offset >= shift) at = std::min(at, static_cast<std::size_t>(f.offset - shift));
    return std::min(at, raw.size());
}

// Writes the message with only what changed replaced: the changed and added header fields
// (formatted by GMime) and the re-encoded contents (encoded by GMime); every other byte is the
// input's own, whatever its line ends.
std::string splice(std::string_view raw, const Parsed& p, GMimeObject* message, Walker& walk) {
    GMimeObject* top = g_mime_message_get_mime_part(GMIME_MESSAGE(message));
    // GMime's offsets count from its stream's start; the message starts at p.shift in it.
    auto here = [&p](gint64 at) { return at - p.shift; };
    // GMime's end of the headers is where the blank line starts; without a blank line (-1) the
    // header block is the whole message.
    const std::size_t top_end =
        p.headers_end < 0
            ? raw.size()
            : std::min(static_cast<std::size_t>(std::max<gint64>(0, here(p.headers_end))),
                       raw.size());
    std::vector<Snapshot> snaps;
    snaps.push_back(snapshot(raw, p.shift, message, top_end));
    if (top) snaps.push_back(snapshot(raw, p.shift, top, top_end));
    struct Content {
        Leaf* leaf;
        std::size_t from, to;
    };
    std::vector<Content> contents;
    for (Leaf& l : walk.leaves()) {
        if (!l.new_charset) continue;
        GMimeDataWrapper* w = g_mime_part_get_content(l.part);
        GMimeStream* cs = w ? g_mime_data_wrapper_get_stream(w) : nullptr;
        if (!cs || here(cs->bound_start) < 0 || cs->bound_end < cs->bound_start ||
            here(cs->bound_end) > static_cast<gint64>(raw.size()))
            throw std::runtime_error("GMime did not keep where a part's content stands");
        const auto from = static_cast<std::size_t>(here(cs->bound_start));
        contents.push_back({&l, from, static_cast<std::size_t>(here(cs->bound_end))});
        if (GMIME_OBJECT(l.part) != top) {
            snaps.push_back(snapshot(raw, p.shift, GMIME_OBJECT(l.part), block_end(raw, from)));
            // An enclosed message's own fields share the block with its part's: their offsets
            // end the part's fields.
            if (l.owner) snaps.push_back(snapshot(raw, p.shift, l.owner, block_end(raw, from)));
        }
    }

    // Parts whose names change and whose headers no snapshot holds yet.
    for (const NameFix& f : walk.names()) {
        GMimeHeaderList* list = g_mime_object_get_header_list(f.part);
        if (std::any_of(snaps.begin(), snaps.end(),
                        [list](const Snapshot& s) { return s.list == list; }))
            continue;
        GMimeStream* cs =
            g_mime_data_wrapper_get_stream(g_mime_part_get_content(GMIME_PART(f.part)));
        if (here(cs->bound_start) < 0 || here(cs->bound_start) > static_cast<gint64>(raw.size()))
            throw std::runtime_error("GMime did not keep where a part's content stands");
        snaps.push_back(snapshot(raw, p.shift, f.part,
                                 block_end(raw, static_cast<std::size_t>(here(cs->bound_start)))));
    }

    for (HeaderFix& f : walk.fixes())
        g_mime_header_set_value(f.header, nullptr, f.utf8.c_str(), "UTF-8");
    for (Leaf& l : walk.leaves())
        if (l.new_charset) {
            const std::string type = media_type(GMIME_OBJECT(l.part));
            replace_content(l);
            // The field GMime now writes must read back with the new charset and the same
            // media type: a malformed value that GMime reads otherwise than it writes (which the
            // check before could not foresee) leaves the message as it was.
            if (!reads_back(GMIME_OBJECT(l.part), type, l.new_charset))
                throw std::runtime_error(
                    "GMime would write a part's Content-Type so that it reads otherwise");
        }
    // Names last: a new charset has GMime write its Content-Type afresh.
    for (const NameFix& f : walk.names()) {
        GMimeHeader* h =
            g_mime_header_list_get_header(g_mime_object_get_header_list(f.part), f.field);
        const char* now = h ? g_mime_header_get_raw_value(h) : nullptr;
        if (!now) continue;
        g_mime_header_set_raw_value(h, with_file_name(now, f.attribute, f.utf8, f.rfc2047).c_str());
    }
    if (!g_mime_object_get_header(message, "MIME-Version"))
        g_mime_object_append_header(message, "MIME-Version", "1.0", nullptr);

    std::vector<Edit> edits;
    for (const Snapshot& s : snaps) {
        // The block's own line end: that of its first line.
        const std::size_t first_eol = raw.find('\n', block_start(raw, s, p.shift));
        const std::string eol =
            first_eol != std::string_view::npos && first_eol > 0 && raw[first_eol - 1] == '\r'
                ? "\r\n"
                : "\n";
        std::vector<Edit> added;
        // The offsets of the fields of this block, to find where each one ends.
        std::vector<std::size_t> starts;
        for (const Snapshot& t : snaps)
            if (t.end == s.end)
                for (const Field& f : t.fields)
                    if (here(f.offset) >= 0)
                        starts.push_back(static_cast<std::size_t>(here(f.offset)));
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        auto extent = [&](const Field& f) {
            const gint64 where = here(f.offset);
            if (where < 0 || where > static_cast<gint64>(s.end))
                throw std::runtime_error("GMime did not keep where a header field stands");
            const auto at = static_cast<std::size_t>(where);
            const auto next = std::upper_bound(starts.begin(), starts.end(), at);
            return std::make_pair(
                at, field_end(raw, at, next == starts.end() ? s.end : std::min(*next, s.end)));
        };
        const int n = g_mime_header_list_get_count(s.list);
        std::vector<GMimeHeader*> present;
        for (int k = 0; k < n; ++k) {
            GMimeHeader* h = g_mime_header_list_get_header_at(s.list, k);
            present.push_back(h);
            const auto was = std::find_if(s.fields.begin(), s.fields.end(),
                                          [h](const Field& f) { return f.header.get() == h; });
            const char* now = g_mime_header_get_raw_value(h);
            if (was == s.fields.end()) {
                added.push_back({s.end, s.end, field_bytes(h, eol)});
            } else if (was->raw != (now ? now : "")) {
                const auto [at, to] = extent(*was);
                const std::string_view own = raw.substr(at, to - at);
                const std::string field_eol =
                    own.size() >= 2 && own.substr(own.size() - 2) == "\r\n" ? "\r\n" : eol;
                edits.push_back({at, to, field_bytes(h, field_eol)});
            }
        }
        // A field GMime dropped (a second Content-Type when it set the first) goes too, so that
        // the field it set is the one a reader sees.
        for (const Field& f : s.fields) {
            if (std::find(present.begin(), present.end(), f.header.get()) != present.end())
                continue;
            const auto [at, to] = extent(f);
            edits.push_back({at, to, std::string()});
        }
        // A block whose last line has no line end (a message of headers only) gets one before
        // the fields added after it, unless that last field is rewritten, which ends it.
        const bool open_end = s.end > 0 && raw[s.end - 1] != '\n' &&
                              std::none_of(edits.begin(), edits.end(), [&](const Edit& e) {
                                  return e.to == s.end && e.from < s.end && !e.bytes.empty();
                              });
        if (open_end && !added.empty()) added.front().bytes.insert(0, eol);
        for (Edit& e : added) edits.push_back(std::move(e));
    }
    for (const Content& c : contents) {
        const bool dos = raw.substr(c.from, c.to - c.from).find("\r\n") != std::string_view::npos;
        edits.push_back({c.from, c.to, std::string(), c.leaf, dos});
    }
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit& a, const Edit& b) { return a.from < b.from; });
    // Appends raw from `at` up to `upto` with the edits [first, last) in their places.
    std::size_t at = 0;
    auto put = [&](std::string& out, std::vector<Edit>::iterator first,
                   std::vector<Edit>::iterator last, std::size_t upto) {
        for (auto e = first; e != last; ++e) {
            if (e->from < at) throw std::runtime_error("overlapping changes in one message");
            out.append(raw.substr(at, e->from - at));
            if (e->content) {
                append_content(*e, out);
                release_content(*e->content);
            } else {
                out += e->bytes;
                std::string().swap(e->bytes);
            }
            at = e->to;
        }
        out.append(raw.substr(at, upto - at));
        at = upto;
    };
    // One content that goes in as it is, the usual shape of a large message: the message is
    // built around it in its own buffer, which a converter reserves for its worst case and so
    // mostly has the room, and the content is not copied.
    const auto lone =
        std::count_if(edits.begin(), edits.end(), [](const Edit& e) { return e.content; }) == 1
            ? std::find_if(edits.begin(), edits.end(), [](const Edit& e) { return e.content; })
            : edits.end();
    if (lone != edits.end() && goes_in_as_it_is(*lone)) {
        std::string head, tail;
        put(head, edits.begin(), lone, lone->from);
        at = lone->to;
        put(tail, lone + 1, edits.end(), raw.size());
        Leaf& l = *lone->content;
        std::string result = std::move(l.new_bytes);
        release_content(l);  // GMime's content of the part no longer reads the bytes
        if (head.size() + result.size() + tail.size() > result.capacity()) {
            std::string whole;
            whole.reserve(head.size() + result.size() + tail.size());
            whole += head;
            whole += result;
            result = std::move(whole);
        } else {
            result.insert(0, head);
        }
        result += tail;
        return result;
    }
    std::size_t size = raw.size();
    for (const Edit& e : edits)
        size += e.content ? encoded_bound(g_mime_part_get_content_encoding(e.content->part),
                                          e.content->new_bytes.size())
                          : e.bytes.size();
    std::string result;
    result.reserve(size);
    put(result, edits.begin(), edits.end(), raw.size());
    return result;
}

// A message parsed by GMime from its own bytes: with its header words tamed, and once more
// with its long lines tamed where GMime stopped short of a header block's end.
class OwnParse {
  public:
    explicit OwnParse(std::string_view raw) : tamed_(tame_header_words(raw, false)) {
        Parse(tamed_.empty() ? raw : std::string_view(tamed_));
        // When lines GMime cannot read as fields are the cause, it parses the message once more
        // with them tamed (a copy, made only then).
        if (!msg_ || watch_.truncated()) {
            LongNames names(raw);
            if (!names.empty()) {
                if (tamed_.empty()) tamed_.assign(raw);
                names.Tame(tamed_);
                Parse(tamed_);
                names.Restore(tamed_, tamed_.size());
            }
        }
    }
    GMimeMessage* message() const { return msg_.get(); }
    Parsed parsed() const {
        return {0, msg_ ? g_mime_parser_get_headers_end(parser_.get()) : 0,
                watch_.nesting_overflow(), tamed_, watch_.lines_not_fields()};
    }

  private:
    void Parse(std::string_view bytes) {
        msg_.reset();
        parser_.reset();
        in_.reset();
        lent_ = std::make_unique<LentBytes>(bytes);
        in_.reset(lent_->Stream());
        parser_.reset(g_mime_parser_new_with_stream(in_.get()));
        g_mime_parser_set_format(parser_.get(), GMIME_FORMAT_MESSAGE);
        msg_.reset(g_mime_parser_construct_message(parser_.get(), watch_.Start()));
    }
    // Released in the reverse order: the message before its parser, stream and bytes.
    std::string tamed_;
    std::unique_ptr<LentBytes> lent_;
    Ref<GMimeStream> in_;
    Ref<GMimeParser> parser_;
    Ref<GMimeMessage> msg_;
    ParseWatch watch_;
};

// True when `again`, the converted message as GMime reads it afresh, has the structure of `was`,
// the message as converted in memory: the same kinds of parts in the same places, each with the
// same fields. (Where a part's content ends may differ: in an mbox it ends before the line end
// that comes ahead of the next From_ line.)
bool same_structure(GMimeObject* was, GMimeObject* again) {
    if (!was || !again) return was == again;
    if (G_OBJECT_TYPE(was) != G_OBJECT_TYPE(again)) return false;
    GMimeHeaderList* fa = g_mime_object_get_header_list(was);
    GMimeHeaderList* fb = g_mime_object_get_header_list(again);
    const int n = g_mime_header_list_get_count(fa);
    if (n != g_mime_header_list_get_count(fb)) return false;
    for (int k = 0; k < n; ++k)
        if (g_ascii_strcasecmp(g_mime_header_get_name(g_mime_header_list_get_header_at(fa, k)),
                               g_mime_header_get_name(g_mime_header_list_get_header_at(fb, k))))
            return false;
    if (GMIME_IS_MESSAGE(was))
        return same_structure(g_mime_message_get_mime_part(GMIME_MESSAGE(was)),
                              g_mime_message_get_mime_part(GMIME_MESSAGE(again)));
    if (GMIME_IS_MESSAGE_PART(was)) {
        GMimeMessage* a = g_mime_message_part_get_message(GMIME_MESSAGE_PART(was));
        GMimeMessage* b = g_mime_message_part_get_message(GMIME_MESSAGE_PART(again));
        return same_structure(GMIME_OBJECT(a), GMIME_OBJECT(b));
    }
    if (GMIME_IS_MULTIPART(was)) {
        GMimeMultipart* a = GMIME_MULTIPART(was);
        GMimeMultipart* b = GMIME_MULTIPART(again);
        const int parts = g_mime_multipart_get_count(a);
        if (parts != g_mime_multipart_get_count(b)) return false;
        for (int k = 0; k < parts; ++k)
            if (!same_structure(g_mime_multipart_get_part(a, k), g_mime_multipart_get_part(b, k)))
                return false;
        return true;
    }
    return true;
}

// Throws when GMime would read the converted message with other parts or fields than the
// conversion wrote. GMime's reading of some malformed header blocks depends on where they fall
// in its read buffer (a line that is no field before a part's first field, split by the buffer's
// end, takes the field after it along): a conversion that moves such a block may change how the
// next run reads it, and this one may have read it so already.
void check_reads_back(GMimeObject* converted, const std::string& output) {
    const OwnParse again(output);
    if (!same_structure(converted, GMIME_OBJECT(again.message())))
        throw std::runtime_error("GMime reads the converted message's parts differently");
}

MessageResult process(std::string_view raw, GMimeMessage* message, const Parsed& p,
                      const MessageOptions& o) {
    MessageResult r;
    if (!message) {
        keep_as_input(r, raw, o);
        r.outcome = Outcome::Failed;
        r.unconvertible = true;
        r.left.push_back("not a message GMime can parse; written as it was");
        if (o.text) r.text = valid_utf8(raw);
        return r;
    }
    Ref<GMimeMessage> msg(GMIME_MESSAGE(g_object_ref(message)));
    GMimeObject* mobj = GMIME_OBJECT(msg.get());
    r.message_id = valid_utf8(
        g_mime_message_get_message_id(msg.get()) ? g_mime_message_get_message_id(msg.get()) : "");
    const Source src{raw, p.parsed, p.shift};
    r.date = header_utf8(src, mobj, "Date");
    r.subject = header_utf8(src, mobj, "Subject");

    if (p.nesting_overflow) {
        r.left.push_back(
            "MIME parts nested deeper than GMime's parser reads: the parts past its limit "
            "written as they were");
        r.unconvertible = true;
    }
    Walker walk(o, r);
    walk.SetSource(src, p.headers_end < 0
                            ? raw.size()
                            : std::min(raw.size(), static_cast<std::size_t>(std::max<gint64>(
                                                       0, p.headers_end - p.shift))));
    walk.Headers(mobj, true);
    walk.KeepFieldsThatWouldNotReadBack();
    if (GMimeObject* body = g_mime_message_get_mime_part(msg.get())) walk.Visit(body, "");
    if (o.text) readable_form(src, mobj, walk.leaves(), walk.attachments(), r, o);

    bool changes = !walk.fixes().empty() || !walk.names().empty();
    for (const Leaf& l : walk.leaves()) changes = changes || l.new_charset;
    // Nothing to change but something that could not be converted: the message failed.
    if (!changes && r.unconvertible) r.outcome = Outcome::Failed;
    if (!o.convert || !changes) {
        keep_as_input(r, raw, o);
        return r;
    }

    r.output = splice(raw, p, mobj, walk);
    // The blank line that ends a message in an mbox stays, whatever the last part became.
    if (raw.size() >= 2 && raw.substr(raw.size() - 2) == "\n\n" &&
        r.output.compare(r.output.size() >= 2 ? r.output.size() - 2 : 0, 2, "\n\n") != 0)
        r.output += r.output.empty() || r.output.back() != '\n' ? "\n\n" : "\n";
    // Only header blocks with lines that are no fields have been seen to read otherwise.
    if (p.lines_not_fields) check_reads_back(mobj, r.output);
    // The buffer was sized for the worst case: a small message's is fitted to it, as many such
    // wait together to be written. A large one keeps its room, pages never touched.
    if (r.output.size() < (1 << 20)) r.output.shrink_to_fit();
    r.outcome = Outcome::Repaired;
    return r;
}

}  // namespace

const char* part_action_name(PartAction a) {
    switch (a) {
        case PartAction::ReEncoded:
            return "re-encoded";
        case PartAction::ReEncodedAsUtf8:
            return "re-encoded as UTF-8";
        case PartAction::Relabelled:
            return "relabelled";
        case PartAction::Unchanged:
            break;
        case PartAction::Left:
            return "left";
    }
    return "unchanged";
}

void init() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

void keep_as_input(MessageResult& r, std::string_view raw, const MessageOptions& o) {
    r.as_input = o.share_input;
    if (r.as_input)
        std::string().swap(r.output);
    else
        r.output.assign(raw);
}

MessageResult with_too_long_a_field(std::string_view raw, std::size_t n, const MessageOptions& o) {
    MessageResult r;
    keep_as_input(r, raw, o);
    r.outcome = Outcome::Failed;
    r.unconvertible = true;
    r.left.push_back("a header field of " + std::to_string(n) + " bytes, longer than the " +
                     std::to_string(kFieldMost >> 20) +
                     " MiB a field may take to be read: the message written as it was");
    if (o.text) r.text = valid_utf8(raw);
    return r;
}

// A message whose conversion failed: written as it was, and reported.
static MessageResult unchanged_after(std::string_view raw, const std::exception& e,
                                     const MessageOptions& o) {
    MessageResult r;
    keep_as_input(r, raw, o);
    r.outcome = Outcome::Failed;
    r.unconvertible = true;
    r.left.push_back(std::string("conversion failed: ") + e.what() + "; written as it was");
    return r;
}

MessageResult process_parsed(std::string_view raw, GMimeMessage* message, const Parsed& p,
                             const MessageOptions& options) {
    try {
        return process(raw, message, p, options);
    } catch (const std::exception& e) {
        return unchanged_after(raw, e, options);
    }
}

MessageResult process_message(std::string_view raw, const MessageOptions& options) {
    // Old Mac mail ends its lines with CR alone, which GMime does not take for line ends: such a
    // message is read with LF in their place and written back with CR. With no LF in it, the
    // exchange loses nothing.
    if (raw.find('\n') == std::string_view::npos && raw.find('\r') != std::string_view::npos) {
        std::string lf(raw);
        std::replace(lf.begin(), lf.end(), '\r', '\n');
        MessageResult r = process_message(lf, options);
        if (r.outcome == Outcome::Repaired)
            std::replace(r.output.begin(), r.output.end(), '\n', '\r');
        else
            keep_as_input(r, raw, options);
        return r;
    }
    if (const std::size_t n = longest_field(raw); n > kFieldMost)
        return with_too_long_a_field(raw, n, options);
    try {
        const OwnParse own(raw);
        return process(raw, own.message(), own.parsed(), options);
    } catch (const std::exception& e) {
        return unchanged_after(raw, e, options);
    }
}

}  // namespace mavelo::mail
