#include <QtTest>
class B : public QObject { Q_OBJECT };
QTEST_MAIN(B)
#include "bench_capture.moc"
