// Reading archives: the input is read in stretches cut where a line starts with "From " (each
// such line is a message start for GMime's mbox parser too); GMime's parser then finds each
// message's From_ line in its stretch, and the message's bytes are taken from the stretch as
// they stand, so what is not converted is written back exactly.
#include "archive.h"

#include "header.h"
#include "parsed.h"
#include "files/io.h"

#include <dirent.h>
#include <fcntl.h>
#include <gmime/gmime.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace mavelo::mail {
namespace {

constexpr std::size_t kBlock = 1 << 16;
// A stretch of an mbox holds at least this much, unless the input ends first.
constexpr std::size_t kChunk = 1 << 18;

// A From_ line for a message that had none: the time its Date field gives, else `mtime`, else
// now, in UTC and in the form asctime() writes ("Thu Jan  1 00:00:00 1970"), in any locale.
std::string from_line(const std::string& date, std::int64_t mtime) {
    GDateTime* when = date.empty() ? nullptr : g_mime_utils_header_decode_date(date.c_str());
    if (!when) when = mtime > 0 ? g_date_time_new_from_unix_utc(mtime) : nullptr;
    if (!when) when = g_date_time_new_now_utc();
    GDateTime* utc = g_date_time_to_utc(when);
    g_date_time_unref(when);
    static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char line[64] = "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n";
    if (utc) {
        std::snprintf(line, sizeof line, "From MAILER-DAEMON %s %s %2d %02d:%02d:%02d %d\n",
                      kDays[(g_date_time_get_day_of_week(utc) + 6) % 7],
                      kMonths[(g_date_time_get_month(utc) + 11) % 12],
                      g_date_time_get_day_of_month(utc), g_date_time_get_hour(utc),
                      g_date_time_get_minute(utc), g_date_time_get_second(utc),
                      g_date_time_get_year(utc));
        g_date_time_unref(utc);
    }
    return line;
}

std::int64_t mtime_of(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_mtime)
                                                        : 0;
}

constexpr std::string_view kBom = "\xef\xbb\xbf";

bool read_fd(int fd, char* p, std::size_t n, std::size_t& got) {
    return files::read_full(fd, p, n, got);
}

bool slurp(int fd, std::string& out) {
    // A file's size known beforehand: one buffer of that size, not one grown by doubling (which
    // holds the old and the new buffer at once).
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        out.reserve(out.size() + static_cast<std::size_t>(st.st_size) + kBlock);
    for (;;) {
        const std::size_t at = out.size();
        out.resize(at + kBlock);
        std::size_t got;
        if (!read_fd(fd, &out[at], kBlock, got)) return false;
        out.resize(at + got);
        if (got == 0) return true;
    }
}

// The offset of the first line at or after `from` that starts with "From ", or the size.
std::size_t next_from_line(std::string_view s, std::size_t from) {
    if (from == 0 && s.compare(0, 5, "From ") == 0) return 0;
    const std::size_t hit = s.find("\nFrom ", from == 0 ? 0 : from - 1);
    return hit == std::string_view::npos ? s.size() : hit + 1;
}

}  // namespace

ArchiveReader::~ArchiveReader() {
    if (own_fd_) ::close(fd_);
}

bool ArchiveReader::Fail(const std::string& what) {
    error_ = what + " " + name_ + ": " + std::strerror(errno);
    return false;
}

bool ArchiveReader::ReadMore() {
    const std::size_t at = pending_.size();
    pending_.resize(at + kBlock * 4);
    std::size_t got;
    if (!read_fd(fd_, &pending_[at], kBlock * 4, got)) {
        pending_.resize(at);
        return Fail("cannot read");
    }
    pending_.resize(at + got);
    eof_ = got == 0;
    return true;
}

bool ArchiveReader::Open(const std::string& path) {
    if (path == "-") {
        name_ = "standard input";
        fd_ = STDIN_FILENO;
    } else {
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
                if (::lstat(f.c_str(), &fs) == 0 && S_ISREG(fs.st_mode))
                    size_ += static_cast<std::uint64_t>(fs.st_size);
            }
            if (char* real = ::realpath(path.c_str(), nullptr)) {
                root_ = real;
                std::free(real);
            }
            return true;
        }
        if (!S_ISREG(st.st_mode)) {
            error_ = name_ + " is not a regular file or a Maildir folder";
            return false;
        }
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return Fail("cannot open");
        own_fd_ = true;
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    // The first line tells an mbox from one message; a UTF-8 byte order mark may stand in front
    // of it.
    while (!eof_ && pending_.size() < kBom.size() + 5)
        if (!ReadMore()) return false;
    const std::size_t first = pending_.compare(0, kBom.size(), kBom) == 0 ? kBom.size() : 0;
    format_ = pending_.compare(first, 5, "From ") == 0 ? Format::Mbox : Format::Message;
    return true;
}

// Opens a Maildir entry as a single file is opened: without blocking (a FIFO would wait for a
// writer), and only when it is a regular file in the Maildir; anything else is skipped and noted
// (fd stays -1). False on an error opening a file that is there.
bool ArchiveReader::OpenEntry(const std::string& f, int& fd) {
    fd = -1;
    struct stat ls {};
    if (::lstat(f.c_str(), &ls) != 0) {
        if (errno == ENOENT) return true;  // gone since the folder was read (moved by a reader)
        return false;
    }
    if (S_ISLNK(ls.st_mode)) {
        char* real = ::realpath(f.c_str(), nullptr);
        const std::string target = real ? real : "";
        std::free(real);
        if (root_.empty() || target.compare(0, root_.size() + 1, root_ + "/") != 0) {
            skipped_.push_back("'" + f + "' skipped: a symbolic link to " +
                               (target.empty() ? std::string("nothing") : "'" + target + "'") +
                               ", outside the Maildir");
            return true;
        }
    }
    fd = ::open(f.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        fd = -1;
        errno = e;
        return false;
    }
    const char* why = nullptr;
    if (!S_ISREG(st.st_mode)) why = "not a regular file";
    for (const auto& [dev, ino] : avoid_)
        if (st.st_dev == dev && st.st_ino == ino) why = "the output of this run";
    if (why) {
        skipped_.push_back("'" + f + "' skipped: " + why);
        ::close(fd);
        fd = -1;
    }
    return true;
}

bool ArchiveReader::Next(Chunk& c) {
    c = Chunk{};
    switch (format_) {
        case Format::Message:
            if (handed_) return false;
            if (!slurp(fd_, pending_)) return Fail("cannot read");
            handed_ = true;
            if (pending_.empty()) return false;  // an empty input holds no message
            c.bytes = std::move(pending_);
            c.mtime = mtime_of(fd_);
            pending_.clear();
            done_ = c.bytes.size();
            return true;
        case Format::Maildir: {
            int fd = -1;
            while (fd < 0) {
                if (next_file_ >= files_.size()) return false;
                const std::string& f = files_[next_file_++];
                if (!OpenEntry(f, fd)) {
                    name_ = "'" + f + "'";
                    return Fail("cannot read");
                }
            }
            const std::string& f = files_[next_file_ - 1];
            if (!slurp(fd, c.bytes)) {
                const int e = errno;
                if (fd >= 0) ::close(fd);
                errno = e;
                name_ = "'" + f + "'";
                return Fail("cannot read");
            }
            c.mtime = mtime_of(fd);
            c.file = f;
            ::close(fd);
            c.offset = done_;
            done_ += c.bytes.size();
            return true;
        }
        case Format::Mbox:
            break;
    }
    // An mbox: whole messages up to a line starting with "From " past kChunk bytes.
    for (;;) {
        std::size_t cut = pending_.size();
        if (pending_.size() > kChunk) {
            cut = next_from_line(pending_, std::max(kChunk, scanned_));
            if (cut == pending_.size()) scanned_ = pending_.size() > 6 ? pending_.size() - 6 : 0;
        }
        if (cut < pending_.size() || eof_) {
            if (cut == 0) return false;
            c.mbox = true;
            c.offset = pending_at_;
            if (cut == pending_.size()) {
                c.bytes = std::move(pending_);  // the whole of what was read: no copy
                pending_.clear();
            } else {
                c.bytes = pending_.substr(0, cut);
                pending_.erase(0, cut);
            }
            pending_at_ += cut;
            done_ = pending_at_;
            scanned_ = 0;
            return true;
        }
        if (!ReadMore()) return false;
    }
}

namespace {

MessageResult unparsed_result(const RawMessage& m, const MessageOptions& o) {
    MessageResult r;
    keep_as_input(r, m.bytes, o);
    if (o.text) r.text = m.from_line + std::string(m.bytes);
    r.outcome = Outcome::Failed;
    r.unconvertible = true;
    r.left.push_back(
        "a line starting with 'From ' that no header follows: "
        "the lines up to the next such line written as they were");
    return r;
}

}  // namespace

void convert_chunk(Chunk c, const MessageOptions& o, const MessageSink& each) {
    if (!c.mbox) {
        RawMessage m;
        m.offset = c.offset;
        m.mtime = c.mtime;
        m.file = std::move(c.file);
        m.own = std::move(c.bytes);
        m.bytes = m.own;
        MessageResult r = process_message(m.bytes, o);
        each(m, r);
        return;
    }
    // Where the first From_ line starts: past a byte order mark in front of it.
    const std::size_t first =
        c.bytes.compare(0, kBom.size(), kBom) == 0 && c.bytes.compare(kBom.size(), 5, "From ") == 0
            ? kBom.size()
            : 0;
    // A message with a header field too long to read is not handed to GMime's parser: the
    // stretch is converted in front of it and after it, and the message is handed out as it was.
    for (std::size_t at = first; at < c.bytes.size(); at = next_from_line(c.bytes, at + 1)) {
        const std::size_t eol = c.bytes.find('\n', at);
        if (eol == std::string::npos) break;
        const std::size_t n = longest_field(c.bytes, eol + 1);
        if (n <= kFieldMost) continue;
        const std::size_t end = next_from_line(c.bytes, eol + 1);
        // The byte order mark stays in front of the first From_ line.
        const std::size_t line = at == first ? 0 : at;
        if (line > 0) convert_chunk(Chunk{c.offset, c.bytes.substr(0, line), true, {}, 0}, o, each);
        RawMessage m;
        m.offset = c.offset + at;
        m.from_line = c.bytes.substr(line, eol + 1 - line);
        m.bytes = std::string_view(c.bytes).substr(eol + 1, end - eol - 1);
        MessageResult r = with_too_long_a_field(m.bytes, n, o);
        if (o.text) r.text.insert(0, m.from_line);
        each(m, r);
        if (end < c.bytes.size())
            convert_chunk(Chunk{c.offset + end, c.bytes.substr(end), true, {}, 0}, o, each);
        return;
    }
    // A byte order mark in front of the first From_ line is no part of a message: it stays in
    // front of that line.
    std::string bom;
    if (first) {
        bom = kBom;
        c.bytes.erase(0, kBom.size());
        c.offset += kBom.size();
    }
    const std::string_view all(c.bytes);
    MessageOptions in_mbox = o;
    in_mbox.mbox = true;
    // GMime parses the stretch with its header words tamed, where they must be; the messages'
    // bytes are the stretch's own.
    std::string tamed = tame_header_words(all, true);
    // Lines GMime cannot read as header fields are tamed where it parses, in place (the stretch
    // is this function's own), and put back as each message is handed out.
    std::string& parsed = tamed.empty() ? c.bytes : tamed;
    LongNames names(all);
    names.Tame(parsed);
    const std::string_view parse(parsed);
    // Freed last: the messages built from each stream read the bytes until they go.
    std::vector<std::unique_ptr<LentBytes>> lent;
    // GMime's parser builds each message of the stretch; a message is converted as soon as the
    // next one's From_ line shows where it ends. The parser stops for good at a line starting
    // with "From " that no header follows (an unquoted "From " in a body): the lines from there
    // to the next such line are handed out as they are and a new parser starts at that line.
    struct Pending {
        std::size_t marker = 0, headers = 0;
        std::size_t base = 0;  // where the stream the message was parsed from starts
        gint64 headers_end = 0;
        bool nesting_overflow = false, lines_not_fields = false;
        Ref<GMimeMessage> message;  // null: a stretch that is no message
        bool have = false;
    } pending;
    auto flush = [&](std::size_t end) {
        names.Restore(parsed, end);
        if (!pending.have) return;
        RawMessage m;
        m.offset = c.offset + pending.marker;
        std::size_t split = std::min(std::max(pending.headers, pending.marker), end);
        if (!pending.message) {
            const std::size_t eol = all.find('\n', pending.marker);
            split = eol == std::string_view::npos || eol >= end ? end : eol + 1;
            m.unparsed = true;
        }
        m.from_line.assign(all.substr(pending.marker, split - pending.marker));
        if (!bom.empty()) m.from_line.insert(0, std::move(bom));
        bom.clear();
        m.bytes = all.substr(split, end - split);
        MessageResult r;
        if (pending.message) {
            const Parsed p{static_cast<gint64>(split - pending.base), pending.headers_end,
                           pending.nesting_overflow,
                           tamed.empty() ? std::string_view() : parse.substr(split, end - split),
                           pending.lines_not_fields};
            r = process_parsed(m.bytes, pending.message.get(), p, in_mbox);
        } else {
            r = unparsed_result(m, o);
        }
        pending = Pending{};
        each(m, r);
    };
    // The stream over the bytes from base and the parser reading it, dropped before the bytes.
    Ref<GMimeStream> stream;
    Ref<GMimeParser> parser;
    auto make_parser = [&](std::size_t base) {
        lent.push_back(std::make_unique<LentBytes>(parse.substr(base)));
        stream.reset(lent.back()->Stream());
        parser.reset(g_mime_parser_new_with_stream(stream.get()));
        g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MBOX);
        g_mime_parser_set_persist_stream(parser.get(), TRUE);
    };
    ParseWatch watch;
    std::size_t base = 0;
    std::size_t last_marker = 0;
    bool any = false;
    make_parser(base);
    while (!g_mime_parser_eos(parser.get())) {
        Ref<GMimeMessage> m(g_mime_parser_construct_message(parser.get(), watch.Start()));
        if (m) {
            const std::size_t marker =
                any ? base + static_cast<std::size_t>(
                                 g_mime_parser_get_mbox_marker_offset(parser.get()))
                    : 0;  // bytes in front of the first From_ line (none) join the first
            flush(marker);
            pending.have = true;
            pending.marker = marker;
            pending.headers = base + static_cast<std::size_t>(std::max<gint64>(
                                         0, g_mime_parser_get_headers_begin(parser.get())));
            pending.headers_end = g_mime_parser_get_headers_end(parser.get());
            pending.nesting_overflow = watch.nesting_overflow();
            pending.lines_not_fields = watch.lines_not_fields();
            pending.base = base;
            pending.message = std::move(m);
            last_marker = marker;
            any = true;
            continue;
        }
        const gint64 at = g_mime_parser_get_mbox_marker_offset(parser.get());
        std::size_t marker = !any ? 0 : at < 0 ? base : base + static_cast<std::size_t>(at);
        if (any && marker <= last_marker) marker = next_from_line(all, last_marker + 1);
        if (marker >= all.size()) break;
        flush(marker);
        pending.have = true;
        pending.marker = pending.headers = marker;
        last_marker = marker;
        any = true;
        base = next_from_line(all, marker + 1);
        parser.reset();
        stream.reset();
        if (base >= all.size()) break;
        make_parser(base);
    }
    parser.reset();
    stream.reset();
    if (!any) {
        pending.have = true;  // a stretch GMime finds no message in is handed out as it is
    }
    flush(all.size());
}

std::string mbox_entry(const RawMessage& m, std::string&& message, const std::string& date) {
    if (m.from_line.empty()) return mbox_entry(m, std::string_view(message), date);
    message.insert(0, m.from_line);  // in place when the buffer has the room, as it mostly has
    return std::move(message);
}

std::string mbox_entry(const RawMessage& m, std::string_view message, const std::string& date) {
    if (!m.from_line.empty()) {
        std::string out;
        out.reserve(m.from_line.size() + message.size());
        out += m.from_line;
        out += message;
        return out;
    }
    std::string out = from_line(date, m.mtime);
    // GMime's From filter quotes the lines that start with "From ".
    const Ref<GMimeStream> mem(g_mime_stream_mem_new());
    const Ref<GMimeStream> filtered(g_mime_stream_filter_new(mem.get()));
    const Ref<GMimeFilter> from(g_mime_filter_from_new(GMIME_FILTER_FROM_MODE_ESCAPE));
    g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), from.get());
    g_mime_stream_write(filtered.get(), message.data(), message.size());
    g_mime_stream_flush(filtered.get());
    GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    out.append(reinterpret_cast<const char*>(a->data), a->len);
    // A blank line ends each message of the mbox.
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\n\n") != 0)
        out += out.back() == '\n' ? "\n" : "\n\n";
    return out;
}

}  // namespace mavelo::mail
