// The interface's language: Qt Linguist translations of the program's English texts and of
// Qt's own dialogs, chosen by the locale. Without a translation the English texts stay.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace mavelo::platform {

// Installs Qt's translations of its own dialogs and buttons, and the program's own (name_ll.qm
// for the locale's languages, from the first folder that has one). Returns whether the
// program's own was found. A second call replaces what the first installed.
bool InstallTranslations(const QLocale& locale, const QString& name, const QStringList& folders);
// Removes what InstallTranslations installed.
void RemoveTranslations();

// The translation of one of the program's English interface texts, in the program's bytes;
// the bytes of source themselves when there is none (a text built with Shift-JIS bytes in it
// is never taken for UTF-8).
std::string translated(const char* context, const char* source);
// The same with %1, %2, ... replaced by the arguments, in order (each mark once).
std::string translated(const char* context, const char* source,
                       const std::vector<std::string>& args);

// The contexts of the program's texts.
extern const char kMessagesContext[];  // message boxes and the input dialog
extern const char kMenuContext[];      // the frame's menu

}  // namespace mavelo::platform
