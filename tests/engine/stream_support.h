// Feeding a text to the engine's block converters in blocks of a given size, as the filter
// does, carrying what a block leaves over into the next.
#pragma once

#include <string>

#include "engine/jis2sjis.h"
#include "engine/sjis2jis.h"

namespace mavelo::test {

template <class Step>
std::string feed_in_blocks(const std::string& text, std::size_t block, std::size_t growth,
                           Step step) {
    std::string out;
    std::string buf;  // carried bytes, then the new block, then a NUL
    std::size_t at = 0;
    for (;;) {
        const std::size_t take = std::min(block, text.size() - at);
        buf.append(text, at, take);
        at += take;
        const bool last = at == text.size();
        std::string piece(growth * buf.size() + 3, '\0');
        std::size_t written = 0;
        const std::size_t used = step(buf, last, piece, written);
        out.append(piece, 0, written);
        buf.erase(0, used);
        if (last) break;
    }
    return out;
}

inline std::string decode_in_blocks(const unsigned char* escstr, const std::string& text,
                                    std::size_t block) {
    Jis2SjisState st;
    return feed_in_blocks(
        text, block, 1, [&](std::string& buf, bool last, std::string& piece, std::size_t& written) {
            return jis2sjis_block(st, escstr, reinterpret_cast<const unsigned char*>(buf.c_str()),
                                  buf.size(), last, reinterpret_cast<unsigned char*>(piece.data()),
                                  written);
        });
}

inline std::string encode_in_blocks(const std::string& text, std::size_t block) {
    int mode = 0;
    return feed_in_blocks(
        text, block, 3, [&](std::string& buf, bool last, std::string& piece, std::size_t& written) {
            return sjis2jis_block(mode, reinterpret_cast<const unsigned char*>(buf.c_str()),
                                  buf.size(), last, reinterpret_cast<unsigned char*>(piece.data()),
                                  written);
        });
}

}  // namespace mavelo::test
