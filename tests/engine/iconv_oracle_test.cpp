// The engine's pair formulas against a table made without them: the system's iconv. Every cell
// of the 94 x 94 JIS X 0208 grid, decoded by the engine, gives the Shift-JIS pair iconv gives,
// and that pair, encoded by the engine, gives the cell iconv maps it back to. A formula wrong
// the same way in both directions passes the round-trip checks but not this one.
//
// glibc's ISO-2022-JP to CP932 covers the 6,879 characters of JIS X 0208. A cell JIS X 0208
// leaves empty has no character there; glibc's JIS X 0213 tables (ISO-2022-JP-3 and
// Shift_JISX0213, whose first plane has the same Shift-JIS arrangement) fill most of them. The
// cells that no table of the system's maps are listed below; they are checked only by the
// engine's own tests.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "engine/jis2sjis.h"
#include "engine/sjis2jis.h"

namespace mavelo {
namespace {

using test::hex_dump;

// One iconv conversion of a whole short text; false when iconv has no mapping for it.
class Iconv {
  public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)), name_(from) {
        name_ += " to ";
        name_ += to;
    }
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    const std::string& name() const { return name_; }

    bool operator()(const std::string& in, std::string& out) const {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[64];
        char* ip = const_cast<char*>(in.data());
        std::size_t il = in.size();
        char* op = buf;
        std::size_t ol = sizeof buf;
        if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) return false;
        if (iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<std::size_t>(-1)) return false;
        out.assign(buf, static_cast<std::size_t>(op - buf));
        return true;
    }

  private:
    iconv_t cd_;
    std::string name_;
};

// The pair of a one-character ISO-2022 text: what stands between the kanji designation and the
// return to ASCII. Empty when the text is not of that form.
std::string pair_of(const std::string& iso) {
    for (const char* designation : {"\x1b$B", "\x1b$@", "\x1b$(Q", "\x1b$(O"}) {
        const std::size_t n = std::strlen(designation);
        if (iso.size() == n + 5 && iso.compare(0, n, designation) == 0 &&
            iso.compare(n + 2, 3, "\x1b(B") == 0)
            return iso.substr(n, 2);
    }
    return {};
}

// Cells that neither glibc's JIS X 0208 nor its JIS X 0213 tables map, as first and last cell
// of each run: the ends of rows 4, 8 and 12, and parts of row 13, where CP932's NEC special
// characters (some of them duplicates of row 2) stand.
struct CellRun {
    int first, last;
};
const CellRun kNoMapping[] = {{0x247C, 0x247E}, {0x285F, 0x2866}, {0x287D, 0x287E},
                              {0x2C74, 0x2C7C}, {0x2D58, 0x2D5E}, {0x2D70, 0x2D72},
                              {0x2D74, 0x2D77}, {0x2D7A, 0x2D7C}};

bool without_mapping(int cell) {
    for (const CellRun& r : kNoMapping)
        if (cell >= r.first && cell <= r.last) return true;
    return false;
}

TEST(IconvOracle, EveryCellDecodesAndEncodesAsTheSystemsIconvMapsIt) {
    const Iconv to_cp932("CP932", "ISO-2022-JP"), from_cp932("ISO-2022-JP", "CP932"),
        from_sjis("ISO-2022-JP", "SHIFT_JIS"), to_x0213("SHIFT_JISX0213", "ISO-2022-JP-3"),
        from_x0213("ISO-2022-JP-3", "SHIFT_JISX0213");
    for (const Iconv* cd : {&to_cp932, &from_cp932, &from_sjis, &to_x0213, &from_x0213})
        ASSERT_TRUE(cd->ok()) << "the system's iconv has no " << cd->name();

    auto gs = std::make_unique<Global_Vars>();
    gs->escstr[0] = 0x1B;
    gs->escstr[1] = 0;
    auto run = [&](const std::string& in, void (*convert)(GVP)) {
        std::memcpy(gs->ist, in.c_str(), in.size() + 1);
        convert(gs.get());
        return std::string(reinterpret_cast<const char*>(gs->ost));
    };

    int by_jis0208 = 0, back_by_shift_jis = 0;
    std::vector<std::string> faults;  // the first 20 of them
    int fault_count = 0;
    auto fault = [&](const std::string& what) {
        if (++fault_count <= 20) faults.push_back(what);
    };
    for (int row = 0x21; row <= 0x7E; ++row) {
        for (int col = 0x21; col <= 0x7E; ++col) {
            const int cell = row << 8 | col;
            const std::string jis{static_cast<char>(row), static_cast<char>(col)};
            // iconv's Shift-JIS pair for the cell, and the cell it maps that pair back to.
            std::string sjis, back;
            if (to_cp932("\x1b$B" + jis + "\x1b(B", sjis) && sjis.size() == 2) {
                ++by_jis0208;
                // CP932 reads six pairs as its full-width forms (U+FF5E and the like), which
                // ISO-2022-JP does not take; Shift_JIS reads them as JIS X 0208's own.
                if (!from_cp932(sjis, back)) {
                    ++back_by_shift_jis;
                    if (!from_sjis(sjis, back)) back.clear();
                }
            } else if (to_x0213("\x1b$(Q" + jis + "\x1b(B", sjis) && sjis.size() == 2) {
                if (!from_x0213(sjis, back)) back.clear();
            } else {
                if (!without_mapping(cell)) fault(hex_dump(jis) + ": iconv has no mapping");
                continue;
            }
            if (without_mapping(cell)) fault(hex_dump(jis) + ": listed as without a mapping");
            const std::string back_jis = pair_of(back);
            if (back_jis != jis) {
                fault(hex_dump(jis) + " -> " + hex_dump(sjis) + ": iconv maps it back to " +
                      hex_dump(back));
                continue;
            }

            const std::string decoded = run("\x1b$B" + jis + "\x1b(B", ConvertJIS2SJIS);
            if (decoded != sjis)
                fault(hex_dump(jis) + ": decoded " + hex_dump(decoded) + ", iconv " +
                      hex_dump(sjis));
            // The line end after the pair brings the encoder's shift-out.
            const std::string encoded = run(sjis + "\r\n", ConvertSJIS2JIS);
            if (encoded != "\x1b$B" + back_jis + "\x1b(J\r\n")
                fault(hex_dump(sjis) + ": encoded " + hex_dump(encoded) + ", iconv " +
                      hex_dump(back));
        }
    }
    std::string listed;
    for (const std::string& f : faults) listed += "\n  " + f;
    EXPECT_EQ(fault_count, 0) << "first differences:" << listed;
    // Every character of JIS X 0208 took the CP932 table, not the JIS X 0213 fallback.
    EXPECT_EQ(by_jis0208, 6879);
    EXPECT_EQ(back_by_shift_jis, 6);
}

}  // namespace
}  // namespace mavelo
