// Qt's translators for the program's texts and Qt's own.
#include "platform/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

#include "platform/text.h"

namespace mavelo::platform {

const char kMessagesContext[] = "Messages";
const char kMenuContext[] = "Menu";

namespace {

// The slot owns its translator, since Qt's installTranslator() takes no ownership. It is made
// empty on first use.
std::unique_ptr<QTranslator>& qt_translator() {
    static std::unique_ptr<QTranslator> t;
    return t;
}
std::unique_ptr<QTranslator>& own_translator() {
    static std::unique_ptr<QTranslator> t;
    return t;
}

// The old translator leaves the application before the assignment destroys it, so Qt never holds a
// dangling pointer. A null t just empties the slot.
void install(std::unique_ptr<QTranslator>& slot, std::unique_ptr<QTranslator> t) {
    if (slot) QCoreApplication::removeTranslator(slot.get());
    slot = std::move(t);
    if (slot) QCoreApplication::installTranslator(slot.get());
}

}  // namespace

bool InstallTranslations(const QLocale& locale, const QString& name, const QStringList& folders) {
    // Both slots are emptied first, so a failed load leaves nothing of an earlier locale behind.
    RemoveTranslations();
    // Qt's own texts: the buttons of message boxes, the file and font dialogs.
    auto qt = std::make_unique<QTranslator>();
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        install(qt_translator(), std::move(qt));
    // The first folder with a loadable file wins. The result speaks for the program's own texts
    // alone: on false, Qt's may still be installed.
    for (const QString& folder : folders) {
        auto own = std::make_unique<QTranslator>();
        if (own->load(locale, name, QStringLiteral("_"), folder)) {
            install(own_translator(), std::move(own));
            return true;
        }
    }
    return false;
}

void RemoveTranslations() {
    install(qt_translator(), nullptr);
    install(own_translator(), nullptr);
}

std::string translated(const char* context, const char* source) {
    const QString text = QCoreApplication::translate(context, source);
    // translate() gives source itself, read as UTF-8, when it knows no translation.
    if (text == QString::fromUtf8(source)) return source;
    // The result is in the program's bytes, so characters CP932 cannot carry come out as '?'.
    return to_bytes(text);
}

std::string translated(const char* context, const char* source,
                       const std::vector<std::string>& args) {
    std::string text = translated(context, source);
    // args[0] fills the first "%1", args[1] the first "%2": "%1: %2" with "a" and "b" becomes "a:
    // %2", then "a: b". An argument without a mark is dropped.
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string mark = "%" + std::to_string(k + 1);
        const auto at = text.find(mark);
        if (at != std::string::npos) text.replace(at, mark.size(), args[k]);
    }
    return text;
}

}  // namespace mavelo::platform
