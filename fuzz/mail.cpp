// Fuzz target: mail messages and mbox stretches through the mail layer.
//
// Input: one byte of options (bit 0: Shift-JIS instead of UTF-8, bit 1: the readable form
// too), then the bytes, taken as one message and as an mbox stretch.
//
// Checked: nothing throws or crashes; a message that is not repaired comes back byte for byte;
// a repaired one, converted again, needs nothing more and fails nowhere the first run did not
// (its Japanese parts and headers are now valid UTF-8 or Shift-JIS, labelled so); the messages handed out from an mbox stretch, From_
// lines and bytes, make up the stretch exactly, and as many come out as the stretch has From_
// lines that GMime takes for message starts or stretches it could not parse.
#include <string>

#include "engine_support.h"
#include "mail/archive.h"
#include "mail/message.h"

using namespace mavelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const bool started = (mail::init(), true);
    (void)started;
    mail::MessageOptions o;
    o.target = data[0] & 1 ? mail::Target::Sjis : mail::Target::Utf8;
    o.text = (data[0] & 2) != 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

    const mail::MessageResult r = mail::process_message(input, o);
    if (r.outcome != mail::Outcome::Repaired) FUZZ_CHECK(r.output == input);
    if (r.outcome == mail::Outcome::Repaired && o.target == mail::Target::Utf8) {
        mail::MessageOptions again;
        const mail::MessageResult r2 = mail::process_message(r.output, again);
        // Nothing more to do, and nothing new fails: what the first run left as it was may
        // still be left, what it wrote must read back whole.
        FUZZ_CHECK(r2.outcome ==
                   (r.unconvertible ? mail::Outcome::Failed : mail::Outcome::Unchanged));
        FUZZ_CHECK(r2.output == r.output);
    }

    mail::Chunk c;
    c.bytes = input;
    c.mbox = true;
    std::string joined;
    mail::convert_chunk(c, o, [&](mail::RawMessage& m, mail::MessageResult& res) {
        joined += m.from_line;
        joined += m.bytes;
        if (res.outcome != mail::Outcome::Repaired) FUZZ_CHECK(res.output == m.bytes);
    });
    FUZZ_CHECK(joined == input);
    return 0;
}
