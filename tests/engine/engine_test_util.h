// Helpers for the engine tests: byte strings written as hex or as named tokens, a workspace.
#pragma once

#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "common/bytes.h"
#include "engine/global_vars.h"

namespace mavelo::test {

using Bytes = std::string;

// "1B 24 42" -> the three bytes; "" -> the empty string.
inline Bytes hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string tok;
    while (in >> tok) out.push_back(static_cast<char>(std::stoi(tok, nullptr, 16)));
    return out;
}

// Tokens separated by spaces: ESC, CR, LF, blank, k (a kanji byte, 0x30), a byte in hex
// (0xFD), or one character.
inline Bytes tokens(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string tok;
    while (in >> tok) {
        if (tok == "ESC")
            out += '\x1B';
        else if (tok == "CR")
            out += '\r';
        else if (tok == "LF")
            out += '\n';
        else if (tok == "blank")
            out += ' ';
        else if (tok == "k")
            out += '\x30';
        else if (tok.size() == 4 && tok.compare(0, 2, "0x") == 0)
            out += static_cast<char>(std::stoi(tok.substr(2), nullptr, 16));
        else if (tok.size() == 1)
            out += tok;
        else
            throw std::invalid_argument("unknown token " + tok);
    }
    return out;
}

// The engine tests' short name for a hex dump: "1B 24 42", or "(empty)".
inline std::string show(const Bytes& b) {
    return hex_dump(b);
}

// A workspace on the heap, filled with a marker byte so that stray writes show.
inline std::unique_ptr<GV> make_workspace() {
    auto gs = std::make_unique<GV>();
    std::memset(gs.get(), 0xA5, sizeof(GV));
    gs->escstr[0] = 0;
    gs->ist[0] = 0;
    gs->ost[0] = 0;
    gs->i = 0;
    gs->j = 0;
    return gs;
}

inline void set_input(GV& gs, const Bytes& text) {
    if (text.size() > static_cast<std::size_t>(kTextMax)) throw std::length_error("text too long");
    std::memcpy(gs.ist, text.data(), text.size());
    gs.ist[text.size()] = 0;
}

inline void set_prefix(GV& gs, const Bytes& prefix) {
    if (prefix.size() > static_cast<std::size_t>(kEscMax))
        throw std::length_error("prefix too long");
    std::memcpy(gs.escstr, prefix.data(), prefix.size());
    gs.escstr[prefix.size()] = 0;
}

inline Bytes output_of(const GV& gs) {
    return Bytes(reinterpret_cast<const char*>(gs.ost), gs.j);
}
inline Bytes prefix_of(const GV& gs) {
    return Bytes(reinterpret_cast<const char*>(gs.escstr));
}

}  // namespace mavelo::test

namespace mavelo::test {

// Runs a LargeText conversion (decode or encode) of `in` and returns its output.
template <class Convert>
Bytes convert_large(const Bytes& prefix, const Bytes& in, std::size_t room, Convert convert) {
    std::string input = in;  // keeps its own NUL terminator
    std::string out(room, '\xA5');
    LargeText t{};
    std::memcpy(t.escstr, prefix.data(), prefix.size());
    t.escstr[prefix.size()] = 0;
    t.ist = reinterpret_cast<const unsigned char*>(input.c_str());
    t.ost = reinterpret_cast<unsigned char*>(out.data());
    convert(&t);
    if (t.ost[t.j] != 0) throw std::logic_error("large output not terminated");
    return out.substr(0, t.j);
}

}  // namespace mavelo::test
