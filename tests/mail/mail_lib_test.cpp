// The mail layer: charset decisions, header decoding and one message's conversion.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/filename.h"
#include "mail/archive.h"
#include "mail/header.h"
#include "mail/message.h"
#include "mail/text.h"

namespace mavelo::mail {
namespace {

// 日本語 in each form.
const std::string kJis = "\x1b$BF|K\\8l\x1b(B";
const std::string kSjis = "\x93\xfa\x96\x7b\x8c\xea";
const std::string kEuc = "\xc6\xfc\xcb\xdc\xb8\xec";
const std::string kUtf8 = "日本語";

class MailLayer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { init(); }
};

TEST_F(MailLayer, DecidesFromTheBytesAndTrustsOnlyAgreeingLabels) {
    struct Row {
        const char* what;
        std::string bytes, label;
        Charset charset;
        bool agrees;
        std::string prefix;
        std::string utf8 = "Text 日本語\n日本語 again\n";  // JIS rows: the text decoded
    };
    const std::string line = "Text " + kJis + "\n" + kJis + " again\n";
    auto replace = [](std::string s, const std::string& by) {
        for (std::size_t at; (at = s.find('\x1b')) != std::string::npos;) s.replace(at, 1, by);
        return s;
    };
    const Row rows[] = {
        {"intact JIS", line, "ISO-2022-JP", Charset::Jis, true, "\x1b"},
        {"ESC as '?'", replace(line, "?"), "iso-2022-jp", Charset::Jis, true, "?"},
        {"ESC deleted", replace(line, ""), "iso-2022-jp", Charset::Jis, true, ""},
        {"ESC as '^['", replace(line, "^["), "", Charset::Jis, false, "^["},
        {"JIS labelled US-ASCII", line, "us-ascii", Charset::Jis, false, "\x1b"},
        {"JIS labelled Latin-1", line, "iso-8859-1", Charset::Jis, false, "\x1b"},
        {"Shift-JIS labelled JIS", kSjis + "\n", "iso-2022-jp", Charset::Sjis, false, ""},
        {"Shift-JIS labelled", kSjis + "\n", "Shift_JIS", Charset::Sjis, true, ""},
        {"Shift-JIS labelled IBM932", kSjis + "\n", "ibm932", Charset::Sjis, true, ""},
        {"UTF-8 labelled JIS", kUtf8 + "\n", "ISO-2022-JP", Charset::Utf8, false, ""},
        {"EUC-JP labelled", kEuc + "\n", "EUC-JP", Charset::EucJp, true, ""},
        {"EUC-JP without label", kEuc + "\n", "", Charset::EucJp, false, ""},
        {"Latin-1 labelled", "caf\xe9\n", "ISO-8859-1", Charset::Labelled, true, "", "café\n"},
        // EUC-KR bytes read as EUC-JP too; Outlook's label is one iconv knows as CP949.
        {"Korean labelled ks_c_5601-1987", "\xc7\xd1\xb1\xb9\xbe\xee\n", "ks_c_5601-1987",
         Charset::Labelled, true, "", "한국어\n"},
        // No evidence of Shift-JIS: a pair in the user-defined area, a single pair alone.
        {"Latin-1 read as a user-defined pair", "Fr\xf6sche\n", "", Charset::Unknown, false, ""},
        {"Latin-1 read as one lone pair", "caf\xe9s\n", "", Charset::Unknown, false, ""},
        {"8-bit bytes no reading", "\xff\xfe\x80 x\n", "iso-2022-jp", Charset::Unknown, false, ""},
        {"JIS with a Shift-JIS line among it", "Text " + kJis + "\n" + kSjis + " again\n",
         "iso-2022-jp", Charset::Jis, true, "\x1b"},
        {"'?'-damaged JIS with a Shift-JIS line", "?$BF|K\\8l?(B\n" + kSjis + " again\n",
         "iso-2022-jp", Charset::Jis, true, "?", "日本語\n日本語 again\n"},
        {"Shift-JIS under a label iconv does not know", kSjis + "\n", "x-unknown", Charset::Sjis,
         false, ""},
        {"plain ASCII under a JIS label", "hello $ (B\n", "iso-2022-jp", Charset::Ascii, true, ""},
        // English after a deleted or blank ESC: "(I" opens no katakana.
        {"ESC deleted, English after", "$BF|K\\8l(B (ISO 646, (It)\n", "iso-2022-jp", Charset::Jis,
         true, "", "日本語 (ISO 646, (It)\n"},
        {"ESC as a blank, English after", " $BF|K\\8l (B (I think)\n", "iso-2022-jp", Charset::Jis,
         true, " ", "日本語 (I think)\n"},
        // Detection's second look: a quoted damaged reply.
        {"'?'-damaged JIS quoted", "> ?$BF|K\\8l?(B\n", "iso-2022-jp", Charset::Jis, true, "?",
         "> 日本語\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Decision d = decide(r.bytes, r.label);
        EXPECT_EQ(d.charset, r.charset);
        EXPECT_EQ(d.label_agrees, r.agrees);
        if (r.charset == Charset::Jis) {
            EXPECT_EQ(d.prefix, r.prefix);
            std::string text;
            ASSERT_TRUE(to_utf8(r.bytes, d, r.label, text, nullptr));
            EXPECT_EQ(text, r.utf8);
            // A shift-in and a shift-out repaired for each run, nothing for "(I".
            std::size_t runs = 0;
            for (std::size_t at = 0; (at = r.bytes.find("$B", at)) != std::string::npos; ++at)
                ++runs;
            if (r.prefix != "\x1b") {
                EXPECT_EQ(d.escapes_repaired, 2 * runs);
            }
        }
        if (r.charset == Charset::Labelled) {
            std::string text;
            ASSERT_TRUE(to_utf8(r.bytes, d, r.label, text, nullptr));
            EXPECT_EQ(text, r.utf8);
        }
        if (is_japanese(r.charset) && r.charset != Charset::Jis) {
            std::string text;
            ASSERT_TRUE(to_utf8(r.bytes, d, r.label, text, nullptr));
            EXPECT_EQ(text, kUtf8 + "\n");
            EXPECT_EQ(to_sjis(r.bytes, d, nullptr), kSjis + "\n");
        }
    }
}

// Fields of many encoded words (which GMime is handed tamed, since its own decoding of them
// takes quadratic time) read as they stand, alone and in an mbox.
TEST_F(MailLayer, FieldsOfManyEncodedWordsReadAsTheyStand) {
    auto repeat = [](const std::string& s, int n, const std::string& between) {
        std::string out;
        for (int k = 0; k < n; ++k) out += (k ? between : "") + s;
        return out;
    };
    const std::string word = "=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=";
    const struct {
        const char* what;
        std::string subject, decoded;
        bool repaired;
    } rows[] = {
        {"three words", repeat(word, 3, " "), repeat("日本語", 3, ""), false},
        {"three hundred words", repeat(word, 300, " "), repeat("日本語", 300, ""), false},
        {"three hundred words, folded", repeat(word, 300, "\n "), repeat("日本語", 300, ""), false},
        {"unterminated starts", repeat("=?a?B?xx", 5000, " "), repeat("=?a?B?xx", 5000, " "),
         false},
        {"raw JIS after many words", repeat(word, 100, " ") + " " + kJis,
         repeat("日本語", 100, "") + " 日本語", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string message = "From: " + repeat(word, 100, " ") + " <a@example.jp>\n" +
                                    "Subject: " + r.subject + "\nX-A: b\n\nbody\n";
        MessageOptions o;
        o.text = true;
        const MessageResult m = process_message(message, o);
        EXPECT_EQ(m.subject, r.decoded);
        EXPECT_EQ(m.outcome, r.repaired ? Outcome::Repaired : Outcome::Unchanged);
        if (!r.repaired) {
            EXPECT_EQ(m.output, message);
        }
        EXPECT_NE(m.text.find("From: " + repeat("日本語", 100, "") + " <a@example.jp>\n"),
                  std::string::npos);
        Chunk c;
        c.mbox = true;
        c.bytes = "From a@example.jp Sat Jan  1 00:00:00 2000\n" + message;
        convert_chunk(c, o, [&](RawMessage& raw, MessageResult& res) {
            EXPECT_EQ(raw.bytes, message);
            EXPECT_EQ(res.subject, r.decoded);
            EXPECT_EQ(res.output, m.output);
        });
    }
}

// Bytes that read as EUC-JP and as Shift-JIS alike (half-width katakana are EUC-JP kanji
// pairs): the label decides, EUC-JP without one.
TEST_F(MailLayer, AShiftJisLabelDecidesBetweenTwoValidReadings) {
    const std::string kana = "\xb1\xb2\xb3\xb4\n";  // ｱｲｳｴ in Shift-JIS
    const struct {
        const char* label;
        Charset charset;
        std::string utf8;
    } rows[] = {
        {"Shift_JIS", Charset::Sjis, "ｱｲｳｴ\n"},
        {"windows-31j", Charset::Sjis, "ｱｲｳｴ\n"},
        {"EUC-JP", Charset::EucJp, "渦慨\n"},
        {"", Charset::EucJp, "渦慨\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        const Decision d = decide(kana, r.label);
        EXPECT_EQ(d.charset, r.charset);
        std::string text;
        ASSERT_TRUE(to_utf8(kana, d, r.label, text, nullptr));
        EXPECT_EQ(text, r.utf8);
    }
}

// The report's detection field is one line, also when the second look found the prefix.
TEST_F(MailLayer, DetectionReportIsOneLine) {
    const struct {
        std::string bytes, report;
    } rows[] = {
        {"?$BF|K\\8l?(B\n", "ESC has been changed to: ?"},
        {"> ?$BF|K\\8l?(B\n", "ESC has been changed to: ?"},
        {kJis + "\n", "ESC is in tact."},
        {"plain\n", "Couldn't detect ESC."},
    };
    for (const auto& r : rows)
        EXPECT_EQ(detection_report(decide(r.bytes, "")), r.report) << r.bytes;
}

TEST_F(MailLayer, DecodesHeaderValues) {
    struct Row {
        const char* what;
        std::string raw, utf8;
        bool repair;
    };
    const Row rows[] = {
        {"B word", " =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\n", "日本語", false},
        {"Q word", " =?iso-2022-jp?Q?=1B$BF|K\\8l=1B(B?=\n", "日本語", false},
        {"state spans two words, folded",
         " =?ISO-2022-JP?B?GyRCRnw=?=\n =?ISO-2022-JP?B?S1w4bBsoQg==?=\n", "日本語", true},
        {"state spans words split right after ESC $ B",
         " =?ISO-2022-JP?B?GyRC?= =?ISO-2022-JP?B?RnxLXDhsGyhC?=\n", "日本語", true},
        {"text around words", " Re: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?= (2)\n", "Re: 日本語 (2)",
         false},
        {"raw JIS", " " + kJis + "\n", "日本語", true},
        {"raw JIS, ESC as '?', after Re:", " Re: ?$BF|K\\8l?(B\n", "Re: 日本語", true},
        {"raw Shift-JIS", " " + kSjis + "\n", "日本語", true},
        {"raw Latin-1, no Shift-JIS", " Fr\xf6sche\n", "Fr\ufffdsche", false},
        {"Shift-JIS in a word labelled JIS", " =?ISO-2022-JP?B?k/qWe4zq?=\n", "日本語", true},
        {"UTF-8 word", " =?UTF-8?B?5pel5pys6Kqe?=\n", "日本語", false},
        {"Latin-1 word", " =?ISO-8859-1?Q?caf=E9_au_lait?=\n", "café au lait", false},
        {"JP-2 word with Korean", " =?ISO-2022-JP-2?B?GyRCRnxLXDhsGyhCIBskKENHUTE5GyhC?=\n",
         "日本語 한국", false},
        {"Korean word under Outlook's label", " =?ks_c_5601-1987?B?x9Gxub7u?=\n", "한국어", false},
        {"plain ASCII", " Meeting at $B and (B\n", "Meeting at $B and (B", false},
        {"unknown charset kept", " =?x-unknown?Q?abc?=\n", "abc", false},
        {"a NUL in a JIS word", " =?ISO-2022-JP?B?GyRCRnxLXDhsGyhCAHg=?=\n",
         std::string("日本語\0x", 11), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const HeaderText h = decode_header(r.raw);
        EXPECT_EQ(h.utf8, r.utf8);
        EXPECT_EQ(h.repair, r.repair) << h.why;
    }
}

// A damaged name in a field that also holds a NUL: GMime's value ends at the NUL, so writing
// the name would drop the rest of the field. The part is kept as it was, and says so, and a
// second run finds nothing more to do.
TEST_F(MailLayer, ANameBesideANulInItsFieldIsKeptAsItWas) {
    const std::string message = "Subject: x\nMIME-Version: 1.0\nContent-Type: application/pdf; "
                                "name=\"?$B5DO?;v?(B.pdf\"; x=" +
                                std::string(1, '\0') + "y\n\nbody\n";
    const MessageResult m = process_message(message, {});
    EXPECT_EQ(m.output, message);
    EXPECT_TRUE(m.names.empty());
    ASSERT_EQ(m.left.size(), 1u);
    EXPECT_NE(m.left[0].find("hold a NUL byte"), std::string::npos) << m.left[0];
    const MessageResult again = process_message(m.output, {});
    EXPECT_EQ(again.output, m.output);
    EXPECT_EQ(again.left, m.left);
}

TEST_F(MailLayer, ReadsAttachmentNamesInEveryFormTheyArriveIn) {
    struct Row {
        const char* what;
        std::string raw;  // a Content-Disposition value
        std::string name;
        bool rewrite;
    };
    // 但 is JIS 43 22 ('C' '"'), 三 is 3B 30 (';' '0'); 表 is Shift-JIS 95 5C ('\').
    const std::string quote_in_run = "\x1b$BC\";0\x1b(B";
    const Row rows[] = {
        {"RFC 2231, ISO-2022-JP",
         " attachment; filename*=iso-2022-jp'ja'%1B%24BF%7CK%5C8l%1B%28B.txt\n", "日本語.txt",
         false},
        {"RFC 2231 continued, split inside the run",
         " attachment;\n filename*0*=ISO-2022-JP''%1B%24BF%7C;\n filename*1*=K%5C8l%1B%28B;\n"
         " filename*2=.txt\n",
         "日本語.txt", true},
        {"RFC 2231 continued after the run",
         " attachment;\n filename*0*=ISO-2022-JP''%1B%24BF%7CK%5C8l%1B%28B;\n filename*1=.txt\n",
         "日本語.txt", false},
        {"RFC 2231, escapes as '?'",
         " attachment; filename*=iso-2022-jp''%3F%24BF%7CK%5C8l%3F%28B\n", "日本語", true},
        {"RFC 2231, Shift-JIS under a JIS label",
         " attachment; filename*=iso-2022-jp''%93%FA%96%7B%8C%EA.txt\n", "日本語.txt", true},
        {"RFC 2231 UTF-8", " attachment; filename*=UTF-8''%E6%97%A5%E6%9C%AC%E8%AA%9E.txt\n",
         "日本語.txt", false},
        {"RFC 2231 UTF-8 continued, an ESC $ B in the first piece",
         " attachment;\n filename*0*=UTF-8''%1B%24Bx;\n filename*1*=%E6%97%A5.txt\n",
         "\x1b$Bx日.txt", false},
        {"RFC 2047 in quotes", " attachment; filename=\"=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=.txt\"\n",
         "日本語.txt", true},
        {"RFC 2047 folded in quotes, then size",
         " attachment; filename=\"=?ISO-2022-JP?B?GyRCRnw=?=\n =?ISO-2022-JP?B?S1w4bBsoQg==?=\";"
         " size=3\n",
         "日本語", true},
        {"raw JIS", " attachment; filename=\"" + kJis + ".txt\"\n", "日本語.txt", true},
        {"raw JIS, a quote and a ';' inside the run",
         " attachment; filename=\"" + quote_in_run + ".txt\"; size=3\n", "但三.txt", true},
        {"raw JIS unquoted, a ';' inside the run", " attachment; filename=" + quote_in_run + "\n",
         "但三", true},
        {"raw JIS, escapes as '?'", " attachment; filename=\"?$BF|K\\8l?(B.doc\"\n", "日本語.doc",
         true},
        {"raw Shift-JIS, a backslash as second byte",
         " attachment; filename=\"\x95\x5c\x8e\xa6.txt\"\n", "表示.txt", true},
        {"ASCII", " attachment; filename=\"report 2.pdf\"; size=3\n", "report 2.pdf", false},
        {"a quote inside, unescaped", " attachment; filename=\"a\"b.txt\"\n", "a\"b.txt", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const FileName f = decode_file_name(r.raw, "filename", false);
        EXPECT_TRUE(f.present);
        EXPECT_EQ(f.utf8, r.name);
        EXPECT_EQ(f.rewrite, r.rewrite) << f.why;
        // What is written reads back as the same name, needing nothing more, with the other
        // parameters kept.
        const std::string again = with_file_name(r.raw, "filename", f.utf8, false);
        const FileName g = decode_file_name(again, "filename", false);
        EXPECT_EQ(g.utf8, r.name) << again;
        EXPECT_FALSE(g.rewrite) << again;
        EXPECT_EQ(again.compare(0, 12, " attachment;"), 0) << again;
        EXPECT_EQ(r.raw.find("size=3") != std::string::npos,
                  again.find("size=3") != std::string::npos)
            << again;
    }
    EXPECT_FALSE(decode_file_name(" attachment; size=3\n", "filename", false).present);
    const FileName no_first =
        decode_file_name(" attachment; filename*1=x.pdf\n", "filename", false);
    EXPECT_TRUE(no_first.present);
    EXPECT_FALSE(no_first.rewrite);
    // A NUL byte would end the name for every reader: the name is kept as it stands.
    const FileName with_nul = decode_file_name(
        " attachment; filename*=iso-2022-jp''%3F%24BF%7C%3F%28B%00.txt\n", "filename", false);
    EXPECT_FALSE(with_nul.rewrite);
    EXPECT_TRUE(with_nul.left);
    // An RFC 2047 copy in name stays, unless it must be repaired.
    const std::string type = " application/pdf; name=\"=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\"\n";
    EXPECT_FALSE(decode_file_name(type, "name", true).rewrite);
    EXPECT_TRUE(decode_file_name(type, "name", false).rewrite);
    // A valid RFC 2231 name stays, whatever form a rewrite would take.
    const std::string rfc2231 = " application/pdf; name*=UTF-8''%E6%97%A5.pdf\n";
    EXPECT_FALSE(decode_file_name(rfc2231, "name", true).rewrite);
}

TEST_F(MailLayer, WritesLongNamesInLinesOfAtMost76Columns) {
    std::string long_name;
    for (int k = 0; k < 40; ++k) long_name += "会議資料";
    long_name += ".pdf";
    for (bool rfc2047 : {false, true}) {
        SCOPED_TRACE(rfc2047 ? "RFC 2047" : "RFC 2231");
        const std::string raw = " application/pdf; name=\"x.pdf\"\n";
        const std::string out = with_file_name(raw, "name", long_name, rfc2047);
        EXPECT_EQ(out.compare(0, 17, " application/pdf;"), 0) << out;
        // Every line of the field "Content-Type:" + out, within 76 columns.
        const std::string field = "Content-Type:" + out;
        std::size_t at = 0, longest = 0;
        for (std::size_t nl; (nl = field.find('\n', at)) != std::string::npos; at = nl + 1)
            longest = std::max(longest, nl - at);
        EXPECT_LE(longest, 76u) << out;
        const FileName f = decode_file_name(out, "name", rfc2047);
        EXPECT_EQ(f.utf8, long_name) << out;
        EXPECT_FALSE(f.rewrite) << f.why;
    }
}

TEST_F(MailLayer, ConvertsOnlyWhatIsJapaneseAndKeepsTheRestByteForByte) {
    const std::string message =
        "From: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?= <a@example.jp>\n"
        "Subject: =?ISO-2022-JP?B?GyRCRnw=?=\n =?ISO-2022-JP?B?S1w4bBsoQg==?=\n"
        "X-Folded: one\n\ttwo\n"
        "MIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\n"
        "\n"
        "preamble\n"
        "--b\n"
        "Content-Type: text/plain; charset=iso-2022-jp\n"
        "\n" +
        kJis + " ?$BF|?(B\n" +
        "--b\n"
        "Content-Type: application/octet-stream\n"
        "Content-Transfer-Encoding: base64\n"
        "\n"
        "AAEC/w==\n"
        "--b--\n"
        "epilogue\n";
    MessageOptions o;
    o.text = true;
    const MessageResult r = process_message(message, o);
    EXPECT_EQ(r.outcome, Outcome::Repaired);
    EXPECT_EQ(r.subject, "日本語");
    // The body's first line decides ESC; the second line's '?' stays a '?'.
    EXPECT_NE(r.output.find("Content-Type: text/plain; charset=UTF-8\n"), std::string::npos);
    EXPECT_NE(r.output.find("\n日本語 ?$BF|?(B\n--b\n"), std::string::npos) << r.output;
    for (const char* kept : {"From: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?= <a@example.jp>\n",
                             "X-Folded: one\n\ttwo\n", "preamble\n--b\n",
                             "--b\nContent-Type: application/octet-stream\n"
                             "Content-Transfer-Encoding: base64\n\nAAEC/w==\n--b--\nepilogue\n"})
        EXPECT_NE(r.output.find(kept), std::string::npos) << kept;
    EXPECT_EQ(r.output.find("GyRCRnw="), std::string::npos) << "the spanning Subject is rewritten";
    EXPECT_NE(r.output.find("Subject: =?UTF-8?"), std::string::npos) << r.output;
    EXPECT_NE(r.text.find("Subject: 日本語\n"), std::string::npos);
    EXPECT_NE(r.text.find("From: 日本語 <a@example.jp>\n"), std::string::npos) << r.text;

    // EUC-JP holding a JIS X 0212 character (8F B0 A1) stays as it was and says why.
    const std::string euc =
        "Content-Type: text/plain; charset=euc-jp\n\n" + kEuc + "\x8f\xb0\xa1\n";
    const MessageResult kept = process_message(euc, {});
    EXPECT_EQ(kept.output, euc);
    EXPECT_TRUE(kept.unconvertible);
    EXPECT_EQ(kept.outcome, Outcome::Failed);
    EXPECT_EQ(kept.parts.at(0).action, PartAction::Left);
    EXPECT_EQ(kept.parts.at(0).reason,
              "1 JIS X 0212 characters that Shift-JIS (CP932) cannot carry");

    // A message with nothing Japanese comes back as it was; one without MIME gains its labels.
    const std::string ascii = "Subject: hi\nX-A: b\n\nplain text\n";
    EXPECT_EQ(process_message(ascii, {}).output, ascii);
    EXPECT_EQ(process_message(ascii, {}).outcome, Outcome::Unchanged);
    const MessageResult plain = process_message("Subject: hi\n\n" + kJis + "\n", {});
    EXPECT_NE(plain.output.find("MIME-Version: 1.0\n"), std::string::npos) << plain.output;
    EXPECT_NE(plain.output.find("charset=UTF-8"), std::string::npos);
    EXPECT_NE(plain.output.find("\n\n日本語\n"), std::string::npos);
}

// A NUL in a text part is a byte like any other: it comes out where it stood, inside a run of
// kanji too, and the run goes on after it.
TEST_F(MailLayer, ANulInATextPartComesOutAsItCameIn) {
    const std::string nul(1, '\0');
    const std::string head = "Content-Type: text/plain; charset=";
    const struct {
        const char* what;
        std::string label, body;
        Target target;
        std::string expected;  // the body written
    } rows[] = {
        {"JIS to UTF-8", "iso-2022-jp", "\x1b$BF|" + nul + "K\\8l\x1b(B a" + nul + "b\n",
         Target::Utf8, "日" + nul + "本語 a" + nul + "b\n"},
        {"JIS to Shift-JIS", "iso-2022-jp", "\x1b$BF|" + nul + "K\\8l\x1b(B\n", Target::Sjis,
         "\x93\xfa" + nul + "\x96\x7b\x8c\xea\n"},
        {"UTF-8 under a JIS label, to Shift-JIS", "iso-2022-jp", "日本" + nul + "語\n",
         Target::Sjis, "\x93\xfa\x96\x7b" + nul + "\x8c\xea\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        MessageOptions o;
        o.target = r.target;
        const MessageResult m = process_message(head + r.label + "\n\n" + r.body, o);
        ASSERT_EQ(m.parts.size(), 1u);
        EXPECT_EQ(m.parts[0].action, PartAction::ReEncoded);
        EXPECT_EQ(m.parts[0].reason, "");
        EXPECT_FALSE(m.unconvertible);
        const std::size_t body = m.output.find("\n\n");
        ASSERT_NE(body, std::string::npos);
        EXPECT_EQ(::testing::PrintToString(m.output.substr(body + 2)),
                  ::testing::PrintToString(r.expected));
    }
}

TEST_F(MailLayer, KeepsEachLineEndAsItWas) {
    struct Row {
        const char* what;
        std::string header_eol, body_eol;
    };
    for (const Row& r : {Row{"LF", "\n", "\n"}, Row{"CR LF", "\r\n", "\r\n"},
                         Row{"LF headers, CR LF body", "\n", "\r\n"},
                         Row{"CR alone (old Mac mail)", "\r", "\r"}}) {
        SCOPED_TRACE(r.what);
        const std::string h = r.header_eol;
        const std::string message = "X-Keep: a" + h + "\tb" + h + "Subject: " + kJis + h +
                                    "Content-Type: text/plain; charset=iso-2022-jp" + h + h + kJis +
                                    r.body_eol + "?$BF|?(B" + r.body_eol;
        const MessageResult m = process_message(message, {});
        ASSERT_EQ(m.outcome, Outcome::Repaired);
        EXPECT_EQ(m.output.compare(0, 11 + 2 * h.size(), "X-Keep: a" + h + "\tb" + h), 0);
        EXPECT_NE(m.output.find("Subject: =?UTF-8?B?5pel5pys6Kqe?=" + h), std::string::npos);
        EXPECT_NE(m.output.find("Content-Type: text/plain; charset=UTF-8" + h), std::string::npos)
            << m.output;
        EXPECT_NE(m.output.find("MIME-Version: 1.0" + h), std::string::npos) << m.output;
        EXPECT_NE(m.output.find(h + h + "日本語" + r.body_eol + "?$BF|?(B" + r.body_eol),
                  std::string::npos)
            << m.output;
    }
}

TEST_F(MailLayer, ARepeatedContentTypeLeavesOneThatTellsTheTruth) {
    // GMime reads the last of two Content-Type fields and, setting it, drops the other; the
    // output must not keep the dropped one, which a reader would take for the label.
    const std::string message =
        "Subject: x\nContent-Type: text/plain; charset=us-ascii\n"
        "Content-Type: text/plain; charset=iso-2022-jp\n\n" +
        kJis + "\n";
    const MessageResult first = process_message(message, {});
    ASSERT_EQ(first.outcome, Outcome::Repaired);
    EXPECT_EQ(first.output.find("Content-Type"), first.output.rfind("Content-Type"))
        << first.output;
    const MessageResult again = process_message(first.output, {});
    EXPECT_EQ(again.outcome, Outcome::Unchanged) << first.output;
    EXPECT_EQ(again.parts.at(0).declared, "UTF-8");
}

TEST_F(MailLayer, AnHtmlPartsMetaCharsetFollowsItsNewLabel) {
    struct Row {
        const char* what;
        std::string head, utf8_head, sjis_head;
    };
    const Row rows[] = {
        {"meta charset, quoted", "<meta charset=\"iso-2022-jp\">", "<meta charset=\"UTF-8\">",
         "<meta charset=\"Shift_JIS\">"},
        {"meta charset, bare, closed", "<META CHARSET=iso-2022-jp />", "<META CHARSET=UTF-8 />",
         "<META CHARSET=Shift_JIS />"},
        {"http-equiv",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-2022-JP\">",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">"},
        {"http-equiv, content first, single quotes",
         "<meta content='text/html;charset=x-sjis' HTTP-EQUIV=content-type>",
         "<meta content='text/html;charset=UTF-8' HTTP-EQUIV=content-type>",
         "<meta content='text/html;charset=Shift_JIS' HTTP-EQUIV=content-type>"},
        {"other meta tags and text kept",
         "<meta name=\"charset\" content=\"charset=jis\"><metadata charset=jis>",
         "<meta name=\"charset\" content=\"charset=jis\"><metadata charset=jis>",
         "<meta name=\"charset\" content=\"charset=jis\"><metadata charset=jis>"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string message = "Content-Type: text/html; charset=iso-2022-jp\n\n<html><head>" +
                                    r.head + "</head><body>" + kJis +
                                    " charset=iso-2022-jp</body></html>\n";
        MessageOptions o;
        for (Target t : {Target::Utf8, Target::Sjis}) {
            o.target = t;
            const MessageResult m = process_message(message, o);
            const std::string body = (t == Target::Utf8 ? kUtf8 : kSjis) + " charset=iso-2022-jp";
            EXPECT_NE(m.output.find("<head>" + (t == Target::Utf8 ? r.utf8_head : r.sjis_head) +
                                    "</head><body>" + body + "</body>"),
                      std::string::npos)
                << m.output;
        }
    }
    // A part whose label stays keeps its tags as they were, wrong or not.
    const std::string utf8 =
        "Content-Type: text/html; charset=utf-8\n\n<meta charset=\"iso-2022-jp\">" + kUtf8 + "\n";
    EXPECT_EQ(process_message(utf8, {}).output, utf8);
}

// The fields after a rewritten Content-Type stay, at the top and in an enclosed message alike.
TEST_F(MailLayer, KeepsTheFieldsAfterARewrittenContentType) {
    const std::string fields =
        "Content-Type: text/plain; charset=iso-2022-jp\n"
        "From: a@example.jp\nSubject: inner\nMessage-Id: <inner@example.jp>\n"
        "Date: Mon, 1 Jan 2024 00:00:00 +0000\n\n" +
        kJis + "\n";
    const struct {
        const char* what;
        std::string message;
    } rows[] = {
        {"top level", fields},
        {"enclosed message",
         "Subject: outer\nMIME-Version: 1.0\nContent-Type: message/rfc822\n\n" + fields},
        {"enclosed in a multipart",
         "Subject: outer\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
         "--b\nContent-Type: message/rfc822\n\n" +
             fields + "--b--\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const MessageResult m = process_message(r.message, {});
        ASSERT_EQ(m.outcome, Outcome::Repaired);
        EXPECT_NE(m.output.find("Content-Type: text/plain; charset=UTF-8\n"
                                "From: a@example.jp\nSubject: inner\n"
                                "Message-Id: <inner@example.jp>\n"
                                "Date: Mon, 1 Jan 2024 00:00:00 +0000\n"),
                  std::string::npos)
            << m.output;
        EXPECT_NE(m.output.find("\n\n日本語\n"), std::string::npos) << m.output;
    }
}

// Messages whose header fields cannot be taken as GMime reads them: converted so that a second
// run changes nothing, or written as they were with the reason.
TEST_F(MailLayer, HeaderFaultsAreConvertedOnceOrLeftWithTheReason) {
    const std::string word = "=?UTF-8?B?5pel5pys6Kqe?=";
    // A part whose header block opens with a long line that is no field, after a JIS part that
    // grows when converted. GMime's read buffer ends inside that line in the converted message
    // (fill 2700) or in this one (fill 3560), and GMime then drops the field after it (the part's
    // base64 encoding): the two runs would read the part differently.
    auto moved_block = [](std::size_t fill) {
        std::string run;
        for (int k = 0; k < 100; ++k) run += "F|";
        return "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
               "Content-Type: text/plain; charset=iso-2022-jp\n\n\x1b$B" +
               run + "\x1b(B\n" + std::string(fill, 'x') + "\n--b\nno field " +
               std::string(300, 'y') +
               "\nContent-Transfer-Encoding: base64\n\nGyRCRnxLXDhsGyhCCg==\n--b--\n";
    };
    const std::string reads_otherwise = "conversion failed: GMime reads the converted message's";
    const struct {
        const char* what;
        std::string message, output;
        std::string left;  // "" when converted
    } rows[] = {
        {"no final line end, last field rewritten", "X-A: b\nSubject: " + kJis,
         "X-A: b\nSubject: " + word + "\nMIME-Version: 1.0\n", ""},
        {"no final line end, last field kept", "Subject: " + kJis + "\nX-A: b",
         "Subject: " + word + "\nX-A: b\nMIME-Version: 1.0\n", ""},
        {"no final line end, CR LF", "X-A: b\r\nSubject: " + kJis,
         "X-A: b\r\nSubject: " + word + "\r\nMIME-Version: 1.0\r\n", ""},
        {"a CR LF field in an LF block", "X-A: b\nSubject: " + kJis + "\r\nX-B: c\n\nbody\n",
         "X-A: b\nSubject: " + word + "\r\nX-B: c\nMIME-Version: 1.0\n\nbody\n", ""},
        {"a NUL in a raw value", "Subject: " + kJis + std::string("\0tail\nX-A: b\n\nbody\n", 19),
         "", "header Subject holds a NUL byte"},
        {"a NUL in the field after a rewritten one",
         "Subject: " + kJis + std::string("\nContent-Type: text/plain; x=\0\n\nbody\n", 37),
         "Subject: " + word +
             std::string("\nContent-Type: text/plain; x=\0\nMIME-Version: 1.0\n\nbody\n", 55),
         ""},
        {"a line that is no field after a rewritten field",
         "Subject: " + kJis + "\nno field here\n continued\nX-A: b\n\nbody\n",
         "Subject: " + word + "\nno field here\n continued\nX-A: b\nMIME-Version: 1.0\n\nbody\n",
         ""},
        {"a line that is no field after a relabelled Content-Type",
         "Content-Type: text/plain; charset=iso-2022-jp\nno field\n\n" + kJis + "\n",
         "Content-Type: text/plain; charset=UTF-8\nno field\nMIME-Version: 1.0\n"
         "Content-Transfer-Encoding: 8bit\n\n" +
             kUtf8 + "\n",
         ""},
        {"a From_ line before the fields",
         "From a@example.jp Sat Jan  1 00:00:00 2000\nSubject: " + kJis + "\n\nbody\n",
         "From a@example.jp Sat Jan  1 00:00:00 2000\nSubject: " + word +
             "\nMIME-Version: 1.0\n\nbody\n",
         ""},
        {"a line that is no field before a part's fields",
         "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\nno field\n"
         "Content-Type: text/plain; charset=iso-2022-jp\n\n" +
             kJis + "\n--b--\n",
         "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\nno field\n"
         "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n" +
             kUtf8 + "\n--b--\n",
         ""},
        {"a NUL in a line that is no field, after a rewritten field",
         "Subject: " + kJis + std::string("\nno\0field\nX-A: b\n\nbody\n", 23),
         "Subject: " + word + std::string("\nno\0field\nX-A: b\nMIME-Version: 1.0\n\nbody\n", 41),
         ""},
        {"an intact ESC beside '?'-damaged escapes",
         "Subject: ?$BF|K\\8l?(B " + kJis + "\n\nbody\n", "",
         "header Subject holds escape sequences"},
        {"'?'-damaged escapes before an empty intact run",
         "Subject: 0?$BF|K\\8l?(B \x1b$B\n\nbody\n", "", "header Subject holds escape sequences"},
        {"'?'-damaged escapes after a decoded run",
         "Subject: \x1b$BF|\x1b(B 0?$BF|K\\8l?(B\n\nbody\n", "",
         "header Subject holds escape sequences"},
        {"a decoded value that holds an encoded word's text",
         "Subject: =?ISO-2022-JP?B?PyRCRnxLXDhsPyhCID0/dXMtYXNjaWk/UT94Pz0=?=\n\nbody\n", "",
         "header Subject: its decoded value would not read back"},
        {"raw JIS of two extensions", "Subject: \x1b$(CGQ\x1b(B\x1b$(Q&n\x1b(B\n\nbody\n", "",
         "header Subject holds escape sequences"},
        {"a field the converted message's parse would drop", moved_block(2700), "",
         reads_otherwise},
        {"a field this message's parse drops", moved_block(3560), "", reads_otherwise},
        // GMime reads this Content-Type with its quote unclosed, and writes it relabelled with
        // the subtype in UTF-8 and the name in encoded words that its own parser then reads
        // without the charset.
        {"a Content-Type GMime writes so that it reads otherwise",
         "Subject: s\nContent-Type: text/\x82\xab\xe3x; filename=\"=?ISW-4044-J\x8e\x8exx\n\n" +
             kJis + "\n",
         "", "conversion failed: GMime would write a part's Content-Type so that it reads"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const MessageResult m = process_message(r.message, {});
        if (r.left.empty()) {
            EXPECT_EQ(m.outcome, Outcome::Repaired);
            EXPECT_EQ(m.output, r.output);
            EXPECT_TRUE(m.left.empty());
        } else {
            EXPECT_EQ(m.outcome, Outcome::Failed);
            EXPECT_EQ(m.output, r.message);
            ASSERT_EQ(m.left.size(), 1u);
            EXPECT_EQ(m.left[0].rfind(r.left, 0), 0u) << m.left[0];
        }
        const MessageResult again = process_message(m.output, {});
        EXPECT_EQ(again.outcome, r.left.empty() ? Outcome::Unchanged : Outcome::Failed);
        EXPECT_EQ(again.output, m.output);
    }
    // The same in an mbox stretch, where GMime reads the message at other offsets.
    Chunk c;
    c.mbox = true;
    c.bytes = "From a@example.jp Sat Jan  1 00:00:00 2000\n" + moved_block(2700);
    int seen = 0;
    convert_chunk(c, {}, [&](RawMessage& m, MessageResult& res) {
        ++seen;
        EXPECT_EQ(res.outcome, Outcome::Failed);
        EXPECT_EQ(res.output, m.bytes);
        ASSERT_EQ(res.left.size(), 1u);
        EXPECT_EQ(res.left[0].rfind(reads_otherwise, 0), 0u) << res.left[0];
    });
    EXPECT_EQ(seen, 1);
}

// GMime writes a relabelled part's Content-Type afresh from what it read: from a malformed one
// too, the new label must read back, so that a second run changes nothing.
TEST_F(MailLayer, ARelabelledMalformedContentTypeReadsBackOnce) {
    for (const char* type : {
             "text/plain; x=\"\"; charset=iso-2022-jp",
             "text/plain; name=\"\"; charset=iso-2022-jp",
             "text/plain; x*=utf-8''; charset=iso-2022-jp",
             "text/plain; x*=iso-2022-jp''%1B%24B; charset=iso-2022-jp",
             "text/plain; x=\"=?utf-8?q?\?\?=\"; charset=iso-2022-jp",
             "text/plain; charset=\"iso-2022-jp",
             "text/plain; charset=\"iso-2022-jp\"; format=\"flowed",
             "text/plain; x=a\"b; charset=iso-2022-jp",
             "text/plain; charset iso-2022-jp",
             "text/plain; charset=us-ascii; charset=iso-2022-jp",
             "text/plain; charset*0=iso-2022; charset*1=-jp",
             "text/plain; charset*=iso-2022-jp''; x*0=\"a; x*1=b\"",
             "text/plain (a comment); charset=iso-2022-jp (another",
         }) {
        SCOPED_TRACE(type);
        const std::string message =
            std::string("Subject: s\nContent-Type: ") + type + "\n\n" + kJis + "\n";
        const MessageResult m = process_message(message, {});
        EXPECT_EQ(m.outcome, Outcome::Repaired);
        ASSERT_EQ(m.parts.size(), 1u);
        EXPECT_EQ(m.parts[0].action, PartAction::ReEncoded);
        EXPECT_NE(m.output.find("\n\n" + kUtf8 + "\n"), std::string::npos) << m.output;
        const MessageResult again = process_message(m.output, {});
        EXPECT_EQ(again.outcome, Outcome::Unchanged) << m.output;
        EXPECT_EQ(again.output, m.output);
        ASSERT_EQ(again.parts.size(), 1u);
        EXPECT_EQ(again.parts[0].declared, "UTF-8") << m.output;
    }
}

// Relabelling keeps every parameter of a Content-Type that carries a value, and no charset but
// the new one: a part whose parameters GMime would not write back (those after one with no
// value) is left as it was, with their names in the reason.
TEST_F(MailLayer, RelabellingKeepsTheOtherParametersAndOneCharset) {
    const struct {
        const char* type;
        const char* lost;               // named in the reason when the part is left; "" when not
        std::vector<const char*> kept;  // in the written Content-Type otherwise
    } rows[] = {
        {"text/plain; format; charset=iso-2022-jp; x-mac-type=\"54455854\"; delsp",
         "(x-mac-type)",
         {}},
        {"text/plain; charset=iso-2022-jp; x; a=1; b=2", "(a, b)", {}},
        {"text/plain; charset=; x=y", "(x)", {}},
        {"text/plain; charset=iso-2022-jp; charset=us-ascii", "", {}},
        {"text/plain; charset=iso-2022-jp; format=flowed; delsp=yes",
         "",
         {"format=flowed", "delsp=yes"}},
        {"text/plain; charset=iso-2022-jp; name*0=\"a\"; name*1=\"b.txt\"; x-y=\"1;2\"",
         "",
         {"name=ab.txt", "x-y=\"1;2\""}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.type);
        const std::string message =
            std::string("Subject: s\nContent-Type: ") + r.type + "\n\n" + kJis + "\n";
        const MessageResult m = process_message(message, {});
        ASSERT_EQ(m.parts.size(), 1u);
        if (*r.lost) {
            EXPECT_EQ(m.parts[0].action, PartAction::Left);
            EXPECT_NE(m.parts[0].reason.find(r.lost), std::string::npos) << m.parts[0].reason;
            EXPECT_EQ(m.output, message);
            continue;
        }
        EXPECT_EQ(m.parts[0].action, PartAction::ReEncoded);
        const std::size_t at = m.output.find("Content-Type: ");
        const std::string field = m.output.substr(at, m.output.find('\n', at) - at);
        EXPECT_EQ(field.find("charset="), field.rfind("charset=")) << field;
        EXPECT_NE(field.find("charset=UTF-8"), std::string::npos) << field;
        for (const char* p : r.kept) EXPECT_NE(field.find(p), std::string::npos) << field;
    }
}

// GMime's writer never ends on a parameter of 8-bit bytes whose name of about 70 bytes leaves
// no room for a piece of its encoded value: such a part keeps its Content-Type, and its text.
TEST_F(MailLayer, APartWhoseContentTypeGMimeCannotWriteAgainStays) {
    const struct {
        const char* what;
        std::size_t name;
        std::string value;
        bool left;
    } rows[] = {
        {"70-byte name, 8-bit value", 70, "caf\xe9", true},
        {"72-byte name, 8-bit value", 72, "caf\xe9", true},
        {"70-byte name, ASCII value", 70, "cafe", false},
        {"short name, 8-bit value", 8, "caf\xe9", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string message = "Subject: s\nContent-Type: text/plain; " +
                                    std::string(r.name, 'n') + "=" + r.value +
                                    "; charset=iso-2022-jp\n\n" + kJis + "\n";
        const MessageResult m = process_message(message, {});
        ASSERT_EQ(m.parts.size(), 1u);
        if (r.left) {
            EXPECT_EQ(m.outcome, Outcome::Failed);
            EXPECT_EQ(m.output, message);
            EXPECT_EQ(m.parts[0].action, PartAction::Left);
            EXPECT_EQ(m.parts[0].reason,
                      "a parameter of its Content-Type that GMime cannot write again");
        } else {
            EXPECT_EQ(m.outcome, Outcome::Repaired);
            EXPECT_NE(m.output.find("\n\n" + kUtf8 + "\n"), std::string::npos) << m.output;
        }
        // With a second Content-Type after it, GMime's part takes its type from that one,
        // while the new field is written from the first.
        const std::string two = "Subject: s\nContent-Type: text/plain; " +
                                std::string(r.name, 'n') + "=" + r.value +
                                "; charset=iso-2022-jp\nContent-Type: text/plain; "
                                "charset=\"iso-2022-jp\"\n\n" +
                                kJis + "\n";
        const MessageResult m2 = process_message(two, {});
        ASSERT_EQ(m2.parts.size(), 1u);
        EXPECT_EQ(m2.parts[0].action, r.left ? PartAction::Left : PartAction::ReEncoded);
    }
}

// GMime's parser gives up on a header line whose field name runs past its read buffer (about
// 4 KB): such lines, wherever a header block holds them, leave the message whole to convert,
// and the next message of an mbox is found all the same. A part's content on one long line,
// which GMime never takes for a field, reads as it was written.
TEST_F(MailLayer, LongLinesInAHeaderBlockLeaveTheMessageWhole) {
    const std::string name(5000, 'x');
    const std::string part = "Content-Type: text/plain; charset=iso-2022-jp\n";
    std::string jis_text;
    for (int k = 0; k < 800; ++k) jis_text += kJis;
    gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(jis_text.data()), jis_text.size());
    const std::string one_line_base64 = b64;
    g_free(b64);
    std::string utf8_text;
    for (int k = 0; k < 800; ++k) utf8_text += kUtf8;
    const struct {
        const char* what;
        std::string message, long_line;
        std::size_t parts;
    } rows[] = {
        {"no colon, top level", "Subject: s\n" + name + "\n" + part + "\n" + kJis + "\n", name, 1},
        {"a colon past 5000 bytes, top level",
         "Subject: s\n" + name + ": v\n" + part + "\n" + kJis + "\n", name + ": v", 1},
        {"a long value", "Subject: s\nX-Long: " + name + "\n" + part + "\n" + kJis + "\n",
         "X-Long: " + name, 1},
        {"in a part's header block",
         "Subject: s\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n" +
             part + name + "\n\n" + kJis + "\n--b\n" + part + "\n" + kJis + "\n--b--\n",
         name, 2},
        {"in an enclosed message's header block",
         "Subject: s\nMIME-Version: 1.0\nContent-Type: message/rfc822\n\nSubject: inner\n" + name +
             "\n" + part + "\n" + kJis + "\n",
         name, 1},
        {"a part's content on one line",
         "Subject: s\n" + part + "Content-Transfer-Encoding: base64\n\n" + one_line_base64 + "\n",
         one_line_base64, 1},
    };
    const std::string from = "From a@example.jp Sat Jan  1 00:00:00 2000\n";
    const std::string neighbour = part + "\n" + kJis + "\n\n";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const bool base64 = r.long_line == one_line_base64;
        auto check = [&](const MessageResult& m) {
            EXPECT_EQ(m.outcome, Outcome::Repaired);
            EXPECT_TRUE(m.left.empty()) << m.left.at(0);
            ASSERT_EQ(m.parts.size(), r.parts);
            for (const PartReport& p : m.parts) EXPECT_EQ(p.action, PartAction::ReEncoded);
            EXPECT_EQ(m.output.find('\x01'), std::string::npos);
            if (base64) {
                EXPECT_NE(m.text.find("\n\n" + utf8_text + "\n"), std::string::npos) << m.text;
                return;
            }
            EXPECT_NE(m.output.find("\n" + r.long_line + "\n"), std::string::npos);
            EXPECT_EQ(m.output.find(kJis), std::string::npos) << m.output;
        };
        MessageOptions o;
        o.text = true;
        check(process_message(r.message, o));
        Chunk c;
        c.mbox = true;
        c.bytes = from + neighbour + from + r.message + "\n" + from + neighbour;
        std::vector<std::string> seen;
        std::string joined;
        convert_chunk(c, o, [&](RawMessage& m, MessageResult& res) {
            joined += m.from_line;
            joined += m.bytes;
            if (seen.size() == 1) check(res);
            seen.push_back(res.output);
        });
        EXPECT_EQ(joined, c.bytes);
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_NE(seen[2].find("charset=UTF-8"), std::string::npos) << seen[2];
    }
}

// A header field longer than the mail layer reads is not given to GMime: its message is written
// as it was with the reason, alone or in an mbox, where the messages around it are converted.
// A field of exactly the limit, folded or not, is read.
TEST_F(MailLayer, AHeaderFieldPastTheLimitLeavesItsMessageAsItWas) {
    const std::string from = "From a@b Thu Jan  1 00:00:00 2026\n";
    const std::string jis =
        "Content-Type: text/plain; charset=iso-2022-jp\n\n\x1b$BF|K\\8l\x1b(B\n";
    const std::size_t most = kFieldMost;
    const struct {
        const char* what;
        std::string field;  // a whole field, its line ends included
        bool read;
    } rows[] = {
        {"one line at the limit", "X-Long: " + std::string(most - 9, 'a') + "\n", true},
        {"one line past it", "X-Long: " + std::string(most - 8, 'a') + "\n", false},
        {"a Subject past it", "Subject: " + std::string(most, 'a') + "\n", false},
        {"folded lines that together pass it",
         "X-Long: " + std::string(most / 2, 'a') + "\n " + std::string(most / 2, 'b') + "\n",
         false},
        {"long lines of separate fields",
         "X-A: " + std::string(most / 2, 'a') + "\nX-B: " + std::string(most / 2, 'b') + "\n",
         true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string message = r.field + jis;
        const MessageResult alone = process_message(message, {});
        if (r.read) {
            EXPECT_EQ(alone.outcome, Outcome::Repaired);
            EXPECT_NE(alone.output.find("\n\n日本語\n"), std::string::npos);
        } else {
            EXPECT_EQ(alone.outcome, Outcome::Failed);
            EXPECT_EQ(alone.output, message);
            ASSERT_EQ(alone.left.size(), 1u);
            EXPECT_NE(alone.left[0].find("a header field of"), std::string::npos) << alone.left[0];
        }
        // Second of three in an mbox, and first with a byte order mark in front.
        for (const bool bom : {false, true}) {
            Chunk c;
            c.mbox = true;
            c.bytes = bom ? "\xef\xbb\xbf" + from + message + "\n" + from + jis + "\n"
                          : from + jis + "\n" + from + message + "\n" + from + jis;
            std::string joined;
            std::vector<Outcome> outcomes;
            convert_chunk(c, {}, [&](RawMessage& m, MessageResult& res) {
                joined += m.from_line;
                joined += m.bytes;
                outcomes.push_back(res.outcome);
                if (res.outcome != Outcome::Repaired) EXPECT_EQ(res.output, m.bytes);
            });
            EXPECT_EQ(joined, c.bytes) << bom;
            const std::size_t big = bom ? 0 : 1;
            ASSERT_EQ(outcomes.size(), bom ? 2u : 3u);
            for (std::size_t k = 0; k < outcomes.size(); ++k)
                EXPECT_EQ(outcomes[k], k == big && !r.read ? Outcome::Failed : Outcome::Repaired)
                    << "message " << k << (bom ? " with a byte order mark" : "");
        }
    }
}

// ISO-2022-JP's extensions: runs the engine has no table for go through iconv; escape sequences
// no one charset reads leave the part as it was. A written UTF-8 part never holds ESC.
TEST_F(MailLayer, ExtendedJisIsConvertedWholeOrLeft) {
    const struct {
        const char* what;
        std::string bytes, label;
        Target target;
        std::string charset;  // the charset written, "" when the part is left
        std::string text;     // what the part says then
    } rows[] = {
        {"JP-2 Korean beside kanji", kJis + " \x1b$(CGQ19\x1b(B\n", "iso-2022-jp-2", Target::Utf8,
         "UTF-8", "日本語 한국\n"},
        {"JP-2 Chinese", "\x1b$ACG\x1b(B\n", "iso-2022-jp", Target::Utf8, "UTF-8", "们\n"},
        {"JP-1 JIS X 0212", kJis + "\x1b$(D\"/\x1b(B\n", "iso-2022-jp-1", Target::Utf8, "UTF-8",
         "日本語˘\n"},
        {"JP-2004 JIS X 0213", "\x1b$(Q&n.!\x1b(B" + kJis + "\n", "iso-2022-jp", Target::Utf8,
         "UTF-8", "ㇰ俱日本語\n"},
        {"JP-2004 to Shift-JIS, carried", "\x1b$(QF|K\\\x1b(B\n", "iso-2022-jp", Target::Sjis,
         "Shift_JIS", kSjis.substr(0, 4) + "\n"},
        {"JP-2 Korean to Shift-JIS stays UTF-8", "\x1b$(CGQ19\x1b(B\n", "iso-2022-jp-2",
         Target::Sjis, "UTF-8", "한국\n"},
        {"JP-2 beside JP-2004", "\x1b$(CGQ\x1b(B\x1b$(Q&n\x1b(B\n", "iso-2022-jp", Target::Utf8, "",
         ""},
        {"a designation of no charset here", kJis + "\x1b$(XAB\x1b(B\n", "iso-2022-jp",
         Target::Utf8, "", ""},
        {"a NUL in the Content-Type field", kJis + "\n", std::string("iso-2022-jp\x16\0x", 15),
         Target::Utf8, "", ""},
        {"bytes in a JIS run that decode to NUL", kJis + "\x1b$B$3\xa0\xa0\x1b(B\n", "iso-2022-jp",
         Target::Utf8, "", ""},
        {"an intact ESC beside '?'-damaged escapes", "?$BF|K\\8l?(B\n\x1b$(D\"/\x1b(B\n",
         "iso-2022-jp", Target::Utf8, "", ""},
        // Decoded with ESC, the text would still hold a run another prefix confirms (after
        // blanks): a second run would decode the part again.
        {"an intact ESC beside '=1B'-damaged escapes", "\x1b$BF\x1b(B\n =1B$BF|K\\8l=1B(B\n",
         "iso-2022-jp", Target::Utf8, "", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string message =
            "Content-Type: text/plain; charset=" + r.label + "\nMIME-Version: 1.0\n\n" + r.bytes;
        MessageOptions o;
        o.target = r.target;
        const MessageResult m = process_message(message, o);
        ASSERT_EQ(m.parts.size(), 1u);
        if (r.charset.empty()) {
            EXPECT_EQ(m.output, message);
            EXPECT_TRUE(m.unconvertible);
            EXPECT_EQ(m.parts[0].action, PartAction::Left) << m.parts[0].reason;
            EXPECT_NE(m.parts[0].reason, "");
            continue;
        }
        EXPECT_EQ(m.outcome, Outcome::Repaired) << m.parts[0].reason;
        EXPECT_NE(m.output.find("charset=" + r.charset + "\n"), std::string::npos) << m.output;
        EXPECT_NE(m.output.find("\n\n" + r.text), std::string::npos) << m.output;
        EXPECT_EQ(m.output.find('\x1b'), std::string::npos) << m.output;
    }
}

// Nesting past GMime's limit hides the parts beneath it: the message says so, whether it comes
// alone or in an mbox, and what GMime did read is converted as usual.
TEST_F(MailLayer, NestingPastTheParsersLimitIsReported) {
    auto nested = [](int levels) {
        std::string m = "Subject: " + kJis + "\nMIME-Version: 1.0\n", end;
        for (int k = 0; k < levels; ++k) {
            const std::string b = "b" + std::to_string(k);
            m += "Content-Type: multipart/mixed; boundary=" + b + "\n\n--" + b + "\n";
            end = "--" + b + "--\n" + end;
        }
        return m + "Content-Type: text/plain; charset=iso-2022-jp\n\n" + kJis + "\n" + end;
    };
    for (const int levels : {900, 1100}) {
        SCOPED_TRACE(levels);
        const bool deep = levels > 1024;
        const std::string message = nested(levels);
        const MessageResult alone = process_message(message, {});
        EXPECT_EQ(alone.unconvertible, deep);
        EXPECT_EQ(alone.parts.size(), deep ? 0u : 1u);
        EXPECT_EQ(alone.left.size(), deep ? 1u : 0u);
        if (deep) {
            EXPECT_NE(alone.left[0].find("nested deeper"), std::string::npos);
        }
        // The Subject is repaired all the same.
        EXPECT_EQ(alone.outcome, Outcome::Repaired);
        Chunk c;
        c.mbox = true;
        c.bytes = "From a@example.jp Sat Jan  1 00:00:00 2000\n" + message;
        std::size_t seen = 0;
        convert_chunk(c, {}, [&](RawMessage&, MessageResult& r) {
            ++seen;
            EXPECT_EQ(r.left, alone.left);
        });
        EXPECT_EQ(seen, 1u);
    }
}

// A message from outside an mbox (a Maildir, a single file) gets a From_ line, its "From "
// lines quoted and a blank line after it, whether or not it ended its last line.
TEST_F(MailLayer, MboxEntriesOfMessagesThatHadNoFromLine) {
    const std::string from = "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n";
    const struct {
        const char* what;
        std::string message, entry;
    } rows[] = {
        {"final line end", "Subject: a\n\nbody\n", from + "Subject: a\n\nbody\n\n"},
        {"no final line end", "Subject: a\n\nbody", from + "Subject: a\n\nbody\n\n"},
        {"blank line already", "Subject: a\n\nbody\n\n", from + "Subject: a\n\nbody\n\n"},
        {"a From line in the body", "Subject: a\n\nFrom here\n",
         from + "Subject: a\n\n>From here\n\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        RawMessage m;
        m.bytes = r.message;
        EXPECT_EQ(mbox_entry(m, r.message, "Thu, 1 Jan 1970 00:00:00 +0000"), r.entry);
    }
}

TEST_F(MailLayer, ShiftJisTargetAndLongLines) {
    MessageOptions o;
    o.target = Target::Sjis;
    const std::string long_line(1200, 'a');
    const MessageResult r = process_message(
        "Content-Type: text/plain; charset=iso-2022-jp\n\n" + kJis + long_line + "\n", o);
    EXPECT_NE(r.output.find("charset=Shift_JIS"), std::string::npos);
    // A line longer than SMTP's 998 bytes needs quoted-printable.
    EXPECT_NE(r.output.find("Content-Transfer-Encoding: quoted-printable"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("=93=FA=96{=8C=EA"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace mavelo::mail
