// A second reference for start-up time: a main window with a menu bar of seven menus and a
// plain-text editor, the kinds of widget the Mavelo window is made of, and nothing else.
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Qt widgets window");
    for (const char* title :
         {"&File", "&Edit", "&Search", "&Translate", "&Quote", "Te&xt", "&Help"}) {
        QMenu* menu = window.menuBar()->addMenu(QString::fromLatin1(title));
        for (int k = 1; k <= 5; ++k) menu->addAction(QStringLiteral("Item %1").arg(k));
    }
    window.setCentralWidget(new QPlainTextEdit);
    window.show();
    return app.exec();
}
