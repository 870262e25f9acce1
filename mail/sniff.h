// Telling a raw message from other text, before the mail layer is asked to parse it.
#pragma once

#include <string_view>

namespace mavelo::mail {

// True when the text opens with a header block (an mbox From_ line allowed in front) that
// names MIME: a MIME-Version or Content-Type field before the first blank line. A line that is
// neither a field nor the continuation of one ends the look with false.
bool looks_like_message(std::string_view text);

// The text without the From_ line an mbox puts in front of a message; the text as it is when
// it has none (or that line is all there is).
std::string_view without_from_line(std::string_view text);

}  // namespace mavelo::mail
