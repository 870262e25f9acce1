// mavelo-conv mail: reads mbox files, single messages and Maildir folders one stretch of
// messages at a time, converts the stretches in worker processes and writes the messages in
// their original order, with a JSON report line per message and a summary.
#include "mail_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/in_place.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/standard_streams.h"
#include "cli/worker_processes.h"
#include "mail/archive.h"
#include "mail/message.h"
#include "mail/text.h"

namespace mavelo::cli {
namespace {

constexpr int kExitUnconverted = 1;
constexpr int kExitBadInput = 2;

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

// A report line begins with where its message stands, known only where the messages are
// written in order.
std::string report_head(std::size_t index, const std::string& file, std::uint64_t offset) {
    return "{\"index\":" + std::to_string(index) + ",\"file\":" + json(file) +
           ",\"offset\":" + std::to_string(offset);
}

// Makes a report line's rest (report_rest) say that the message was left as it was after all,
// and why. Its outcome is the first "outcome" field (a string value has its quotes escaped),
// and its list of what was left ends the line.
void mark_left(std::string& rest, const std::string& why) {
    if (rest.empty()) return;
    const std::string was = ",\"outcome\":\"";
    const std::size_t at = rest.find(was);
    if (at != std::string::npos) {
        const std::size_t end = rest.find('"', at + was.size());
        rest.replace(at + was.size(), end - at - was.size(), "failed");
    }
    const std::size_t close = rest.rfind("]}");
    if (close == std::string::npos) return;
    const bool empty = close > 0 && rest[close - 1] == '[';
    rest.insert(close, (empty ? "" : ",") + json(why));
}

// The rest of a report line: what was found in the message and done with it.
std::string report_rest(const mail::MessageResult& r) {
    std::string s = ",\"message_id\":" + json(r.message_id) + ",\"date\":" + json(r.date) +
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
             ",\"unconvertible\":" + std::to_string(p.unconvertible) + ",\"action\":" +
             json(p.reason.empty() ? mail::part_action_name(p.action)
                                   : mail::part_action_name(p.action) + (": " + p.reason)) +
             "}";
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
    s += "],\"names\":[";
    for (std::size_t k = 0; k < r.names.size(); ++k) {
        const mail::NameReport& n = r.names[k];
        if (k) s += ",";
        s += "{\"part\":" + json(n.path) + ",\"field\":" + json(n.field) +
             ",\"parameter\":" + json(n.parameter) + ",\"name\":" + json(n.name) +
             ",\"charsets\":" + json(n.charsets) + ",\"why\":" + json(n.why) +
             ",\"escapes_repaired\":" + std::to_string(n.escapes_repaired) +
             ",\"unconvertible\":" + std::to_string(n.unconvertible) + "}";
    }
    s += "],\"left\":[";
    for (std::size_t k = 0; k < r.left.size(); ++k) s += (k ? "," : "") + json(r.left[k]);
    return s + "]}\n";
}

bool write_all(const std::string& s) {
    return cli::write_all(s.data(), s.size());
}

// A message converted: what to write and what to report, made where it was converted.
struct Entry {
    std::uint64_t offset = 0;
    std::string out;  // the message as written (or its readable form)
    mail::Outcome outcome = mail::Outcome::Unchanged;
    bool unconvertible = false;
    std::string report;                   // with a report: its line after report_head()
    std::vector<std::string> complaints;  // without: what standard error says after "message N"
    std::string file;  // a Maildir's message: its file, modification time and size as read
    std::int64_t mtime = 0;
    std::uint64_t size = 0;
};

// A stretch of the input and its messages, converted by one worker.
struct Job {
    mail::Chunk chunk;
    std::vector<Entry> entries;
    WorkerProcesses::Slot answer;  // the entries as a worker process sends them
    bool done = false;
};

// How each message of a job is written.
struct Writing {
    mail::MessageOptions mo;
    bool lone = false;    // one message alone: written without a From_ line
    bool report = false;  // report lines are written, not messages on standard error
};

// What is written and reported of a converted message.
Entry entry_of(mail::RawMessage& m, mail::MessageResult& r, const Writing& w) {
    Entry e;
    e.offset = m.offset;
    e.file = std::move(m.file);
    e.mtime = m.mtime;
    e.size = m.bytes.size();
    // A message written as it was is its input: taken when it was a stretch of its own, else
    // copied from its stretch once.
    if (w.mo.text)
        e.out = std::move(r.text);
    else if (!r.as_input)
        e.out = w.lone ? std::move(r.output) : mail::mbox_entry(m, std::move(r.output), r.date);
    else if (!w.lone)
        e.out = mail::mbox_entry(m, m.bytes, r.date);
    else if (m.own.data() == m.bytes.data())
        e.out = std::move(m.own);
    else
        e.out.assign(m.bytes);
    e.outcome = r.outcome;
    e.unconvertible = r.unconvertible;
    if (w.report) {
        e.report = report_rest(r);
    } else if (r.unconvertible) {
        for (const std::string& why : r.left)
            e.complaints.push_back(" at offset " + std::to_string(e.offset) + ": " + why);
        for (const mail::PartReport& p : r.parts)
            if (p.action == mail::PartAction::Left)
                e.complaints.push_back(", part " + p.path + " left as it was: " + p.reason);
    }
    return e;
}

void convert_job(Job& j, const Writing& w) {
    mail::convert_chunk(std::move(j.chunk), w.mo, [&](mail::RawMessage& m, mail::MessageResult& r) {
        j.entries.push_back(entry_of(m, r, w));
    });
}

// What goes to a worker process and back: numbers as 8 bytes, texts as their length and
// their bytes.
void put_number(std::string& s, std::uint64_t v) {
    s.append(reinterpret_cast<const char*>(&v), sizeof v);
}
void put_text(std::string& s, const std::string& t) {
    put_number(s, t.size());
    s += t;
}

// Reads back what put_number and put_text wrote.
class Unpack {
  public:
    explicit Unpack(const std::string& s, std::size_t at = 0) : s_(s), at_(at) {}
    std::uint64_t Number() {
        Need(sizeof(std::uint64_t));
        std::uint64_t v;
        std::memcpy(&v, s_.data() + at_, sizeof v);
        at_ += sizeof v;
        return v;
    }
    std::string Text() {
        const auto [at, n] = Span();
        return s_.substr(at, n);
    }
    // Where the next text stands, read past without a copy.
    std::pair<std::size_t, std::size_t> Span() {
        const std::uint64_t n = Number();
        Need(n);
        at_ += n;
        return {at_ - n, n};
    }
    bool end() const { return at_ == s_.size(); }

  private:
    void Need(std::uint64_t n) const {
        if (n > s_.size() - at_) throw std::runtime_error("a worker process's answer is cut short");
    }
    const std::string& s_;
    std::size_t at_;
};

// A stretch for a worker process: its bytes, then its file's name (a Maildir's message), and
// where it stands and how its messages are written (behind the bytes, so that the worker takes
// them without moving them).
constexpr std::size_t kJobTail = 4 * sizeof(std::uint64_t);
std::string job_tail(const mail::Chunk& c, const Writing& w) {
    std::string tail = c.file;
    put_number(tail, c.offset);
    put_number(tail, (c.mbox ? 1u : 0u) | (w.lone ? 2u : 0u));
    put_number(tail, static_cast<std::uint64_t>(c.mtime));
    put_number(tail, c.file.size());
    return tail;
}

// In a worker process: converts the stretch of a request and answers with the entries of its
// messages, one after the other.
std::string serve_job(std::string& request, Writing w) {
    mail::init();
    if (request.size() < kJobTail) throw std::runtime_error("a request is cut short");
    mail::Chunk c;
    Unpack tail(request, request.size() - kJobTail);
    c.offset = tail.Number();
    const std::uint64_t flags = tail.Number();
    c.mbox = flags & 1;
    w.lone = flags & 2;
    c.mtime = static_cast<std::int64_t>(tail.Number());
    const std::uint64_t file = tail.Number();
    if (file > request.size() - kJobTail) throw std::runtime_error("a request is cut short");
    request.resize(request.size() - kJobTail);
    c.file = request.substr(request.size() - file);
    request.resize(request.size() - file);
    c.bytes = std::move(request);
    // Room for the converted messages at once (they come out about as long as they went in),
    // so that the answer does not grow by doubling, holding two copies as it moves.
    std::string answer;
    answer.reserve(c.bytes.size() + c.bytes.size() / 4 + 4096);
    mail::convert_chunk(std::move(c), w.mo, [&](mail::RawMessage& m, mail::MessageResult& r) {
        Entry e = entry_of(m, r, w);
        std::string head;
        put_number(head, e.offset);
        put_number(head, e.out.size());
        if (e.out.size() > answer.size() + head.size()) {
            // A message larger than the answer so far takes that answer in front of it, in its
            // own buffer (which mostly has the room), so that a large message is not copied.
            head.insert(0, answer);
            e.out.insert(0, head);
            answer = std::move(e.out);
        } else {
            answer += head;
            answer += e.out;
        }
        put_number(answer, static_cast<std::uint64_t>(e.outcome));
        put_number(answer, e.unconvertible);
        put_text(answer, e.report);
        put_number(answer, e.complaints.size());
        for (const std::string& t : e.complaints) put_text(answer, t);
        put_text(answer, e.file);
        put_number(answer, static_cast<std::uint64_t>(e.mtime));
        put_number(answer, e.size);
    });
    return answer;
}

// The entries of a worker's answer. The largest message takes the answer's buffer, the bytes in
// front of it moved away, so that a large message is not copied once more.
void unpack_entries(std::string& answer, std::vector<Entry>& entries) {
    const std::size_t first = entries.size();
    std::vector<std::pair<std::size_t, std::size_t>> outs;
    Unpack in(answer);
    while (!in.end()) {
        Entry e;
        e.offset = in.Number();
        outs.push_back(in.Span());
        const std::uint64_t outcome = in.Number();
        if (outcome > static_cast<std::uint64_t>(mail::Outcome::Failed))
            throw std::runtime_error("a worker process's answer is not one");
        e.outcome = static_cast<mail::Outcome>(outcome);
        e.unconvertible = in.Number() != 0;
        e.report = in.Text();
        for (std::uint64_t k = in.Number(); k > 0; --k) e.complaints.push_back(in.Text());
        e.file = in.Text();
        e.mtime = static_cast<std::int64_t>(in.Number());
        e.size = in.Number();
        entries.push_back(std::move(e));
    }
    if (outs.empty()) return;
    const std::size_t largest = static_cast<std::size_t>(
        std::max_element(outs.begin(), outs.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; }) -
        outs.begin());
    for (std::size_t k = 0; k < outs.size(); ++k)
        if (k != largest) entries[first + k].out.assign(answer, outs[k].first, outs[k].second);
    answer.erase(0, outs[largest].first);
    answer.resize(outs[largest].second);
    entries[first + largest].out = std::move(answer);
}

// Converts jobs in worker processes, one stretch at a time each; the caller takes them back
// in the order it gave them. GMime is set up in each worker; the caller sets it up only to
// convert a single message itself, and has no other thread, so that a worker it forks after
// that starts from a sound state all the same.
class Workers {
  public:
    // The workers start at once, before the stretches they are to convert are read.
    Workers(unsigned n, const Writing& w)
        : w_(w), procs_(n, [w](std::string& request) { return serve_job(request, w); }) {
        procs_.StartAll();
    }
    // The job's stretch goes to a worker; a failure shows at Wait.
    void Give(Job* j) {
        std::string tail = job_tail(j->chunk, w_);
        procs_.Give(&j->answer, std::move(j->chunk.bytes), std::move(tail));
        j->chunk = mail::Chunk{};
    }
    // Waits for the job's entries; false after a failure, which it tells once.
    bool Wait(Job* j) {
        if (!j->done && procs_.Collect(&j->answer)) Take(j);
        return j->done && error_.empty() ? true : Failed();
    }
    // True when the job's entries are in, or when the work has failed (Wait then says so).
    bool Done(Job* j) {
        if (!j->done && procs_.Poll() && j->answer.done) Take(j);
        return j->done || !procs_.error().empty();
    }

  private:
    void Take(Job* j) {
        try {
            unpack_entries(j->answer.answer, j->entries);
        } catch (const std::runtime_error& e) {
            if (error_.empty()) error_ = e.what();
        }
        j->answer.answer = std::string();
        j->done = true;
    }
    bool Failed() {
        if (!told_)
            complain("the conversion stopped: " + (error_.empty() ? procs_.error() : error_));
        told_ = true;
        return false;
    }
    const Writing& w_;
    WorkerProcesses procs_;
    std::string error_;
    bool told_ = false;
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
    Run(const Options& o, std::FILE* report) : o_(o), report_(report) {
        w_.mo.target =
            o.desktop_given && o.desktop == Desktop::Sjis ? mail::Target::Sjis : mail::Target::Utf8;
        w_.mo.convert = !o.text;
        w_.mo.text = o.text;
        w_.mo.share_input = true;
        w_.report = report != nullptr;
    }

    // Converts every message of one input; false on a read or write error.
    bool File(const std::string& file, bool lone) {
        InPlace place;
        if (o_.in_place && !place.Start(file, o_.dry_run)) {
            complain(place.error());
            return false;
        }
        place_ = o_.in_place ? &place : nullptr;
        const bool ok = Read(file, o_.in_place ? place.source() : file, lone);
        place_ = nullptr;
        totals_.unconverted = totals_.unconverted || place.left();
        if (o_.in_place && !place.Finish(ok)) {
            complain(place.error());
            return false;
        }
        return ok;
    }

    const Totals& totals() const { return totals_; }

  private:
    bool Read(const std::string& file, const std::string& source, bool lone) {
        mail::ArchiveReader in;
        // Neither standard output nor the report is read as a message of a Maildir.
        for (const int fd : {STDOUT_FILENO, report_ ? ::fileno(report_) : -1}) {
            struct stat st {};
            if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
                in.Avoid(st.st_dev, st.st_ino);
        }
        if (!in.Open(source)) {
            complain(in.error());
            return false;
        }
        // Written back in place, a message file or a Maildir's message stays one message.
        w_.lone = (lone && in.format() == mail::Format::Message) ||
                  (o_.in_place && in.format() != mail::Format::Mbox);
        file_ = file == "-" ? "" : file;
        Progress progress(in.size());
        // The workers serve every input of the run; with one job the messages are converted
        // here, and so is a single message, one stretch that nothing could run beside (sent to
        // a worker, it would be held in both processes at once, with its new form).
        const bool here = o_.jobs <= 1 || in.format() == mail::Format::Message;
        if (!here && !workers_) workers_ = std::make_unique<Workers>(o_.jobs, w_);
        Workers* workers = here ? nullptr : workers_.get();
        if (!workers) mail::init();
        // Stretches in flight: enough to keep every worker busy, few enough to bound memory.
        std::deque<std::unique_ptr<Job>> flight;
        const std::size_t window = 2 * o_.jobs + 2;
        bool ok = true;
        // Entries skipped are told as they are met; what they held was not converted.
        auto tell_skipped = [&] {
            for (const std::string& why : in.TakeSkipped()) {
                complain(why);
                totals_.unconverted = true;
            }
        };
        auto emit_front = [&] {
            if (workers && !workers->Wait(flight.front().get())) ok = false;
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

    bool Emit(Entry& e) {
        const std::size_t index = ++totals_.read;
        // In place, the message is put back first: one left as it was there is reported so.
        if (place_) {
            const bool changed = e.outcome == mail::Outcome::Repaired;
            if (o_.dry_run && changed && !write_all(would_be(e, index) + "\n")) return false;
            if (!place_->Put(e.out, changed, e.file, e.mtime, e.size)) {
                complain(place_->error());
                return false;
            }
            e.out = std::string();
            ++totals_.written;
            if (!place_->left_why().empty()) {
                e.outcome = mail::Outcome::Failed;
                e.unconvertible = true;
                mark_left(e.report, place_->left_why());
            }
        }
        switch (e.outcome) {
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
        totals_.unconverted = totals_.unconverted || e.unconvertible;
        if (report_) {
            const std::string line = report_head(index, file_, e.offset) + e.report;
            std::fwrite(line.data(), 1, line.size(), report_);
        } else {
            for (const std::string& c : e.complaints)
                complain("message " + std::to_string(index) + c);
        }
        if (place_) return true;
        if (o_.text && index > 1 && !write_all(std::string(72, '=') + "\n")) return false;
        if (!write_all(e.out)) return false;
        e.out = std::string();
        ++totals_.written;
        return true;
    }

    // --dry-run's line for a message that would change: where it stands and, for a Maildir's
    // message whose name states its size, the name it would take (or that another file has it).
    std::string would_be(const Entry& e, std::size_t index) const {
        if (e.file.empty())
            return file_ + ": message " + std::to_string(index) + " at offset " +
                   std::to_string(e.offset) + ": would be repaired";
        const std::string name = place_->NewName(e.file, e.out);
        if (name == e.file) return e.file + ": would be repaired";
        struct stat st {};
        if (::lstat(name.c_str(), &st) == 0)
            return e.file + ": would be left as it was: its new name " + name + " is taken";
        return e.file + ": would be repaired as " + name;
    }

    const Options& o_;
    std::FILE* report_;
    Writing w_;
    Totals totals_;
    std::string file_;
    InPlace* place_ = nullptr;  // --in-place: where the messages go instead of standard output
    std::unique_ptr<Workers> workers_;
};

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Before anything is opened for writing: the report must be neither an input nor standard
// output, and standard output no input, or the run would truncate an archive before reading
// it or read its own output without end. Says why and returns false when one is.
bool outputs_apart(const Options& o) {
    struct stat out {
    }, report{};
    const bool out_file = ::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode);
    const bool report_file = !o.report_file.empty() &&
                             ::stat(o.report_file.c_str(), &report) == 0 && S_ISREG(report.st_mode);
    if (report_file && out_file && same_file(report, out)) {
        complain("the report '" + o.report_file + "' is standard output");
        return false;
    }
    for (const std::string& f : o.files) {
        struct stat in {};
        const bool read = f == "-" ? ::fstat(STDIN_FILENO, &in) == 0 : ::stat(f.c_str(), &in) == 0;
        if (!read || !S_ISREG(in.st_mode)) continue;
        const std::string name = f == "-" ? std::string("standard input") : "'" + f + "'";
        if (report_file && same_file(report, in)) {
            complain("the report '" + o.report_file + "' is the input " + name +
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
    Options o;
    std::string error;
    if (!parse_options(argc, argv, o, error)) {
        complain(error);
        std::fputs(try_help(o.command), stderr);
        return kExitBadInput;
    }
    // A stream closed when the run started is /dev/null now: the messages would be lost.
    const StandardStreams& streams = standard_streams();
    if (!streams.out && !o.in_place) {
        complain("standard output is closed: the messages would be lost");
        return kExitBadInput;
    }
    if (!streams.in && std::find(o.files.begin(), o.files.end(), "-") != o.files.end()) {
        complain("standard input is closed");
        return kExitBadInput;
    }
    if (o.help) {
        const std::string usage = command_usage(Command::Mail);
        return write_all(usage) ? 0 : kExitBadInput;
    }
    if (o.jobs == 0) o.jobs = std::max(1u, std::thread::hardware_concurrency());
    if (!outputs_apart(o)) return kExitBadInput;
    std::FILE* report = nullptr;
    if (!o.report_file.empty()) {
        report = std::fopen(o.report_file.c_str(), "w");
        if (!report) {
            complain("cannot write the report '" + o.report_file + "': " + std::strerror(errno));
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
            complain("cannot write the report '" + o.report_file + "': " + std::strerror(errno));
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
