// mavelo-conv: the conversion engine as a command-line filter, for scripts and texts of any size.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/options.h"
#include "codec/cp932.h"
#include "engine/detect.h"
#include "engine/jis2sjis.h"
#include "engine/sjis2jis.h"

namespace mavelo::cli {
namespace {

constexpr int kExitBadInput = 2;

void complain(const std::string& message) {
    std::fprintf(stderr, "mavelo-conv: %s\n", message.c_str());
}

// Reads the whole of fd; false with errno set on a read error.
bool read_all(int fd, std::string& data) {
    constexpr std::size_t kBlock = 1 << 20;
    std::size_t used = 0;
    for (;;) {
        if (data.size() - used < kBlock) data.resize(used + kBlock);
        const ssize_t n = ::read(fd, &data[used], data.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    data.resize(used);
    return true;
}

bool read_input(const std::string& file, std::string& data) {
    const bool from_stdin = file == "-";
    const int fd = from_stdin ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string name = from_stdin ? std::string("standard input") : "'" + file + "'";
    if (fd < 0) {
        complain("cannot open " + name + ": " + std::strerror(errno));
        return false;
    }
    const bool ok = read_all(fd, data);
    const int read_errno = errno;
    if (!from_stdin) ::close(fd);
    if (!ok) {
        complain("cannot read " + name + ": " + std::strerror(read_errno));
        return false;
    }
    // Engine texts end at their NUL; converting only the part before it would lose the rest.
    const auto nul = data.find('\0');
    if (nul != std::string::npos) {
        complain(name + " holds a NUL byte at offset " + std::to_string(nul) +
                 "; texts with NUL bytes cannot be converted");
        return false;
    }
    return true;
}

bool write_all(const std::string& data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            complain(std::string("cannot write the result: ") + std::strerror(errno));
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

void set_prefix(LargeText& t, const std::string& prefix) {
    std::memcpy(t.escstr, prefix.data(), prefix.size());
    t.escstr[prefix.size()] = 0;
}

int decode(const Options& o, const std::string& input) {
    LargeText t{};
    t.ist = reinterpret_cast<const unsigned char*>(input.c_str());
    if (o.prefix) {
        set_prefix(t, *o.prefix);
    } else {
        const int status = detect_escape(&t);
        if (o.report) {
            char msg[kReportSize];
            report_text(status, t.escstr, msg);
            std::fprintf(stderr, "%s\n", msg);
        }
    }
    std::string out(jis2sjis_output_room(input.size()), '\0');
    t.ost = reinterpret_cast<unsigned char*>(out.data());
    ConvertJIS2SJIS(&t);
    out.resize(t.j);
    if (o.desktop == Desktop::Utf8) out = codec::to_utf8(out);
    return write_all(out) ? 0 : kExitBadInput;
}

int encode(const Options& o, std::string input) {
    if (o.desktop == Desktop::Utf8) {
        std::size_t replaced = 0;
        input = codec::from_utf8(input, codec::LineEnds::Keep, &replaced);
        if (replaced > 0)
            complain(std::to_string(replaced) + (replaced == 1 ? " character" : " characters") +
                     " that Shift-JIS (CP932) cannot carry replaced by '?'");
    }
    LargeText t{};
    t.ist = reinterpret_cast<const unsigned char*>(input.c_str());
    std::string out(sjis2jis_output_room(input.size()), '\0');
    t.ost = reinterpret_cast<unsigned char*>(out.data());
    ConvertSJIS2JIS(&t);
    out.resize(t.j);
    return write_all(out) ? 0 : kExitBadInput;
}

int detect(const std::string& input) {
    LargeText t{};
    t.ist = reinterpret_cast<const unsigned char*>(input.c_str());
    const int status = detect_escape(&t);
    char msg[kReportSize];
    report_text(status, t.escstr, msg);
    if (!write_all(std::string(msg) + "\n")) return kExitBadInput;
    return status == DET_FOUND ? 0 : 1;
}

int run(int argc, char** argv) {
    std::string error;
    const auto options = parse_options(argc, argv, error);
    if (!options) {
        complain(error);
        std::fputs(kUsage, stderr);
        return kExitBadInput;
    }
    switch (options->command) {
        case Command::Help:
            std::fputs(kUsage, stdout);
            return 0;
        case Command::Version:
            std::puts("mavelo-conv " MAVELO_VERSION);
            return 0;
        default:
            break;
    }
    std::string input;
    if (!read_input(options->file, input)) return kExitBadInput;
    switch (options->command) {
        case Command::Decode:
            return decode(*options, input);
        case Command::Encode:
            return encode(*options, std::move(input));
        default:
            return detect(input);
    }
}

}  // namespace
}  // namespace mavelo::cli

int main(int argc, char** argv) {
    return mavelo::cli::run(argc, argv);
}
