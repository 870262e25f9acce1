// The kept converters to UTF-8: whole conversions, failures that leave nothing, and a kept
// converter that starts afresh after a text that ended shifted.
#include <gtest/gtest.h>

#include <string>

#include "codec/iconv.h"

namespace {

using mavelo::codec::ToUtf8;

TEST(IconvToUtf8, ConvertsWholeTextsOrNothing) {
    const struct {
        const char* label;
        std::string bytes;
        bool ok;
        std::string utf8;
    } rows[] = {
        {"ISO-2022-JP-2", "\x1b$B$\"\x1b(Bx", true, "\xe3\x81\x82x"},
        // Ends shifted: the converter still closes the text without an error.
        {"ISO-2022-JP-2", "\x1b$B$\"", true, "\xe3\x81\x82"},
        {"CP932", "\x82\xa0", true, "\xe3\x81\x82"},
        {"CP932", "", true, ""},
        // A lead byte cut short and a byte no charset table holds: nothing comes out.
        {"CP932", "ab\x82", false, ""},
        {"EUC-JP", "a\xff\xff", false, ""},
        {"X-NO-SUCH-CHARSET", "abc", false, ""},
    };
    for (const auto& row : rows) {
        std::string out = "left over";
        EXPECT_EQ(ToUtf8(row.label).convert(row.bytes, out), row.ok) << row.label;
        EXPECT_EQ(out, row.utf8) << row.label;
    }
}

TEST(IconvToUtf8, AKeptConverterStartsInItsInitialState) {
    std::string out;
    // Stops inside a two-byte run: the thread's kept converter is left shifted.
    EXPECT_FALSE(ToUtf8("ISO-2022-JP-2").convert("\x1b$B$\"$", out));
    ASSERT_TRUE(ToUtf8("ISO-2022-JP-2").convert("$\"", out));
    EXPECT_EQ(out, "$\"");
}

}  // namespace
