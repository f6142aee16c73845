#include "history/pins_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Loading and saving a pins file far larger than anyone keeps: 10,000 pins of
// 1 KB, mostly ASCII with line breaks, quotes, tabs and some Japanese.
class BenchPins : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void load();
    void save();
    void save_one_pin();
    void look();
    void parse();
    void encode();

private:
    QTemporaryDir tmp;
    QStringList pins;
    QByteArray bytes;
};

void BenchPins::initTestCase()
{
    QVERIFY(tmp.isValid());
    PINS_FILE = QDir(tmp.path()).filePath(QStringLiteral("pins.json"));
    const QString filler = QStringLiteral("The quick \"brown\" fox\tjumps over the lazy dog.\r\n"
                                          "Pack my box with five dozen liquor jugs. 日本語 ");
    for (int i = 0; i < 10000; ++i) {
        QString pin = QString::number(i) + QLatin1Char(' ');
        while (pin.size() < 1024)
            pin += filler;
        pin.truncate(1024);
        pins << pin;
    }
    save_pins(pins);
    QFile file(PINS_FILE);
    QVERIFY(file.open(QIODevice::ReadOnly));
    bytes = file.readAll();
    qInfo("pins file: %lld bytes", static_cast<long long>(bytes.size()));
    QCOMPARE(parse_pins(bytes).value_or(QStringList()), pins);
}

void BenchPins::load()
{
    QStringList loaded;
    QBENCHMARK {
        loaded = load_pins();
    }
    QCOMPARE(loaded.size(), pins.size());
}

void BenchPins::save()
{
    QBENCHMARK {
        save_pins(pins);
    }
    QFile file(PINS_FILE);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.size(), bytes.size());
}

// The common save: a file of one pin, unchanged since this run wrote it.
void BenchPins::save_one_pin()
{
    const QString big = PINS_FILE;
    PINS_FILE = QDir(tmp.path()).filePath(QStringLiteral("one.json"));
    const QStringList one{QStringLiteral("one pin")};
    save_pins(one);
    QCOMPARE(load_pins(), one);
    QBENCHMARK {
        save_pins(one);
    }
    PINS_FILE = big;
}

// What each opening of the popup does while the file is as this run left it.
void BenchPins::look()
{
    QCOMPARE(load_pins().size(), pins.size());
    std::optional<QStringList> changed;
    QBENCHMARK {
        changed = reread_pins();
    }
    QVERIFY(!changed);
}

void BenchPins::parse()
{
    std::optional<QStringList> parsed;
    QBENCHMARK {
        parsed = parse_pins(bytes);
    }
    QVERIFY(parsed);
}

void BenchPins::encode()
{
    std::optional<QByteArray> encoded;
    QBENCHMARK {
        encoded = encode_pins(pins);
    }
    QCOMPARE(encoded.value_or(QByteArray()), bytes);
}

QTEST_GUILESS_MAIN(BenchPins)
#include "bench_pins.moc"
