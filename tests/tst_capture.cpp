#include "history/whitespace.h"
#include "test_support.h"

#include <QtTest>

using support::DrivenController;

class TestCapture : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { support::reset_platform(); }
    void white_space_set();
    void texts_dedup_and_move_to_front();
    void text_framing_data();
    void text_framing();
    void pinned_texts_are_never_in_history();
    void twenty_first_text_drops_oldest();
    void images_dedup_and_cap();
    void image_with_text_records_only_image();
    void null_image_records_nothing();
    void flag_swallows_exactly_one_change();
    void toggle_pin_moves_between_lists();
    void clear_keeps_pins();
    void signature_is_sha256_of_png();
    void signal_drives_capture();
};

void TestCapture::white_space_set()
{
    QList<char16_t> white;
    for (char32_t c = 0; c <= 0xFFFF; ++c)
        if (is_white_space(char16_t(c)))
            white << char16_t(c);
    const QList<char16_t> expected{0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,   0x1F,
                                   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                   0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F,
                                   0x205F, 0x3000};
    QCOMPARE(white, expected);
    QVERIFY(is_blank(QString()));
    QVERIFY(is_blank(QStringLiteral(" \t\u3000\u2028")));
    QVERIFY(!is_blank(QStringLiteral(" \u200B ")));
    QVERIFY(!is_blank(QStringLiteral("\uFEFF")));
    QVERIFY(!is_blank(QString(QChar(0))));
}

void TestCapture::texts_dedup_and_move_to_front()
{
    DrivenController d;
    d.copy_text(QStringLiteral("a"));
    d.copy_text(QStringLiteral("b"));
    d.copy_text(QStringLiteral("c"));
    QCOMPARE(d.controller.history, QStringList({"c", "b", "a"}));
    d.copy_text(QStringLiteral("c"));
    QCOMPARE(d.controller.history, QStringList({"c", "b", "a"}));
    d.copy_text(QStringLiteral("a"));
    QCOMPARE(d.controller.history, QStringList({"a", "c", "b"}));
    d.copy_text(QStringLiteral("a "));
    d.copy_text(QStringLiteral("A"));
    QCOMPARE(d.controller.history, QStringList({"A", "a ", "a", "c", "b"}));
}

void TestCapture::text_framing_data()
{
    QTest::addColumn<QString>("copied");
    QTest::addColumn<QString>("recorded");  // null: nothing recorded
    const QChar nul(0);
    QTest::newRow("NULs only") << QString(3, nul) << QString();
    QTest::newRow("white space only") << QStringLiteral(" \t\r\n\u3000") << QString();
    QTest::newRow("white space framed by NULs") << (QString(nul) + QStringLiteral("  \n") + nul) << QString();
    QTest::newRow("space NUL space is kept") << (QStringLiteral(" ") + nul + QStringLiteral(" "))
                                             << (QStringLiteral(" ") + nul + QStringLiteral(" "));
    QTest::newRow("NULs at both ends go") << (QString(2, nul) + QStringLiteral("ab") + nul)
                                          << QStringLiteral("ab");
    QTest::newRow("inner NUL stays") << (QStringLiteral("a") + nul + QStringLiteral("b"))
                                     << (QStringLiteral("a") + nul + QStringLiteral("b"));
    QTest::newRow("white space is kept around text") << QStringLiteral("  x\n") << QStringLiteral("  x\n");
    QTest::newRow("NUL then space then text") << (QString(nul) + QStringLiteral(" x")) << QStringLiteral(" x");
    QTest::newRow("zero width space is not white") << QStringLiteral("\u200B") << QStringLiteral("\u200B");
    QTest::newRow("BOM is not white") << QStringLiteral("\uFEFF") << QStringLiteral("\uFEFF");
}

void TestCapture::text_framing()
{
    QFETCH(QString, copied);
    QFETCH(QString, recorded);
#ifdef Q_OS_WIN
    if (copied.contains(QChar(0)))
        QSKIP("CF_UNICODETEXT ends at the first NUL; the framing rule is tested natively");
#endif
    DrivenController d;
    d.copy_text(copied);
    QCOMPARE(d.controller.history, recorded.isNull() ? QStringList() : QStringList{recorded});
}

void TestCapture::pinned_texts_are_never_in_history()
{
    DrivenController d;
    d.controller.pinned = QStringList{QStringLiteral("p")};
    d.copy_text(QStringLiteral("x"));
    d.copy_text(QStringLiteral("p"));
    QCOMPARE(d.controller.history, QStringList({"x"}));
    QCOMPARE(d.controller.pinned, QStringList({"p"}));
}

void TestCapture::twenty_first_text_drops_oldest()
{
    DrivenController d;
    d.controller.pinned = QStringList{QStringLiteral("pin1"), QStringLiteral("pin2")};
    for (int i = 1; i <= 20; ++i)
        d.copy_text(QString::number(i));
    QCOMPARE(d.controller.history.size(), 20);
    QCOMPARE(d.controller.history.last(), QStringLiteral("1"));
    d.copy_text(QStringLiteral("21"));
    QCOMPARE(d.controller.history.size(), 20);
    QCOMPARE(d.controller.history.first(), QStringLiteral("21"));
    QCOMPARE(d.controller.history.last(), QStringLiteral("2"));
    QCOMPARE(d.controller.pinned.size(), 2);
}

void TestCapture::images_dedup_and_cap()
{
    DrivenController d;
    auto &c = d.controller;
    const QImage red = support::solid_image(16, 16, qRgb(255, 0, 0));
    const QImage green = support::solid_image(16, 16, qRgb(0, 255, 0));
    d.copy_image(red);
    d.copy_image(green);
    QCOMPARE(c.image_history.size(), 2);
    const QStringList before = c.image_signatures;
    d.copy_image(green);  // equal to the newest: nothing changes
    QCOMPARE(c.image_signatures, before);
    d.copy_image(red);  // equal to an older one: moves to the front
    QCOMPARE(c.image_signatures, QStringList({before[1], before[0]}));
    QCOMPARE(c.image_history.first().pixel(0, 0), qRgb(255, 0, 0));

    for (int i = 0; i < 10; ++i)
        d.copy_image(support::solid_image(8, 8, qRgb(i, 10, 20)));
    QCOMPARE(c.image_history.size(), 10);
    QCOMPARE(c.image_signatures.size(), 10);
    QCOMPARE(c.image_thumbnails.size(), 10);
    QVERIFY(!c.image_signatures.contains(before[0]));  // red was the oldest of 12
    QVERIFY(!c.image_signatures.contains(before[1]));
    QCOMPARE(c.image_history.first().pixel(0, 0), qRgb(9, 10, 20));
    for (qsizetype i = 0; i < c.image_history.size(); ++i)
        QCOMPARE(c.image_signatures[i], Clipvane::image_signature(c.image_history[i]));
    QCOMPARE(c.history, QStringList());
}

void TestCapture::image_with_text_records_only_image()
{
    DrivenController d;
    auto *mime = new QMimeData;
    mime->setImageData(support::solid_image(4, 4, qRgb(1, 2, 3)));
    mime->setText(QStringLiteral("caption"));
    d.copy(mime);
    QCOMPARE(d.controller.image_history.size(), 1);
    QCOMPARE(d.controller.history, QStringList());
}

void TestCapture::null_image_records_nothing()
{
    // An image format whose data decodes to nothing, offered beside a text.
    DrivenController d;
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("application/x-qt-image"), QByteArray("not an image"));
    mime->setText(QStringLiteral("also here"));
    d.copy(mime);
    if (!QGuiApplication::clipboard()->mimeData()->hasImage())
        QSKIP("this platform does not offer undecodable image data");
    QVERIFY(QGuiApplication::clipboard()->image().isNull());
    QCOMPARE(d.controller.image_history.size(), 0);
    QCOMPARE(d.controller.history, QStringList());
}

void TestCapture::flag_swallows_exactly_one_change()
{
    DrivenController d;
    d.controller.ignore_next_clipboard_change = true;
    d.copy_text(QStringLiteral("echo"));
    QCOMPARE(d.controller.history, QStringList());
    QVERIFY(!d.controller.ignore_next_clipboard_change);
    d.copy_text(QStringLiteral("next"));
    QCOMPARE(d.controller.history, QStringList({"next"}));

    // Whatever the next notification brings, an image too, it is the one swallowed.
    d.controller.ignore_next_clipboard_change = true;
    d.copy_image(support::solid_image(2, 2, qRgb(9, 9, 9)));
    QCOMPARE(d.controller.image_history.size(), 0);
    QVERIFY(!d.controller.ignore_next_clipboard_change);
}

void TestCapture::toggle_pin_moves_between_lists()
{
    DrivenController d;
    auto &c = d.controller;
    c.pinned = QStringList{QStringLiteral("old pin")};
    for (int i = 1; i <= 20; ++i)
        d.copy_text(QString::number(i));
    c.toggle_pin(QStringLiteral("5"));
    QCOMPARE(c.pinned, QStringList({"old pin", "5"}));
    QVERIFY(!c.history.contains(QStringLiteral("5")));
    QCOMPARE(c.history.size(), 19);

    d.copy_text(QStringLiteral("21"));
    QCOMPARE(c.history.size(), 20);
    c.toggle_pin(QStringLiteral("old pin"));  // unpinned: newest history entry, oldest dropped
    QCOMPARE(c.pinned, QStringList({"5"}));
    QCOMPARE(c.history.first(), QStringLiteral("old pin"));
    QCOMPARE(c.history.size(), 20);
    QCOMPARE(c.history.last(), QStringLiteral("2"));

    c.toggle_pin(QStringLiteral("5"));
    QCOMPARE(c.pinned, QStringList());
    QCOMPARE(c.history.first(), QStringLiteral("5"));
    QCOMPARE(c.history.size(), 20);
}

void TestCapture::clear_keeps_pins()
{
    DrivenController d;
    d.controller.pinned = QStringList{QStringLiteral("keep")};
    d.copy_text(QStringLiteral("t"));
    d.copy_image(support::solid_image(3, 3, qRgb(3, 3, 3)));
    d.controller.clear_history();
    QCOMPARE(d.controller.history, QStringList());
    QCOMPARE(d.controller.image_history.size(), 0);
    QCOMPARE(d.controller.image_signatures.size(), 0);
    QCOMPARE(d.controller.image_thumbnails.size(), 0);
    QCOMPARE(d.controller.pinned, QStringList({"keep"}));
}

void TestCapture::signature_is_sha256_of_png()
{
    const QImage image = support::solid_image(5, 3, qRgba(10, 20, 30, 128));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&buffer, "PNG"));
    const QString signature = Clipvane::image_signature(image);
    QCOMPARE(signature, QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(signature.size(), 64);
    QCOMPARE(signature, signature.toLower());
    // The signature follows the pixels, not the object.
    QCOMPARE(Clipvane::image_signature(image.copy()), signature);
    QVERIFY(Clipvane::image_signature(support::solid_image(5, 3, qRgba(10, 20, 31, 128))) != signature);
}

// The connected signal, with the clipboard set the ordinary way.
void TestCapture::signal_drives_capture()
{
    Clipvane controller;
    QGuiApplication::clipboard()->setText(QStringLiteral("through the signal"));
    QTRY_COMPARE(controller.history.value(0), QStringLiteral("through the signal"));
}

QTEST_MAIN(TestCapture)
#include "tst_capture.moc"
