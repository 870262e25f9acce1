// The Qt side of the Shift-JIS text boundary: program bytes <-> QString, with CR LF line ends
// in the byte view and one line break per CR LF, CR or LF in Qt.
#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

namespace mavelo::platform {

QString to_qstring(std::string_view bytes);
// Characters CP932 cannot carry become '?'; *replaced (if given) counts them. U+2028 and U+2029
// are line breaks, like CR LF, CR and LF.
std::string to_bytes(const QString& text, std::size_t* replaced = nullptr);
// The bytes of text, cut after the last whole character that fits in max_bytes.
std::string to_bytes_within(const QString& text, std::size_t max_bytes);
// The text as the window would hold it: unrepresentable characters replaced by '?', line
// breaks as single '\n'.
QString window_form(const QString& text);

}  // namespace mavelo::platform
