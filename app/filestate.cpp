// Where the user is: the title with the file's name, the status bar with the encoding and line
// ends a save writes and the caret's place, and the File menu's last files.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

#include "app/mavelo.h"
#include "platform/settings.h"
#include "platform/winapi.h"

namespace mavelo {

namespace {

// Rebuilds the title and status bar from File, the modified mark and the caret, and keeps the list
// of last files. Nothing here notices a change to File by itself, so loading and saving call
// UpdateTitle and UpdateStatus after setting it. The list lives in the user settings:
// AddRecentFile rewrites it and refreshes the menu, and both the menu and LoadRecentFile index
// what RecentFiles returns.
const QString kRecentKey = QStringLiteral("files/recent");
const char kBom[] = QT_TRANSLATE_NOOP("Messages", "UTF-8 with BOM");
const char kPlace[] = QT_TRANSLATE_NOOP("Messages", "Line %1, Column %2");

QString in_language(const char* text) {
    return QCoreApplication::translate("Messages", text);
}

// The path as the File menu shows it: the home folder as "~".
QString shown_path(const std::string& name) {
    const QString path = QFileInfo(QFile::decodeName(name.c_str())).absoluteFilePath();
    const QString home = QDir::homePath();
    // The added slash keeps sibling folders out: with home /home/ann, /home/ann/a.txt becomes
    // ~/a.txt while /home/anna/a.txt stays whole.
    if (path.startsWith(home + QLatin1Char('/'))) return QLatin1Char('~') + path.mid(home.size());
    return path;
}

}  // namespace

void TMaveloWin::UpdateTitle() {
    if (!Frame()) return;
    if (File.Name.empty()) {
        Frame()->SetCaption(QString::fromLatin1(kAppName));
        return;
    }
    const QString name = QFileInfo(QFile::decodeName(File.Name.c_str())).fileName();
    const bool modified = IsModified();
    Frame()->SetCaption((modified ? QStringLiteral("*") : QString()) + name +
                        QStringLiteral(" - ") + QString::fromLatin1(kAppName));
}

void TMaveloWin::UpdateStatus() {
    if (!Frame() || !Gs) return;
    QString charset;
    switch (File.Charset) {
        case codec::Charset::Jis:
            charset = QStringLiteral("JIS");
            break;
        case codec::Charset::Utf8:
            charset = File.Bom ? in_language(kBom) : QStringLiteral("UTF-8");
            break;
        case codec::Charset::EucJp:
            charset = QStringLiteral("EUC-JP");
            break;
        // A load does not leave Ascii here, since save_charset turns it into Utf8; JIS bytes the
        // encoder would not give back are marked Sjis and so show as Shift-JIS.
        default:
            charset = QStringLiteral("Shift-JIS");
    }
    const QString ends = File.LineEnds == codec::LineEnd::CrLf ? QStringLiteral("CR LF")
                         : File.LineEnds == codec::LineEnd::Cr ? QStringLiteral("CR")
                                                               : QStringLiteral("LF");
    const auto [line, column] = CaretPlace();
    // The first arg fills the lowest marker, %1, so line must come before column wherever a
    // translation puts them.
    Frame()->SetStatusFields({charset, ends, in_language(kPlace).arg(line).arg(column)});
}

void TMaveloWin::EditStateChanged() {
    if (!Gs) return;  // not set up yet
    UpdateTitle();
    UpdateStatus();
}

std::vector<std::string> TMaveloWin::RecentFiles() const {
    std::vector<std::string> out;
    if (const auto settings = platform::UserSettings())
        for (const QString& f : settings->value(kRecentKey).toStringList())
            if (out.size() < static_cast<std::size_t>(kRecentFiles))
                out.push_back(QFile::encodeName(f).toStdString());
    return out;
}

void TMaveloWin::AddRecentFile(const std::string& name) {
    const auto settings = platform::UserSettings();
    if (!settings) return;
    // Absolute, so that the entry does not depend on the folder the program runs in.
    const QString path = QFileInfo(QFile::decodeName(name.c_str())).absoluteFilePath();
    QStringList list = settings->value(kRecentKey).toStringList();
    // Removing before prepending moves a reopened file to the front instead of listing it twice.
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > kRecentFiles) list.removeLast();
    settings->setValue(kRecentKey, list);
    UpdateRecentMenu();
}

void TMaveloWin::UpdateRecentMenu() {
    if (!Frame()) return;
    std::vector<std::pair<int, QString>> items;
    const std::vector<std::string> files = RecentFiles();
    for (std::size_t k = 0; k < files.size(); ++k) {
        // The digit is the item's menu letter; a '&' in the name stays a '&'.
        QString label = shown_path(files[k]);
        label.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // For k = 0 the id is CM_RECENTFILE and the digit 1; Command subtracts the base again. The
        // label is joined after arg, so a %1 in a file name is left alone.
        items.emplace_back(CM_RECENTFILE + static_cast<int>(k),
                           QStringLiteral("&%1 ").arg(k + 1) + label);
    }
    Frame()->SetRunTimeItems(platform::CM_EXIT, items);
}

void TMaveloWin::LoadRecentFile(int k) {
    // Read before the question: answering Yes can save under a new name, and AddRecentFile would
    // then reorder the list and make k mean another file.
    const std::vector<std::string> files = RecentFiles();
    if (k < 0 || static_cast<std::size_t>(k) >= files.size()) return;
    if (!AskToKeepChanges()) return;
    LoadTextFile(files[static_cast<std::size_t>(k)].c_str(), LoadMode::Open);
}

}  // namespace mavelo
