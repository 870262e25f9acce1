// Fuzz target: the settings file read at start and written back at close.
//
// Input: the content of Mavelo1.prf, 0 to 200 bytes (longer inputs are cut).
//
// Checked: the window starts without a message; QuoteStr and escstr are NUL-terminated within
// their 20 and 10 bytes; at close the file holds the 110-byte record: the file's own bytes
// where it reached (a string without a NUL within its width too: the run did not change it),
// the defaults where it did not; bytes after the record stay.
#include <QMainWindow>

#include <fstream>
#include <iterator>

#include "app/mavelo.h"
#include "window_support.h"

using namespace mavelo;
using namespace mavelo::fuzz;

namespace {

constexpr std::size_t kRecord = 110;
constexpr std::size_t kQuoteAt = 80, kQuoteWidth = 20;
constexpr std::size_t kEscWidth = 10;

// The record of a window that found no value in the file: the defaults of the settings, the
// other fields as the window is constructed (zero).
std::string default_record() {
    std::string rec(kRecord, '\0');
    rec[0] = 0x01;  // Flags 0x00010101: screen fonts, effects, existing fonts only
    rec[1] = 0x01;
    rec[2] = 0x01;
    rec[71] = 0x20;  // FontType 0x2000
    rec[76] = 0x01;  // AutoDetect on
    rec[78] = 0x01;  // ReportFlag on
    rec[kQuoteAt] = '>';
    rec[kQuoteAt + 1] = ' ';
    return rec;
}

std::string expected_file(const std::string& content) {
    std::string rec = default_record();
    rec.replace(0, std::min(content.size(), kRecord), content.substr(0, kRecord));
    if (content.size() > kRecord) rec += content.substr(kRecord);
    return rec;
}

std::string read_file(const char* name) {
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    start_qt();
    enter_scratch_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data),
                              std::min<std::size_t>(size, 200));
    {
        std::ofstream f(kPrefsFile, std::ios::binary | std::ios::trunc);
        f.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    dialogs().messages.clear();
    {
        TMaveloApp app;
        app.Start();
        FUZZ_CHECK(app.GetMainWindow() != nullptr);
        const auto* win = static_cast<TMaveloWin*>(app.GetMainWindow()->GetClientWindow());
        FUZZ_CHECK(dialogs().messages.empty());
        FUZZ_CHECK(strnlen(win->Settings().QuoteStr, kQuoteWidth) < kQuoteWidth);
        FUZZ_CHECK(strnlen(reinterpret_cast<const char*>(win->Workspace().escstr), kEscWidth) <
                   kEscWidth);
        // Nothing is written before the window closes.
        FUZZ_CHECK(read_file(kPrefsFile) == content);
        FUZZ_CHECK(app.GetMainWindow()->Frame()->close());
        QApplication::processEvents();
    }
    const std::string written = read_file(kPrefsFile), expected = expected_file(content);
    if (written != expected) {
        std::fprintf(stderr, "file of %zu bytes written back as %zu bytes; differing offsets:",
                     content.size(), written.size());
        for (std::size_t k = 0; k < std::min(written.size(), expected.size()); ++k)
            if (written[k] != expected[k])
                std::fprintf(stderr, " %zu (%02X, expected %02X)", k,
                             static_cast<unsigned char>(written[k]),
                             static_cast<unsigned char>(expected[k]));
        std::fprintf(stderr, "\n");
        fail("the settings file written back at close");
    }
    return 0;
}
