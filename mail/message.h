// One mail message, on its own: its headers and text parts decoded and, where they are
// Japanese or mislabelled, re-encoded; everything else kept byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mavelo::mail {

enum class Target { Utf8, Sjis };

struct MessageOptions {
    Target target = Target::Utf8;
    bool convert = true;  // build the re-encoded message
    bool text = false;    // build the readable form (main headers and text parts)
    bool mbox = false;    // the message stood in an mbox, its body's "From " lines quoted
    // The caller writes its own input where the message stays as it was: `output` is then left
    // empty, which spares a copy of a large message, and `as_input` is set.
    bool share_input = false;
};

// What was done with a part; the report writes it as its name, then ": " and the reason when
// there is one ("left: the bytes read as no charset").
enum class PartAction {
    ReEncoded,        // "re-encoded"
    ReEncodedAsUtf8,  // "re-encoded as UTF-8": the target was Shift-JIS, which cannot carry it
    Relabelled,       // "relabelled": the bytes kept under the label of what they are
    Unchanged,        // "unchanged"
    Left,             // "left": the part stays as it was, and the message counts as unconverted
};
const char* part_action_name(PartAction a);

struct PartReport {
    std::string path;          // "1", "1.2": the part's place in the structure
    std::string content_type;  // "text/plain"
    std::string declared;      // the charset label, "" when none
    std::string detected;      // what the bytes are
    bool label_agrees = true;  // the label names what the bytes are
    std::string detection;     // the engine's report for 7-bit text, "" otherwise
    std::string prefix;        // JIS: the bytes that stood in place of ESC
    std::size_t escapes_repaired = 0;
    std::size_t unconvertible = 0;
    PartAction action = PartAction::Unchanged;
    std::string reason;  // why, where the action says more than its name: "attachment"
};

struct HeaderReport {
    std::string name;
    std::string charsets;
    std::string why;
    std::size_t escapes_repaired = 0;
    std::size_t unconvertible = 0;
};

// An attachment's name (a filename or name parameter) that was repaired and written again.
struct NameReport {
    std::string path;       // the part
    std::string field;      // "Content-Disposition" or "Content-Type"
    std::string parameter;  // "filename" or "name"
    std::string name;       // the name now, UTF-8
    std::string charsets;
    std::string why;
    std::size_t escapes_repaired = 0;
    std::size_t unconvertible = 0;
};

enum class Outcome { Repaired, Unchanged, Failed };

struct MessageResult {
    Outcome outcome = Outcome::Unchanged;
    std::string output;  // the message to write: re-encoded, or the input as it was
    bool as_input = false;  // output is empty: the message is the input as it was (share_input)
    std::string text;    // the readable form, UTF-8 or Shift-JIS as the target says
    std::string message_id, date, subject;  // decoded, UTF-8
    std::vector<PartReport> parts;
    std::vector<HeaderReport> headers;
    std::vector<NameReport> names;
    std::vector<std::string> left;  // what was left as it was, and why
    bool unconvertible = false;     // something could not be converted (exit status 1)
};

// Parses and converts one message (without its mbox From_ line). Never throws; a message
// that cannot be handled comes back unchanged with the reason in `left`.
MessageResult process_message(std::string_view raw, const MessageOptions& options);

// Starts GMime; call once before any other function of this layer.
void init();

}  // namespace mavelo::mail
