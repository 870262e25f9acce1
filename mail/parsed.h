// Inside the mail layer: converting a message that GMime's parser has already built (from an
// mbox stretch), so that it is not parsed a second time.
#pragma once

#include <gmime/gmime.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "message.h"

namespace mavelo::mail {

// The one owner of a GObject reference in the mail layer: it drops the reference when it goes.
template <class T>
struct Unref {
    void operator()(T* p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using Ref = std::unique_ptr<T, Unref<T>>;

// Where the message stands in the stream GMime parsed it from: its first byte (raw[0]) and
// the end of its header block, in that stream's offsets.
struct Parsed {
    gint64 shift = 0;
    gint64 headers_end = 0;
    bool nesting_overflow = false;  // GMime stopped at its limit of nested parts
    // The message's bytes as GMime parsed them, where they differ (tame_header_words): the
    // same length and offsets as raw; empty when GMime parsed raw itself.
    std::string_view parsed;
    // GMime met lines in a header block that it cannot read as fields (or was not watched):
    // how it reads such a block may depend on where the block falls in its read buffer.
    bool lines_not_fields = true;
};

// Bytes lent to GMime's memory streams without the copy g_mime_stream_mem_new_with_buffer makes:
// the streams read them where they are and never own them. Outlives every stream and every
// object GMime builds from one (the bytes must outlive it in turn); nothing writes to them.
class LentBytes {
  public:
    explicit LentBytes(std::string_view bytes)
        : array_(g_byte_array_new_take(reinterpret_cast<guint8*>(const_cast<char*>(bytes.data())),
                                       bytes.size())) {}
    ~LentBytes() { g_byte_array_free(array_, FALSE); }  // the wrapper only, not the bytes
    LentBytes(const LentBytes&) = delete;
    LentBytes& operator=(const LentBytes&) = delete;

    // A new stream over the bytes (a reference the caller owns).
    GMimeStream* Stream() const {
        GMimeStream* s = g_mime_stream_mem_new_with_byte_array(array_);
        g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(s), FALSE);
        return s;
    }

  private:
    GByteArray* array_;
};

// Parser options that note what GMime's parser warns of while it builds a message.
class ParseWatch {
  public:
    ParseWatch() : options_(g_mime_parser_options_new()) {
        g_mime_parser_options_set_warning_callback(options_, &Note, this);
    }
    ~ParseWatch() { g_mime_parser_options_free(options_); }
    ParseWatch(const ParseWatch&) = delete;
    ParseWatch& operator=(const ParseWatch&) = delete;

    // The options to build one message with; the notes start afresh.
    GMimeParserOptions* Start() {
        overflow_ = truncated_ = lines_not_fields_ = false;
        return options_;
    }
    bool nesting_overflow() const { return overflow_; }
    // GMime stopped reading a header block before its end (at the end of its input, or at a
    // line it could not read: see LongNames).
    bool truncated() const { return truncated_; }
    // GMime met a line in a header block that it cannot read as a field.
    bool lines_not_fields() const { return lines_not_fields_; }

  private:
    static void Note(gint64, GMimeParserWarning code, const gchar*, gpointer self) {
        if (code == GMIME_CRIT_NESTING_OVERFLOW) static_cast<ParseWatch*>(self)->overflow_ = true;
        if (code == GMIME_WARN_TRUNCATED_MESSAGE) static_cast<ParseWatch*>(self)->truncated_ = true;
        if (code == GMIME_CRIT_INVALID_HEADER_NAME)
            static_cast<ParseWatch*>(self)->lines_not_fields_ = true;
    }
    GMimeParserOptions* options_;
    bool overflow_ = false, truncated_ = false, lines_not_fields_ = false;
};

// Lines that GMime's parser cannot read where it takes them for header fields: one whose field
// name (what stands before a colon, a control character, or a blank that more follows) runs on
// past its read buffer of about 4 KB makes it give up on the whole message, or on the rest of
// a part and of the mbox stretch. Such a line is longer than a header line may be (998 bytes):
// in the bytes GMime parses, the byte that ends its first 998 is made a control character, so
// that GMime reads it as a line that is no field, as it does a shorter one. The bytes are put
// back before anything reads a part's content from them.
class LongNames {
  public:
    explicit LongNames(std::string_view bytes) {
        for (std::size_t at = 0; at < bytes.size();) {
            std::size_t k = at;
            if (bytes[at] != ' ' && bytes[at] != '\t') {
                bool blank = false;
                for (; k < bytes.size() && k - at < kLine; ++k) {
                    const auto c = static_cast<unsigned char>(bytes[k]);
                    if (c == ':') break;
                    if (c == ' ' || c == '\t')
                        blank = true;
                    else if (blank || c < 0x20 || c == 0x7f)
                        break;
                }
                if (k - at == kLine) tamed_.push_back({k - 1, bytes[k - 1]});
            }
            const std::size_t eol = bytes.find('\n', k);
            at = eol == std::string_view::npos ? bytes.size() : eol + 1;
        }
    }
    bool empty() const { return tamed_.empty(); }
    void Tame(std::string& bytes) const {
        for (const Byte& b : tamed_) bytes[b.at] = '\x01';
    }
    // Puts back the bytes before `end` that are still tamed.
    void Restore(std::string& bytes, std::size_t end) {
        for (; restored_ < tamed_.size() && tamed_[restored_].at < end; ++restored_)
            bytes[tamed_[restored_].at] = tamed_[restored_].was;
    }

  private:
    static constexpr std::size_t kLine = 998;
    struct Byte {
        std::size_t at;
        char was;
    };
    std::vector<Byte> tamed_;
    std::size_t restored_ = 0;
};

// Makes the input the message to write, as a copy in `output` or, with share_input, by saying so.
void keep_as_input(MessageResult& r, std::string_view raw, const MessageOptions& o);

// A message whose header holds a field longer than kFieldMost (n bytes): not parsed, written as
// it was, and reported.
MessageResult with_too_long_a_field(std::string_view raw, std::size_t n, const MessageOptions& o);

// process_message() for a message GMime has built from a stream that held raw at p.shift.
MessageResult process_parsed(std::string_view raw, GMimeMessage* message, const Parsed& p,
                             const MessageOptions& options);

}  // namespace mavelo::mail
