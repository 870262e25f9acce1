// Reading archives: GMime's mbox parser finds each message's From_ line; the message's bytes
// are then read from the file as they stand, so what is not converted is written back exactly.
#include "archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <gmime/gmime.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace mavelo::mail {
namespace {

constexpr std::size_t kBlock = 1 << 16;
const char kFromLine[] = "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n";

bool read_fd(int fd, char* p, std::size_t n, std::size_t& got) {
    got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, p + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

bool write_fd(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool slurp(int fd, std::string& out) {
    out.clear();
    for (;;) {
        const std::size_t at = out.size();
        out.resize(at + kBlock);
        std::size_t got;
        if (!read_fd(fd, &out[at], kBlock, got)) return false;
        out.resize(at + got);
        if (got == 0) return true;
    }
}

}  // namespace

// The mbox parser and where the message it has found starts. GMime's parser stops for good
// at a line starting with "From " that no header follows (an unquoted "From " in a body of a
// broken mbox); the bytes from that line to the next line starting with "From " are then
// handed out as they are, and the parser starts again there.
struct ArchiveReader::Mbox {
    GMimeStream* stream = nullptr;
    GMimeParser* parser = nullptr;
    int fd = -1;
    std::uint64_t size = 0;
    bool have = false;            // a message found and not yet handed out
    bool broken = false;          // it is such a stretch, not a message GMime parsed
    std::uint64_t marker = 0;     // its From_ line
    std::uint64_t headers = 0;    // its first header
    ~Mbox() {
        if (parser) g_object_unref(parser);
        if (stream) g_object_unref(stream);
    }
    // Parses the next message; false at the end.
    bool Advance() {
        if (g_mime_parser_eos(parser)) return false;
        const std::uint64_t before = have ? marker : 0;
        GMimeMessage* m = g_mime_parser_construct_message(parser, nullptr);
        if (m) {
            g_object_unref(m);
            marker = static_cast<std::uint64_t>(g_mime_parser_get_mbox_marker_offset(parser));
            headers = static_cast<std::uint64_t>(g_mime_parser_get_headers_begin(parser));
            broken = false;
            return true;
        }
        const gint64 at = g_mime_parser_get_mbox_marker_offset(parser);
        marker = at < 0 || static_cast<std::uint64_t>(at) < before ? before
                                                                    : static_cast<std::uint64_t>(at);
        if (marker >= size) return false;
        headers = marker;
        broken = true;
        const std::uint64_t next = NextFromLine(marker + 1);
        if (next < size) {
            g_mime_stream_seek(stream, static_cast<gint64>(next), GMIME_STREAM_SEEK_SET);
            g_mime_parser_init_with_stream(parser, stream);
        } else {
            // Nothing follows: the parser is at its end.
            g_mime_stream_seek(stream, 0, GMIME_STREAM_SEEK_END);
            g_mime_parser_init_with_stream(parser, stream);
        }
        return true;
    }
    // The offset of the first line at or after `from` that starts with "From ", or the size.
    std::uint64_t NextFromLine(std::uint64_t from) const {
        std::string block(kBlock + 6, '\0');
        for (std::uint64_t at = from - 1; at < size;) {
            const ssize_t r = ::pread(fd, block.data(), block.size(), static_cast<off_t>(at));
            if (r <= 0) break;
            const std::string_view v(block.data(), static_cast<std::size_t>(r));
            const std::size_t hit = v.find("\nFrom ");
            if (hit != std::string_view::npos) return at + hit + 1;
            if (static_cast<std::size_t>(r) < 7) break;
            at += static_cast<std::uint64_t>(r) - 6;
        }
        return size;
    }
};

ArchiveReader::ArchiveReader() = default;
ArchiveReader::~ArchiveReader() {
    mbox_.reset();
    if (fd_ >= 0) ::close(fd_);
}

bool ArchiveReader::Fail(const std::string& what) {
    error_ = what + " " + name_ + ": " + std::strerror(errno);
    return false;
}

bool ArchiveReader::Open(const std::string& path) {
    if (path == "-") {
        name_ = "standard input";
        // Standard input: an mbox is kept in an unnamed temporary file so that GMime's parser
        // and the byte-exact reads can seek in it; one message is read into memory.
        char head[5];
        std::size_t got;
        if (!read_fd(STDIN_FILENO, head, sizeof head, got)) return Fail("cannot read");
        if (got == 5 && std::memcmp(head, "From ", 5) == 0) {
            const char* dir = std::getenv("TMPDIR");
            const int tmp = ::open(dir && *dir ? dir : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            if (tmp < 0) return Fail("cannot make a temporary file for");
            std::string block(head, got);
            bool ok = write_fd(tmp, block.data(), block.size());
            block.resize(kBlock);
            while (ok) {
                if (!read_fd(STDIN_FILENO, block.data(), kBlock, got)) {
                    ::close(tmp);
                    return Fail("cannot read");
                }
                if (got == 0) break;
                ok = write_fd(tmp, block.data(), got);
            }
            if (!ok || ::lseek(tmp, 0, SEEK_SET) != 0) {
                ::close(tmp);
                return Fail("cannot write a temporary copy of");
            }
            return OpenFd(tmp, name_, true);
        }
        std::string rest;
        if (!slurp(STDIN_FILENO, rest)) return Fail("cannot read");
        single_ = std::string(head, got) + rest;
        single_left_ = true;
        format_ = Format::Message;
        size_ = single_.size();
        return true;
    }
    name_ = "'" + path + "'";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Fail("cannot open");
    if (S_ISDIR(st.st_mode)) {
        format_ = Format::Maildir;
        bool any = false;
        for (const char* sub : {"cur", "new"}) {
            const std::string dir = path + "/" + sub;
            DIR* d = ::opendir(dir.c_str());
            if (!d) continue;
            any = true;
            while (dirent* e = ::readdir(d))
                if (e->d_name[0] != '.') files_.push_back(dir + "/" + e->d_name);
            ::closedir(d);
        }
        if (!any) {
            error_ = name_ + " is a folder but not a Maildir (no cur/ or new/ in it)";
            return false;
        }
        // Maildir names start with the delivery time: by name is by arrival.
        std::sort(files_.begin(), files_.end(), [](const std::string& x, const std::string& y) {
            return std::strcmp(std::strrchr(x.c_str(), '/'), std::strrchr(y.c_str(), '/')) < 0;
        });
        for (const std::string& f : files_) {
            struct stat fs {};
            if (::stat(f.c_str(), &fs) == 0) size_ += static_cast<std::uint64_t>(fs.st_size);
        }
        return true;
    }
    if (!S_ISREG(st.st_mode)) {
        error_ = name_ + " is not a regular file or a Maildir folder";
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail("cannot open");
    return OpenFd(fd, name_, true);
}

bool ArchiveReader::OpenFd(int fd, const std::string& name, bool /*seekable*/) {
    fd_ = fd;
    name_ = name;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Fail("cannot read");
    size_ = static_cast<std::uint64_t>(st.st_size);
    char head[5] = {};
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    if (got < 0) return Fail("cannot read");
    if (got == 5 && std::memcmp(head, "From ", 5) == 0) {
        format_ = Format::Mbox;
        mbox_ = std::make_unique<Mbox>();
        mbox_->fd = fd;
        mbox_->size = size_;
        mbox_->stream = g_mime_stream_fs_new(::dup(fd));
        mbox_->parser = g_mime_parser_new_with_stream(mbox_->stream);
        g_mime_parser_set_format(mbox_->parser, GMIME_FORMAT_MBOX);
        g_mime_parser_set_persist_stream(mbox_->parser, TRUE);
        mbox_->have = mbox_->Advance();
        return true;
    }
    format_ = Format::Message;
    if (!ReadRange(0, size_, single_)) return false;
    single_left_ = true;
    return true;
}

bool ArchiveReader::ReadRange(std::uint64_t from, std::uint64_t to, std::string& out) {
    out.resize(static_cast<std::size_t>(to - from));
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t r = ::pread(fd_, &out[got], out.size() - got,
                                  static_cast<off_t>(from + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return Fail("cannot read");
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return true;
}

bool ArchiveReader::Next(RawMessage& m) {
    m = RawMessage{};
    switch (format_) {
        case Format::Message:
            if (!single_left_) return false;
            single_left_ = false;
            m.bytes = std::move(single_);
            single_.clear();
            done_ = size_;
            return true;
        case Format::Maildir: {
            if (next_file_ >= files_.size()) return false;
            const std::string& f = files_[next_file_++];
            const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || !slurp(fd, m.bytes)) {
                const int e = errno;
                if (fd >= 0) ::close(fd);
                errno = e;
                name_ = "'" + f + "'";
                return Fail("cannot read");
            }
            ::close(fd);
            m.offset = done_;
            done_ += m.bytes.size();
            return true;
        }
        case Format::Mbox: {
            if (!mbox_->have) return false;
            const std::uint64_t marker = mbox_->marker, headers = mbox_->headers;
            const bool broken = mbox_->broken;
            mbox_->have = mbox_->Advance();
            const std::uint64_t end = mbox_->have ? mbox_->marker : size_;
            std::string all;
            if (!ReadRange(marker, end, all)) return false;
            const std::size_t split = static_cast<std::size_t>(
                std::min<std::uint64_t>(headers - marker, all.size()));
            m.offset = marker;
            m.from_line = all.substr(0, split);
            m.bytes = all.substr(split);
            if (broken) {
                const std::size_t eol = m.bytes.find('\n');
                const std::size_t line = eol == std::string::npos ? m.bytes.size() : eol + 1;
                m.from_line = m.bytes.substr(0, line);
                m.bytes.erase(0, line);
                m.unparsed = true;
            }
            done_ = end;
            return true;
        }
    }
    return false;
}

std::string mbox_entry(const RawMessage& m, const std::string& message) {
    if (!m.from_line.empty()) return m.from_line + message;
    std::string out = kFromLine;
    // GMime's From filter quotes the lines that start with "From ".
    GMimeStream* mem = g_mime_stream_mem_new();
    GMimeStream* filtered = g_mime_stream_filter_new(mem);
    GMimeFilter* from = g_mime_filter_from_new(GMIME_FILTER_FROM_MODE_ESCAPE);
    g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered), from);
    g_mime_stream_write(filtered, message.data(), message.size());
    g_mime_stream_flush(filtered);
    GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
    out.append(reinterpret_cast<const char*>(a->data), a->len);
    g_object_unref(from);
    g_object_unref(filtered);
    g_object_unref(mem);
    // A blank line ends each message of the mbox.
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\n\n") != 0)
        out += out.back() == '\n' ? "\n" : "\n\n";
    return out;
}

}  // namespace mavelo::mail
