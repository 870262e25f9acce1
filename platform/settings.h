// The desktop program's own small settings (window placement, the file dialogs' last folder),
// kept with QSettings in the user's configuration folder, apart from the program's settings
// record.
#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace mavelo::platform {

// Names the settings: "mavelo" keeps them in $XDG_CONFIG_HOME/mavelo/mavelo.conf. Until a
// name is set nothing is kept.
void SetUserSettingsName(const QString& name);
// The settings, or null while no name is set.
std::unique_ptr<QSettings> UserSettings();

}  // namespace mavelo::platform
