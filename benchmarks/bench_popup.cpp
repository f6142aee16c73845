// Showing the popup and painting it for the first time with a full history:
// 10 images, 20 texts, 30 pins. The rows come in twins that differ only in the
// size of their content; each large case should cost about what its small twin does.
#include "app/clipvane.h"
#include "app/texts.h"
#include "popup/clipboard_popup.h"
#include "win/standin/standin.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QtTest>

#include <memory>

class BenchPopup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { choose_language(false); }
    void show_and_first_paint_data();
    void show_and_first_paint();
    void cleanupTestCase() { fixture.reset(); }

private:
    // QtTest runs a benchmark function again and again while it settles on the
    // iteration count: the history of a row is made once, not on every run.
    Clipvane &history_for(const QString &row, QSize image_size, qsizetype text_length);
    QString fixture_row;
    std::unique_ptr<Clipvane> fixture;
};

Clipvane &BenchPopup::history_for(const QString &row, QSize image_size, qsizetype text_length)
{
    if (fixture && fixture_row == row)
        return *fixture;
    fixture.reset();
    standin::reset();
    fixture = std::make_unique<Clipvane>();
    fixture_row = row;
    Clipvane &c = *fixture;
    QObject::disconnect(QGuiApplication::clipboard(), nullptr, &c, nullptr);

    // Added the way capture adds them, so thumbnails are made here and not measured.
    for (int i = 0; i < MAX_IMAGE_HISTORY; ++i) {
        QImage image(image_size, QImage::Format_ARGB32);
        image.fill(qRgb(25 * i, 100, 255 - 25 * i));
        c.add_image_to_history(image);
    }
    for (int i = 0; i < 30; ++i)
        c.pinned << QStringLiteral("pinned text %1 with a few words").arg(i);
    for (int i = 0; i < MAX_HISTORY; ++i) {
        QString text(text_length, QLatin1Char('x'));
        const QString head = QStringLiteral("history text %1 ").arg(i);
        text.replace(0, head.size(), head);
        c.history << text;
    }
    return c;
}

void BenchPopup::show_and_first_paint_data()
{
    QTest::addColumn<QSize>("image_size");
    QTest::addColumn<qsizetype>("text_length");
    // Past 72 characters, so that the short twin's rows show the same cut label.
    const qsizetype short_text = 100;
    const qsizetype ten_mb = 10 * 1024 * 1024;
    QTest::newRow("images 3840x2160") << QSize(3840, 2160) << short_text;
    QTest::newRow("images 16x16") << QSize(16, 16) << short_text;
    QTest::newRow("texts 10 MB") << QSize(16, 16) << ten_mb;
    QTest::newRow("texts short") << QSize(16, 16) << short_text;
}

void BenchPopup::show_and_first_paint()
{
    QFETCH(QSize, image_size);
    QFETCH(qsizetype, text_length);
    Clipvane &c = history_for(QString::fromLatin1(QTest::currentDataTag()), image_size, text_length);
    QCOMPARE(c.image_history.size(), MAX_IMAGE_HISTORY);
    QCOMPARE(c.history.size(), MAX_HISTORY);
    QCursor::setPos(300, 200);

    QBENCHMARK {
        c.popup->show_near_cursor();
        const QPixmap frame = c.popup->grab();
        Q_UNUSED(frame);
        c.popup->hide();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCOMPARE(c.popup->visible_items.size(), 50);
}

QTEST_MAIN(BenchPopup)
#include "bench_popup.moc"
