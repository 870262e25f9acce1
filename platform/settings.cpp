// QSettings under the name the application gave.
#include "platform/settings.h"

namespace mavelo::platform {
namespace {

QString& settings_name() {
    static QString name;
    return name;
}

}  // namespace

void SetUserSettingsName(const QString& name) {
    settings_name() = name;
}

std::unique_ptr<QSettings> UserSettings() {
    const QString& name = settings_name();
    if (name.isEmpty()) return nullptr;
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, name, name);
}

}  // namespace mavelo::platform
