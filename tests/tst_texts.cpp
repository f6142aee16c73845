#include "app/texts.h"
#include "win/win32.h"

#include <QtTest>

#include <clocale>
#include <cstdlib>

#include <optional>
#include <stdexcept>
#include <string>

#ifndef Q_OS_WIN
#include "win/standin/standin.h"
#endif

using TextKey = QString Texts::*;
Q_DECLARE_METATYPE(TextKey)
// A key added to Texts needs its row in tables_data.
static_assert(sizeof(Texts) == 13 * sizeof(QString));

class TestTexts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decision_data();
    void decision();
    void failure_reading_gives_english_without_lang_data();
    void failure_reading_gives_english_without_lang();
#ifndef Q_OS_WIN
    void detect_through_the_seam_data();
    void detect_through_the_seam();
#endif
    void tables_data();
    void tables();
    void choosing_sets_the_run_texts();
    void detect_on_this_machine();
};

// locale: the C runtime's name, "<none>" for a locale that could not be applied,
// "<throw>" for a failure. system: the system's name of the user locale, read
// only when the locale was not applied; "<none>" when it cannot be read,
// "<throw>" for a failure. lang: a value, or "<unset>".
void TestTexts::decision_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("japanese");

    QTest::newRow("Windows Japanese") << "Japanese_Japan.932" << "en-US" << "<unset>" << true;
    QTest::newRow("Windows Japanese, any case") << "JAPANESE_japan.932" << "en-US" << "en_US.UTF-8" << true;
    QTest::newRow("POSIX ja_JP") << "ja_JP.UTF-8" << "<none>" << "<unset>" << true;
    QTest::newRow("Windows English ignores LANG") << "English_United States.1252" << "ja-JP" << "ja_JP.UTF-8"
                                                  << false;
    QTest::newRow("en_US ignores LANG") << "en_US.UTF-8" << "ja-JP" << "ja_JP.UTF-8" << false;
    QTest::newRow("German ignores LANG") << "German_Germany.1252" << "ja-JP" << "ja" << false;
    QTest::newRow("C locale ignores LANG") << "C" << "ja-JP" << "ja_JP.UTF-8" << false;
    QTest::newRow("no name, LANG Japanese") << "<none>" << "<none>" << "ja_JP.UTF-8" << true;
    QTest::newRow("no name, LANG any case") << "<none>" << "<none>" << "JA_jp" << true;
    QTest::newRow("no name, LANG English") << "<none>" << "<none>" << "en_GB.UTF-8" << false;
    QTest::newRow("no name, LANG unset") << "<none>" << "<none>" << "<unset>" << false;
    QTest::newRow("no name, LANG empty") << "<none>" << "<none>" << "" << false;
    // Applied, yet empty: the system is not asked, LANG is.
    QTest::newRow("empty name, LANG Japanese") << "" << "en-US" << "ja_JP" << true;
    QTest::newRow("only a code page, LANG Japanese") << ".932" << "en-US" << "ja" << true;
    QTest::newRow("just j") << "j" << "<none>" << "<unset>" << false;
    QTest::newRow("jav is not Japanese but starts with ja") << "jav_ID" << "<none>" << "<unset>" << true;
    QTest::newRow("failure") << "<throw>" << "ja-JP" << "ja_JP.UTF-8" << false;

    // The C runtime could not apply the user locale (Windows' UTF-8 option): the
    // system's name of it decides by the same rules, LANG only without one.
    QTest::newRow("not applied, system Japanese") << "<none>" << "ja-JP" << "<unset>" << true;
    QTest::newRow("not applied, system Japanese, any case") << "<none>" << "JA-jp" << "<unset>" << true;
    QTest::newRow("not applied, system neutral Japanese") << "<none>" << "ja" << "<unset>" << true;
    QTest::newRow("not applied, system Japanese beats LANG") << "<none>" << "ja-JP" << "en_US.UTF-8" << true;
    QTest::newRow("not applied, system English ignores LANG") << "<none>" << "en-US" << "ja_JP.UTF-8" << false;
    QTest::newRow("not applied, system German ignores LANG") << "<none>" << "de-DE" << "ja" << false;
    QTest::newRow("not applied, system with a sort order") << "<none>" << "ja-JP_radstr" << "<unset>" << true;
    QTest::newRow("not applied, system just j") << "<none>" << "j" << "ja" << false;
    QTest::newRow("not applied, system empty, LANG Japanese") << "<none>" << "" << "ja_JP" << true;
    QTest::newRow("not applied, system empty, LANG unset") << "<none>" << "" << "<unset>" << false;
    QTest::newRow("not applied, system failure") << "<none>" << "<throw>" << "ja_JP.UTF-8" << false;
}

void TestTexts::decision()
{
    QFETCH(QString, locale);
    QFETCH(QString, system);
    QFETCH(QString, lang);
    QFETCH(bool, japanese);
    const std::string locale_utf8 = locale.toStdString();
    const std::string system_utf8 = system.toStdString();
    const std::string lang_utf8 = lang.toStdString();
    bool system_read = false;
    const bool got = detect_japanese_from(
        [&]() -> const char * {
            if (locale == QLatin1String("<throw>"))
                throw std::runtime_error("locale");
            return locale == QLatin1String("<none>") ? nullptr : locale_utf8.c_str();
        },
        [&]() -> const char * {
            system_read = true;
            if (system == QLatin1String("<throw>"))
                throw std::runtime_error("system");
            return system == QLatin1String("<none>") ? nullptr : system_utf8.c_str();
        },
        [&]() -> const char * { return lang == QLatin1String("<unset>") ? nullptr : lang_utf8.c_str(); });
    QCOMPARE(got, japanese);
    QCOMPARE(system_read, locale == QLatin1String("<none>"));
}

// A reading that fails gives English, and nothing after it is asked.
void TestTexts::failure_reading_gives_english_without_lang_data()
{
    QTest::addColumn<bool>("locale_fails");
    QTest::newRow("applying the locale") << true;
    QTest::newRow("the system's name") << false;
}

void TestTexts::failure_reading_gives_english_without_lang()
{
    QFETCH(bool, locale_fails);
    bool lang_read = false;
    const bool got = detect_japanese_from(
        [&]() -> const char * {
            if (locale_fails)
                throw std::bad_alloc();
            return nullptr;
        },
        []() -> const char * { throw std::bad_alloc(); },
        [&]() -> const char * {
            lang_read = true;
            return "ja_JP";
        });
    QVERIFY(!got);
    QVERIFY(!lang_read);
}

#ifndef Q_OS_WIN

// detect_japanese itself, with the C runtime's answer steered by LC_ALL and the
// system's by the stand-in: a locale that cannot be applied (here one that
// does not exist) leaves the choice to the system's name.
void TestTexts::detect_through_the_seam_data()
{
    QTest::addColumn<QByteArray>("lc_all");
    QTest::addColumn<QString>("system");  // the stand-in's answer; empty: it fails
    QTest::addColumn<QByteArray>("lang");  // empty: unset
    QTest::addColumn<bool>("japanese");
    QTest::addColumn<bool>("system_asked");
    const QByteArray missing = "xx_XX.clipvane-missing";
    QTest::newRow("not applied, system Japanese") << missing << "ja-JP" << QByteArray() << true << true;
    QTest::newRow("not applied, system English, LANG Japanese") << missing << "en-US" << QByteArray("ja_JP.UTF-8")
                                                                << false << true;
    QTest::newRow("not applied, system fails, LANG Japanese") << missing << "" << QByteArray("ja_JP.UTF-8") << true
                                                              << true;
    QTest::newRow("not applied, system fails, LANG unset") << missing << "" << QByteArray() << false << true;
    QTest::newRow("applied C, system Japanese not asked") << QByteArray("C") << "ja-JP" << QByteArray("ja_JP")
                                                          << false << false;
}

void TestTexts::detect_through_the_seam()
{
    QFETCH(QByteArray, lc_all);
    QFETCH(QString, system);
    QFETCH(QByteArray, lang);
    QFETCH(bool, japanese);
    QFETCH(bool, system_asked);
    const std::string ctype_before = std::setlocale(LC_CTYPE, nullptr);
    const std::optional<QByteArray> lc_all_before =
        qEnvironmentVariableIsSet("LC_ALL") ? std::optional(qgetenv("LC_ALL")) : std::nullopt;
    const std::optional<QByteArray> lang_before =
        qEnvironmentVariableIsSet("LANG") ? std::optional(qgetenv("LANG")) : std::nullopt;
    auto restore = qScopeGuard([&] {
        lc_all_before ? qputenv("LC_ALL", *lc_all_before) : qunsetenv("LC_ALL");
        lang_before ? qputenv("LANG", *lang_before) : qunsetenv("LANG");
        std::setlocale(LC_CTYPE, ctype_before.c_str());
    });

    standin::reset();
    standin::state().user_locale_name = system;
    qputenv("LC_ALL", lc_all);
    lang.isEmpty() ? qunsetenv("LANG") : qputenv("LANG", lang);
    QCOMPARE(detect_japanese(), japanese);
    QCOMPARE(standin::called(standin::Fn::GetUserDefaultLocaleName), system_asked);
}

#endif

// Each key with its English and Japanese text. The title and "Pin" read the
// same in both; the Japanese autostart entries use the full-width colon U+FF1A.
void TestTexts::tables_data()
{
    QTest::addColumn<TextKey>("key");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("japanese");
    auto row = [](const char *name, TextKey key, const char16_t *english, const char16_t *japanese) {
        QTest::newRow(name) << key << QString::fromUtf16(english) << QString::fromUtf16(japanese);
    };
    row("title", &Texts::title, u"KOVA Clipvane", u"KOVA Clipvane");
    row("empty", &Texts::empty, u"Clipboard history is empty", u"コピー履歴はありません");
    row("clear", &Texts::clear, u"Clear clipboard history", u"通常履歴をすべて削除");
    row("quit", &Texts::quit, u"Quit", u"終了");
    row("show", &Texts::show, u"Show clipboard history", u"履歴を表示");
    row("running", &Texts::running, u"KOVA Clipvane is running", u"KOVA Clipvane が起動しました");
    row("hint", &Texts::hint, u"Press Ctrl + Shift + V to show history", u"Ctrl + Shift + V で履歴を表示");
    row("pinned", &Texts::pinned, u"Pinned", u"ピン留め");
    row("history", &Texts::history, u"History", u"履歴");
    row("pin", &Texts::pin, u"Pin", u"ピン留め");
    row("unpin", &Texts::unpin, u"Unpin", u"ピンを外す");
    row("autostart_on", &Texts::autostart_on, u"Start with Windows: ON", u"Windows起動時に自動起動\uFF1AON");
    row("autostart_off", &Texts::autostart_off, u"Start with Windows: OFF", u"Windows起動時に自動起動\uFF1AOFF");
}

void TestTexts::tables()
{
    QFETCH(TextKey, key);
    QFETCH(QString, english);
    QFETCH(QString, japanese);
    QCOMPARE(texts_for(false).*key, english);
    QCOMPARE(texts_for(true).*key, japanese);
    // No text may carry a menu or button mnemonic.
    QVERIFY(!english.contains(QLatin1Char('&')));
    QVERIFY(!japanese.contains(QLatin1Char('&')));
}

void TestTexts::choosing_sets_the_run_texts()
{
    choose_language(true);
    QVERIFY(IS_JA);
    QCOMPARE(TEXT.quit, texts_for(true).quit);
    choose_language(false);
    QVERIFY(!IS_JA);
    QCOMPARE(TEXT.quit, texts_for(false).quit);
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
#ifdef Q_OS_WIN
    // Wine's C runtime always applies the user locale, so its failure is only
    // pretended here: the system's real name of the same locale then decides,
    // and LANG (Japanese in both runs) is not asked.
    const QString system = win32::user_locale_name();
    QVERIFY2(system.contains(QLatin1Char('-')), qPrintable(system));
    const std::string system_utf8 = system.toStdString();
    QCOMPARE(detect_japanese_from([]() -> const char * { return nullptr; }, [&] { return system_utf8.c_str(); },
                                  [] { return std::getenv("LANG"); }),
             expected == "1");
#endif
}

QTEST_GUILESS_MAIN(TestTexts)
#include "tst_texts.moc"
