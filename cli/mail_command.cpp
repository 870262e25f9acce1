// mavelo-conv mail: reads mbox files, single messages and Maildir folders one message at a
// time, converts the messages on worker threads and writes them in their original order, with
// a JSON report line per message and a summary.
#include "mail_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/options.h"
#include "cli/output.h"
#include "mail/archive.h"
#include "mail/message.h"
#include "mail/text.h"

namespace mavelo::cli {
namespace {

constexpr int kExitUnconverted = 1;
constexpr int kExitBadInput = 2;

const char kMailUsage[] =
    "Usage: mavelo-conv mail [--to utf8|sjis] [--text] [--report FILE] [--jobs N] [FILE...]\n"
    "Reads mbox files, single messages (.eml) and Maildir folders (standard input when no FILE\n"
    "or '-') and writes them again with each Japanese text part and damaged header decoded\n"
    "and re-encoded as UTF-8 (--to sjis: Shift-JIS). --text writes each message's main\n"
    "headers and text parts for reading. --report FILE writes a JSON line per message and a\n"
    "summary on standard error. --jobs N converts N messages at a time (default: the cores).\n"
    "Exit status 0 when every message was handled, 1 when some were left as they were, 2 on\n"
    "usage or read/write errors.\n";

struct MailOptions {
    mail::Target target = mail::Target::Utf8;
    bool text = false;
    std::string report;
    unsigned jobs = 0;
    std::vector<std::string> files;
    bool help = false;
};

bool parse(int argc, char** argv, MailOptions& o, std::string& error) {
    bool options_done = false;
    for (int k = 2; k < argc; ++k) {
        std::string arg = argv[k];
        std::optional<std::string> inline_value;
        if (!options_done && arg.rfind("--", 0) == 0) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                inline_value = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        auto value = [&](std::string& out) {
            return option_value(inline_value, arg, argc, argv, k, out, error);
        };
        if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
            o.files.push_back(arg);
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--to") {
            std::string v;
            if (!value(v)) return false;
            if (v == "utf8")
                o.target = mail::Target::Utf8;
            else if (v == "sjis")
                o.target = mail::Target::Sjis;
            else {
                error = "option '--to' takes utf8 or sjis, not '" + v + "'";
                return false;
            }
        } else if ((arg == "--help" || arg == "-h") && !inline_value) {
            o.help = true;
        } else if (arg == "--text" && !inline_value) {
            o.text = true;
        } else if (arg == "--report") {
            if (!value(o.report)) return false;
            if (o.report.empty()) {
                error = "option '--report' needs a file name";
                return false;
            }
        } else if (arg == "--jobs") {
            std::string v;
            if (!value(v)) return false;
            char* end = nullptr;
            errno = 0;
            const unsigned long n = std::strtoul(v.c_str(), &end, 10);
            if (v.empty() || *end || errno || n < 1 || n > 1024 || v[0] == '-') {
                error = "option '--jobs' takes a number from 1 to 1024, not '" + v + "'";
                return false;
            }
            o.jobs = static_cast<unsigned>(n);
        } else {
            error = "unknown option '" + arg + "' for mail";
            return false;
        }
    }
    if (o.files.empty()) o.files.push_back("-");
    if (o.jobs == 0) o.jobs = std::max(1u, std::thread::hardware_concurrency());
    return true;
}

// A JSON string; bytes that are not UTF-8 (a header name, a raw Message-ID) become U+FFFD.
std::string json(const std::string& raw) {
    const std::string s = mail::valid_utf8(raw);
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

const char* outcome_name(mail::Outcome o) {
    switch (o) {
        case mail::Outcome::Repaired:
            return "repaired";
        case mail::Outcome::Unchanged:
            return "unchanged";
        case mail::Outcome::Failed:
            break;
    }
    return "failed";
}

std::string report_line(std::size_t index, const std::string& file, std::uint64_t offset,
                        const mail::MessageResult& r) {
    std::string s = "{\"index\":" + std::to_string(index) + ",\"file\":" + json(file) +
                    ",\"offset\":" + std::to_string(offset) +
                    ",\"message_id\":" + json(r.message_id) + ",\"date\":" + json(r.date) +
                    ",\"subject\":" + json(r.subject) + ",\"outcome\":\"" +
                    outcome_name(r.outcome) + "\",\"parts\":[";
    for (std::size_t k = 0; k < r.parts.size(); ++k) {
        const mail::PartReport& p = r.parts[k];
        if (k) s += ",";
        s += "{\"path\":" + json(p.path) + ",\"type\":" + json(p.content_type) +
             ",\"declared\":" + json(p.declared) + ",\"detected\":" + json(p.detected) +
             ",\"label_agrees\":" + (p.label_agrees ? "true" : "false") +
             ",\"detection\":" + json(p.detection) + ",\"prefix\":" + json(p.prefix) +
             ",\"escapes_repaired\":" + std::to_string(p.escapes_repaired) +
             ",\"unconvertible\":" + std::to_string(p.unconvertible) +
             ",\"action\":" + json(p.action) + "}";
    }
    s += "],\"headers\":[";
    for (std::size_t k = 0; k < r.headers.size(); ++k) {
        const mail::HeaderReport& h = r.headers[k];
        if (k) s += ",";
        s += "{\"name\":" + json(h.name) + ",\"charsets\":" + json(h.charsets) +
             ",\"why\":" + json(h.why) +
             ",\"escapes_repaired\":" + std::to_string(h.escapes_repaired) +
             ",\"unconvertible\":" + std::to_string(h.unconvertible) + "}";
    }
    s += "],\"left\":[";
    for (std::size_t k = 0; k < r.left.size(); ++k) s += (k ? "," : "") + json(r.left[k]);
    return s + "]}\n";
}

bool write_all(const std::string& s) {
    return cli::write_all(s.data(), s.size());
}

// A message converted: what to write and what to report.
struct Entry {
    std::uint64_t offset = 0;
    std::string out;  // the message as written (or its readable form)
    mail::MessageResult result;
};

// A stretch of the input and its messages, converted by one worker.
struct Job {
    mail::Chunk chunk;
    std::vector<Entry> entries;
    bool done = false;
};

// How each message of a job is written.
struct Writing {
    mail::MessageOptions mo;
    bool lone = false;  // one message alone: written without a From_ line
};

void convert_job(Job& j, const Writing& w) {
    mail::convert_chunk(std::move(j.chunk), w.mo, [&](mail::RawMessage& m, mail::MessageResult& r) {
        Entry e;
        e.offset = m.offset;
        if (w.mo.text)
            e.out = std::move(r.text);
        else if (w.lone)
            e.out = std::move(r.output);
        else
            e.out = mail::mbox_entry(m, r.output);
        r.output = std::string();
        r.text = std::string();
        e.result = std::move(r);
        j.entries.push_back(std::move(e));
    });
}

// Converts jobs on worker threads; the caller takes them back in the order it gave them.
class Workers {
  public:
    Workers(unsigned n, const Writing& w) : w_(w) {
        for (unsigned k = 0; k < n; ++k) threads_.emplace_back([this] { Run(); });
    }
    ~Workers() {
        {
            std::lock_guard<std::mutex> l(mu_);
            closing_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    void Give(Job* j) {
        {
            std::lock_guard<std::mutex> l(mu_);
            todo_.push_back(j);
        }
        work_.notify_one();
    }
    void Wait(Job* j) {
        std::unique_lock<std::mutex> l(mu_);
        done_.wait(l, [j] { return j->done; });
    }
    bool Done(Job* j) {
        std::lock_guard<std::mutex> l(mu_);
        return j->done;
    }

  private:
    void Run() {
        for (;;) {
            Job* j;
            {
                std::unique_lock<std::mutex> l(mu_);
                work_.wait(l, [this] { return closing_ || !todo_.empty(); });
                if (todo_.empty()) return;
                j = todo_.front();
                todo_.pop_front();
            }
            convert_job(*j, w_);
            {
                std::lock_guard<std::mutex> l(mu_);
                j->done = true;
            }
            done_.notify_all();
        }
    }
    const Writing& w_;
    std::mutex mu_;
    std::condition_variable work_, done_;
    std::deque<Job*> todo_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

// The progress line on a terminal: messages, MB, MB/s and, for inputs of known size, the time
// left.
class Progress {
  public:
    explicit Progress(std::uint64_t total) : on_(::isatty(STDERR_FILENO)), total_(total) {}
    void Show(std::size_t messages, std::uint64_t bytes) {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        const double secs = std::chrono::duration<double>(now - start_).count();
        const double mb = static_cast<double>(bytes) / 1e6;
        const double rate = secs > 0 ? mb / secs : 0;
        std::string left;
        if (total_ > bytes && rate > 0)
            left = ", " +
                   std::to_string(
                       static_cast<long>(static_cast<double>(total_ - bytes) / 1e6 / rate)) +
                   " s left";
        std::fprintf(stderr, "\r%zu messages, %.1f MB, %.1f MB/s%s\033[K", messages, mb, rate,
                     left.c_str());
        shown_ = true;
    }
    void Clear() {
        if (shown_) std::fputs("\r\033[K", stderr);
    }

  private:
    bool on_;
    std::uint64_t total_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

struct Totals {
    std::size_t read = 0, written = 0, repaired = 0, unchanged = 0, failed = 0;
    bool unconverted = false;
};

class Run {
  public:
    Run(const MailOptions& o, std::FILE* report) : o_(o), report_(report) {
        w_.mo.target = o.target;
        w_.mo.convert = !o.text;
        w_.mo.text = o.text;
    }

    // Converts every message of one input; false on a read or write error.
    bool File(const std::string& file, bool lone) {
        mail::ArchiveReader in;
        // Neither standard output nor the report is read as a message of a Maildir.
        for (const int fd : {STDOUT_FILENO, report_ ? ::fileno(report_) : -1}) {
            struct stat st {};
            if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
                in.Avoid(st.st_dev, st.st_ino);
        }
        if (!in.Open(file)) {
            complain(in.error());
            return false;
        }
        w_.lone = lone && in.format() == mail::Format::Message;
        file_ = file == "-" ? "" : file;
        Progress progress(in.size());
        std::unique_ptr<Workers> workers;
        if (o_.jobs > 1) workers = std::make_unique<Workers>(o_.jobs, w_);
        // Stretches in flight: enough to keep every worker busy, few enough to bound memory.
        std::deque<std::unique_ptr<Job>> flight;
        const std::size_t window = o_.jobs + 2;
        bool ok = true;
        // Entries skipped are told as they are met; what they held was not converted.
        auto tell_skipped = [&] {
            for (const std::string& why : in.TakeSkipped()) {
                complain(why);
                totals_.unconverted = true;
            }
        };
        auto emit_front = [&] {
            if (workers) workers->Wait(flight.front().get());
            for (Entry& e : flight.front()->entries) ok = ok && Emit(e);
            flight.pop_front();
            progress.Show(totals_.read, in.done());
        };
        for (;;) {
            auto job = std::make_unique<Job>();
            const bool more = in.Next(job->chunk);
            tell_skipped();
            if (!more) break;
            if (workers) {
                workers->Give(job.get());
                flight.push_back(std::move(job));
                while (ok && !flight.empty() &&
                       (flight.size() >= window || workers->Done(flight.front().get())))
                    emit_front();
            } else {
                convert_job(*job, w_);
                flight.push_back(std::move(job));
                emit_front();
            }
            if (!ok) break;
        }
        while (!flight.empty()) emit_front();
        progress.Clear();
        if (!in.error().empty()) {
            complain(in.error());
            return false;
        }
        return ok;
    }

    const Totals& totals() const { return totals_; }

  private:
    bool Emit(Entry& e) {
        const std::size_t index = ++totals_.read;
        const mail::MessageResult& r = e.result;
        switch (r.outcome) {
            case mail::Outcome::Repaired:
                ++totals_.repaired;
                break;
            case mail::Outcome::Unchanged:
                ++totals_.unchanged;
                break;
            case mail::Outcome::Failed:
                ++totals_.failed;
                break;
        }
        totals_.unconverted = totals_.unconverted || r.unconvertible;
        if (report_) {
            const std::string line = report_line(index, file_, e.offset, r);
            std::fwrite(line.data(), 1, line.size(), report_);
        } else if (r.unconvertible) {
            for (const std::string& why : r.left)
                complain("message " + std::to_string(index) + " at offset " +
                         std::to_string(e.offset) + ": " + why);
            for (const mail::PartReport& p : r.parts)
                if (p.action.rfind("left:", 0) == 0)
                    complain("message " + std::to_string(index) + ", part " + p.path +
                             " left as it was:" + p.action.substr(5));
        }
        if (o_.text && index > 1 && !write_all(std::string(72, '=') + "\n")) return false;
        if (!write_all(e.out)) return false;
        e.out = std::string();
        ++totals_.written;
        return true;
    }

    const MailOptions& o_;
    std::FILE* report_;
    Writing w_;
    Totals totals_;
    std::string file_;
};

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Before anything is opened for writing: the report must be neither an input nor standard
// output, and standard output no input, or the run would truncate an archive before reading
// it or read its own output without end. Says why and returns false when one is.
bool outputs_apart(const MailOptions& o) {
    struct stat out {
    }, report{};
    const bool out_file = ::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode);
    const bool report_file =
        !o.report.empty() && ::stat(o.report.c_str(), &report) == 0 && S_ISREG(report.st_mode);
    if (report_file && out_file && same_file(report, out)) {
        complain("the report '" + o.report + "' is standard output");
        return false;
    }
    for (const std::string& f : o.files) {
        struct stat in {};
        const bool read = f == "-" ? ::fstat(STDIN_FILENO, &in) == 0 : ::stat(f.c_str(), &in) == 0;
        if (!read || !S_ISREG(in.st_mode)) continue;
        const std::string name = f == "-" ? std::string("standard input") : "'" + f + "'";
        if (report_file && same_file(report, in)) {
            complain("the report '" + o.report + "' is the input " + name +
                     "; it is not written over");
            return false;
        }
        if (out_file && same_file(out, in)) {
            complain(name + ": input file is output file");
            return false;
        }
    }
    return true;
}

}  // namespace

int run_mail(int argc, char** argv) {
    MailOptions o;
    std::string error;
    if (!parse(argc, argv, o, error)) {
        complain(error);
        std::fputs("Try 'mavelo-conv mail --help' for more information.\n", stderr);
        return kExitBadInput;
    }
    if (o.help) return write_all(kMailUsage) ? 0 : kExitBadInput;
    if (!outputs_apart(o)) return kExitBadInput;
    mail::init();
    std::FILE* report = nullptr;
    if (!o.report.empty()) {
        report = std::fopen(o.report.c_str(), "w");
        if (!report) {
            complain("cannot write the report '" + o.report + "': " + std::strerror(errno));
            return kExitBadInput;
        }
    }
    Run run(o, report);
    bool ok = true;
    for (const std::string& f : o.files) {
        ok = run.File(f, o.files.size() == 1);
        if (!ok) break;
    }
    if (report) {
        if (std::fclose(report) != 0) {
            complain("cannot write the report '" + o.report + "': " + std::strerror(errno));
            ok = false;
        }
        const Totals& t = run.totals();
        std::fprintf(stderr,
                     "mavelo-conv: %zu messages read, %zu written, %zu repaired, %zu unchanged, "
                     "%zu failed\n",
                     t.read, t.written, t.repaired, t.unchanged, t.failed);
    }
    if (!ok) return kExitBadInput;
    return run.totals().unconverted ? kExitUnconverted : 0;
}

}  // namespace mavelo::cli
