// Runs window tests inside one QApplication, on the platform the environment names (offscreen
// unless QT_QPA_PLATFORM says otherwise).
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv) {
    // Never the user's own files: a home and a settings folder of the run's, set before Qt
    // reads them (each window test sets a settings folder of its own besides).
    QTemporaryDir home;
    if (!home.isValid()) return 2;
    const QByteArray config = (home.path() + QStringLiteral("/.config")).toLocal8Bit();
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", config.constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromLocal8Bit(config));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
