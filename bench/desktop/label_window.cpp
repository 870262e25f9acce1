// A third reference for start-up time: Qt's own first program, a window that shows one line
// of text. Unlike the bare QWidget it draws text, and so starts Qt's font system.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Hello world!"));
    window.setWindowTitle("Qt label window");
    window.show();
    return app.exec();
}
