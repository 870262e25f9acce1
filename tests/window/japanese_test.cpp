// The window under a Japanese locale: menus, dialogs and messages in Japanese from the
// program's translations and Qt's own, with the same accelerators and commands; English
// locales load nothing, so the English texts stay exactly as they are.
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/find.h"
#include "platform/text.h"
#include "platform/translations.h"
#include "window_fixture.h"

namespace mavelo::test {
namespace {

// The program's bytes of a UTF-8 text.
std::string sjis(const char* utf8) {
    return platform::to_bytes(QString::fromUtf8(utf8));
}

// The locale of the run when it is Japanese (LANG=ja_JP.UTF-8), else Japanese set here, so
// that the test does not depend on the machine's locales.
QLocale japanese() {
    const QLocale system = QLocale::system();
    return system.language() == QLocale::Japanese ? system
                                                  : QLocale(QLocale::Japanese, QLocale::Japan);
}

class JapaneseTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(platform::InstallTranslations(japanese(), QStringLiteral("mavelo"),
                                                  {QStringLiteral(MAVELO_BUILD_TRANSLATIONS)}));
    }
    void TearDown() override {
        WindowTest::TearDown();
        platform::RemoveTranslations();
    }

    std::vector<QString> labels(QMenu* popup) const {
        std::vector<QString> out;
        for (QAction* a : popup->actions())
            if (!a->isSeparator()) out.push_back(a->text());
        return out;
    }
};

TEST_F(JapaneseTest, MenusAndMessagesAreJapaneseAndAltTStillTranslates) {
    Start();
    // The warning about the missing settings file, in Japanese.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              sjis("Mavelo1.prf を開けませんでした。既定の設定を使います。"));
    EXPECT_EQ(dialogs.shown[0].caption, sjis("警告"));
    dialogs.shown.clear();

    // The menu keeps its mnemonic letters, its accelerators' texts and its Ctrl keys.
    const auto popups = frame()->Popups();
    ASSERT_EQ(popups.size(), 6u);
    const QString titles[] = {popups[0]->title(), popups[3]->title(), popups[4]->title()};
    EXPECT_EQ(titles[0], QString::fromUtf8("ファイル(&F)"));
    EXPECT_EQ(titles[1], QString::fromUtf8("変換(&T)"));
    EXPECT_EQ(titles[2], QString::fromUtf8("引用(&Q)"));
    EXPECT_EQ(labels(popups[0]).front(),
              QString::fromUtf8("テキストファイルを読み込む(&L)...\tCtrl+O"));
    const auto translate = labels(popups[3]);
    EXPECT_EQ(translate[3], QString::fromUtf8("クリップボードを変換(&T)\tAlt-T"));
    EXPECT_EQ(frame()->MenuItems(CM_TEXTATTR).at(0)->text(), QString::fromUtf8("フォント(&A)"));
    EXPECT_EQ(frame()->Frame()->windowTitle(), QStringLiteral("Mavelo/WIN Version 1.0"));

    // Alt+T, the accelerator, still translates the clipboard; the report is in Japanese and
    // the prefix found follows it as it is.
    frame()->Frame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame()->Frame()));
    win()->Editor()->setFocus();
    set_clipboard_bytes("?$B0!?(BA");
    QTest::keyClick(win()->Editor(), Qt::Key_T, Qt::AltModifier);
    QApplication::processEvents();
    EXPECT_EQ(text(),
              "\x88\x9f"
              "A");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, sjis("ESC は次の文字列に置き換えられています: ?"));
    EXPECT_EQ(dialogs.shown[0].caption, sjis("ESC の検出結果"));

    // The close question, and the input dialog's title and prompt.
    dialogs.shown.clear();
    frame()->RouteCommand(CM_AUTOMODE);  // off: the manual prefix may be set
    dialogs.Answer(platform::IDCANCEL);
    frame()->RouteCommand(CM_MANUALMODE);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].caption, sjis("ESC の代わりの文字列"));
    EXPECT_EQ(dialogs.shown[0].text, sjis("ESC の代わりの文字列を入力:"));
    QTest::keyClicks(win()->Editor(), QStringLiteral("x"));
    dialogs.Answer(platform::IDNO);
    EXPECT_TRUE(Close());
    EXPECT_EQ(dialogs.shown.back().text, sjis("テキストが変更されています。\n\n保存しますか?"));
}

TEST_F(JapaneseTest, FindDialogAndNotFoundMessageAreJapanese) {
    Start();
    dialogs.shown.clear();
    set_text("abc");
    frame()->RouteCommand(platform::CM_EDITFIND);
    QApplication::processEvents();
    QDialog* d = win()->FindReplace().dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QString::fromUtf8("検索"));
    QStringList texts;
    for (QLabel* l : d->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains(QString::fromUtf8("検索する文字列(&N):")))
        << texts.join('|').toStdString();
    auto* next = d->findChild<QPushButton*>(QStringLiteral("findNext"));
    EXPECT_EQ(next->text(), QString::fromUtf8("次を検索(&F)"));
    d->close();
    win()->FindReplace().query().find = QStringLiteral("<z>");
    frame()->RouteCommand(platform::CM_EDITFINDNEXT);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, sjis("「<z>」が見つかりません。"));
    EXPECT_EQ(dialogs.shown[0].caption, sjis("検索"));
}

// Qt's own buttons come from Qt's translations (qt6-translations-l10n).
TEST_F(JapaneseTest, MessageBoxButtonsAreQtsJapanese) {
    QString yes, no, cancel;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        yes = box->button(QMessageBox::Yes)->text();
        no = box->button(QMessageBox::No)->text();
        cancel = box->button(QMessageBox::Cancel)->text();
        box->button(QMessageBox::Cancel)->click();
    });
    platform::SetDialogs(nullptr);
    EXPECT_EQ(platform::Dialogs().MessageBox(nullptr, "?", "?",
                                             platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION),
              platform::IDCANCEL);
    platform::SetDialogs(&dialogs);
    EXPECT_TRUE(yes.contains(QString::fromUtf8("はい"))) << yes.toStdString();
    EXPECT_TRUE(no.contains(QString::fromUtf8("いいえ"))) << no.toStdString();
    EXPECT_TRUE(cancel.contains(QString::fromUtf8("キャンセル"))) << cancel.toStdString();
}

// Under C and English nothing is loaded: the English texts stay exactly as they are.
TEST(Translations, EnglishAndCLocalesLoadNone) {
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::English, QLocale::UnitedKingdom)}) {
        EXPECT_FALSE(platform::InstallTranslations(locale, QStringLiteral("mavelo"),
                                                   {QStringLiteral(MAVELO_BUILD_TRANSLATIONS)}))
            << locale.name().toStdString();
        EXPECT_EQ(platform::translated(platform::kMenuContext, "&File"), "&File");
        EXPECT_EQ(platform::translated(platform::kMessagesContext, "ESC is in tact."),
                  "ESC is in tact.");
    }
    platform::RemoveTranslations();
    // Bytes that are no UTF-8 come back as they went in.
    EXPECT_EQ(platform::translated(platform::kMessagesContext, "Cannot find \"\x88\x9f\"."),
              "Cannot find \"\x88\x9f\".");
}

}  // namespace
}  // namespace mavelo::test
