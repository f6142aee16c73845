#include "app/texts.h"

#include <QtTest>

#include <optional>
#include <stdexcept>
#include <string>

class TestTexts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decision_data();
    void decision();
    void failure_reading_locale_gives_english_without_lang();
    void tables();
    void detect_on_this_machine();
};

// locale: a name, "<none>" for a locale that could not be applied, "<throw>" for a failure.
// lang: a value, or "<unset>".
void TestTexts::decision_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("japanese");

    QTest::newRow("Windows Japanese") << "Japanese_Japan.932" << "<unset>" << true;
    QTest::newRow("Windows Japanese, any case") << "JAPANESE_japan.932" << "en_US.UTF-8" << true;
    QTest::newRow("POSIX ja_JP") << "ja_JP.UTF-8" << "<unset>" << true;
    QTest::newRow("Windows English ignores LANG") << "English_United States.1252" << "ja_JP.UTF-8" << false;
    QTest::newRow("en_US ignores LANG") << "en_US.UTF-8" << "ja_JP.UTF-8" << false;
    QTest::newRow("German ignores LANG") << "German_Germany.1252" << "ja" << false;
    QTest::newRow("C locale ignores LANG") << "C" << "ja_JP.UTF-8" << false;
    QTest::newRow("no name, LANG Japanese") << "<none>" << "ja_JP.UTF-8" << true;
    QTest::newRow("no name, LANG any case") << "<none>" << "JA_jp" << true;
    QTest::newRow("no name, LANG English") << "<none>" << "en_GB.UTF-8" << false;
    QTest::newRow("no name, LANG unset") << "<none>" << "<unset>" << false;
    QTest::newRow("no name, LANG empty") << "<none>" << "" << false;
    QTest::newRow("empty name, LANG Japanese") << "" << "ja_JP" << true;
    QTest::newRow("only a code page, LANG Japanese") << ".932" << "ja" << true;
    QTest::newRow("just j") << "j" << "<unset>" << false;
    QTest::newRow("jav is not Japanese but starts with ja") << "jav_ID" << "<unset>" << true;
    QTest::newRow("failure") << "<throw>" << "ja_JP.UTF-8" << false;
}

void TestTexts::decision()
{
    QFETCH(QString, locale);
    QFETCH(QString, lang);
    QFETCH(bool, japanese);
    const std::string locale_utf8 = locale.toStdString();
    const std::string lang_utf8 = lang.toStdString();
    const bool got = detect_japanese_from(
        [&]() -> const char * {
            if (locale == QLatin1String("<throw>"))
                throw std::runtime_error("locale");
            return locale == QLatin1String("<none>") ? nullptr : locale_utf8.c_str();
        },
        [&]() -> const char * { return lang == QLatin1String("<unset>") ? nullptr : lang_utf8.c_str(); });
    QCOMPARE(got, japanese);
}

void TestTexts::failure_reading_locale_gives_english_without_lang()
{
    bool lang_read = false;
    const bool got = detect_japanese_from([]() -> const char * { throw std::bad_alloc(); },
                                          [&]() -> const char * {
                                              lang_read = true;
                                              return "ja_JP";
                                          });
    QVERIFY(!got);
    QVERIFY(!lang_read);
}

void TestTexts::tables()
{
    const Texts &en = texts_for(false);
    const Texts &ja = texts_for(true);
    QCOMPARE(en.title, QStringLiteral("KOVA Clipvane"));
    QCOMPARE(ja.title, en.title);
    QCOMPARE(en.empty, QStringLiteral("Clipboard history is empty"));
    QCOMPARE(ja.empty, QStringLiteral("コピー履歴はありません"));
    QCOMPARE(en.clear, QStringLiteral("Clear clipboard history"));
    QCOMPARE(ja.clear, QStringLiteral("通常履歴をすべて削除"));
    QCOMPARE(en.quit, QStringLiteral("Quit"));
    QCOMPARE(ja.quit, QStringLiteral("終了"));
    QCOMPARE(en.show, QStringLiteral("Show clipboard history"));
    QCOMPARE(ja.show, QStringLiteral("履歴を表示"));
    QCOMPARE(en.running, QStringLiteral("KOVA Clipvane is running"));
    QCOMPARE(ja.running, QStringLiteral("KOVA Clipvane が起動しました"));
    QCOMPARE(en.hint, QStringLiteral("Press Ctrl + Shift + V to show history"));
    QCOMPARE(ja.hint, QStringLiteral("Ctrl + Shift + V で履歴を表示"));
    QCOMPARE(en.pinned, QStringLiteral("Pinned"));
    QCOMPARE(ja.pinned, QStringLiteral("ピン留め"));
    QCOMPARE(en.history, QStringLiteral("History"));
    QCOMPARE(ja.history, QStringLiteral("履歴"));
    QCOMPARE(en.pin, QStringLiteral("Pin"));
    QCOMPARE(ja.pin, ja.pinned);
    QCOMPARE(en.unpin, QStringLiteral("Unpin"));
    QCOMPARE(ja.unpin, QStringLiteral("ピンを外す"));
    QCOMPARE(en.autostart_on, QStringLiteral("Start with Windows: ON"));
    QCOMPARE(en.autostart_off, QStringLiteral("Start with Windows: OFF"));
    // Full-width colon U+FF1A in Japanese.
    QCOMPARE(ja.autostart_on, QStringLiteral("Windows起動時に自動起動\uFF1AON"));
    QCOMPARE(ja.autostart_off, QStringLiteral("Windows起動時に自動起動\uFF1AOFF"));
    for (const Texts *t : {&en, &ja})
        for (const QString &s : {t->title, t->empty, t->clear, t->quit, t->show, t->running, t->hint,
                                 t->pinned, t->history, t->pin, t->unpin, t->autostart_on, t->autostart_off})
            QVERIFY2(!s.contains(QLatin1Char('&')), qPrintable(s));

    choose_language(true);
    QVERIFY(IS_JA);
    QCOMPARE(TEXT.quit, ja.quit);
    choose_language(false);
    QVERIFY(!IS_JA);
    QCOMPARE(TEXT.quit, en.quit);
}

// The real reading of this process's locale. The test runner says what to
// expect: under Wine it is run once with a Japanese and once with an English
// user locale.
void TestTexts::detect_on_this_machine()
{
    const QByteArray expected = qgetenv("CLIPVANE_EXPECT_JAPANESE");
    if (expected.isEmpty())
        QSKIP("CLIPVANE_EXPECT_JAPANESE not set");
    QCOMPARE(detect_japanese(), expected == "1");
}

QTEST_GUILESS_MAIN(TestTexts)
#include "tst_texts.moc"
