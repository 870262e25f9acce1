// Inside the mail layer: converting a message that GMime's parser has already built (from an
// mbox stretch), so that it is not parsed a second time.
#pragma once

#include <gmime/gmime.h>

#include <memory>
#include <string_view>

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
        overflow_ = false;
        return options_;
    }
    bool nesting_overflow() const { return overflow_; }

  private:
    static void Note(gint64, GMimeParserWarning code, const gchar*, gpointer self) {
        if (code == GMIME_CRIT_NESTING_OVERFLOW) static_cast<ParseWatch*>(self)->overflow_ = true;
    }
    GMimeParserOptions* options_;
    bool overflow_ = false;
};

// process_message() for a message GMime has built from a stream that held raw at p.shift.
MessageResult process_parsed(std::string_view raw, GMimeMessage* message, const Parsed& p,
                             const MessageOptions& options);

}  // namespace mavelo::mail
