// Conversions between the program's bytes and Qt strings, through the codec.
#include "platform/text.h"

#include "codec/cp932.h"

namespace mavelo::platform {

using codec::LineEnds;

QString to_qstring(std::string_view bytes) {
    const std::u16string u = codec::to_utf16(bytes, LineEnds::Window);
    return QString(reinterpret_cast<const QChar*>(u.data()), static_cast<qsizetype>(u.size()));
}

std::string to_bytes(const QString& text, std::size_t* replaced) {
    // Qt's line separator (Shift+Enter, some pasted text) is a line break like the others.
    if (text.contains(QChar::LineSeparator)) {
        QString t = text;
        t.replace(QChar::LineSeparator, QChar::ParagraphSeparator);
        return to_bytes(t, replaced);
    }
    return codec::from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                 static_cast<std::size_t>(text.size())),
                             LineEnds::Window, replaced);
}

std::string to_bytes_within(const QString& text, std::size_t max_bytes) {
    std::string out;
    for (qsizetype k = 0; k < text.size(); ++k) {
        qsizetype n = text[k].isHighSurrogate() && k + 1 < text.size() ? 2 : 1;
        const std::string ch = to_bytes(text.mid(k, n));
        if (out.size() + ch.size() > max_bytes) break;
        out += ch;
        k += n - 1;
    }
    return out;
}

QString window_form(const QString& text) {
    return to_qstring(to_bytes(text));
}

}  // namespace mavelo::platform
