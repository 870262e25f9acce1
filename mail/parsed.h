// Inside the mail layer: converting a message that GMime's parser has already built (from an
// mbox stretch), so that it is not parsed a second time.
#pragma once

#include <gmime/gmime.h>

#include <string_view>

#include "message.h"

namespace mavelo::mail {

// Where the message stands in the stream GMime parsed it from: its first byte (raw[0]) and
// the end of its header block, in that stream's offsets.
struct Parsed {
    gint64 shift = 0;
    gint64 headers_end = 0;
};

// process_message() for a message GMime has built from a stream that held raw at p.shift.
MessageResult process_parsed(std::string_view raw, GMimeMessage* message, const Parsed& p,
                             const MessageOptions& options);

}  // namespace mavelo::mail
