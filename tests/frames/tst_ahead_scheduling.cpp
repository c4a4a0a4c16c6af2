// The class chosen for decodes ahead: the machine's CPU line read, the
// rules (the rest of the machine nearly idle, enough cores, nothing fallen
// behind within the hold), this process's own CPU time not counted as the
// machine's others, and the classes the threads take.

// std
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

// Qt
#include <QtTest>

// Local
#include "ahead_scheduling.h"

namespace {

// Busy seconds of the whole machine now, -1 where unknown.
double machineBusy()
{
    std::ifstream file("/proc/stat");
    std::string line;
    double busy = 0, total = 0;
    if (!std::getline(file, line) || !ahead_scheduling::parseCpuLine(line.c_str(), 100, &busy, &total))
        return -1;
    return busy;
}

} // namespace

class tst_ahead_scheduling : public QObject
{
    Q_OBJECT

private slots:
    void parseCpuLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("busy_seconds");
        QTest::addColumn<double>("total_seconds");
        // user nice system idle iowait irq softirq steal guest guest_nice
        QTest::newRow("machine") << "cpu  100 20 30 400 50 6 7 8 90 9" << true << 1.71 << 6.21;
        QTest::newRow("old kernel, four fields") << "cpu 1 2 3 4" << true << 0.06 << 0.10;
        QTest::newRow("a core's line") << "cpu0 1 2 3 4 5 6 7 8" << false << 0.0 << 0.0;
        QTest::newRow("not a cpu line") << "intr 12345 0 0" << false << 0.0 << 0.0;
        QTest::newRow("too few fields") << "cpu 1 2 3" << false << 0.0 << 0.0;
    }

    void parseCpuLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, ok);
        double busy = -1, total = -1;
        QCOMPARE(ahead_scheduling::parseCpuLine(line.toLatin1().constData(), 100, &busy, &total), ok);
        if (!ok)
            return;
        QFETCH(double, busy_seconds);
        QFETCH(double, total_seconds);
        QVERIFY(qAbs(busy - busy_seconds) < 1e-9);
        QVERIFY(qAbs(total - total_seconds) < 1e-9);
    }

    void rules_data()
    {
        QTest::addColumn<double>("others");
        QTest::addColumn<int>("cores");
        QTest::addColumn<qint64>("behind_at");  // -1: nothing fell behind
        QTest::addColumn<qint64>("now");
        QTest::addColumn<bool>("idle");
        QTest::newRow("quiet machine") << 0.3 << 8 << qint64(-1) << qint64(0) << true;
        QTest::newRow("an X server at work") << 1.4 << 8 << qint64(-1) << qint64(0) << true;
        QTest::newRow("a build running") << 4.0 << 8 << qint64(-1) << qint64(0) << false;
        QTest::newRow("load unknown") << -1.0 << 8 << qint64(-1) << qint64(0) << false;
        QTest::newRow("few cores") << 0.3 << 3 << qint64(-1) << qint64(0) << false;
        QTest::newRow("fell behind") << 0.3 << 8 << qint64(1000) << qint64(1999) << false;
        QTest::newRow("the hold over") << 0.3 << 8 << qint64(1000) << qint64(2000) << true;
    }

    void rules()
    {
        QFETCH(double, others);
        QFETCH(int, cores);
        QFETCH(qint64, behind_at);
        QFETCH(qint64, now);
        QFETCH(bool, idle);
        ahead_class_chooser chooser;
        chooser.others_busy = [others] { return others; };
        if (behind_at >= 0)
            chooser.noteBehind(behind_at);
        QCOMPARE(chooser.idleClass(now, cores), idle);
    }

    // A thread of this process kept busy is not the machine's others.
    void ownTimeNotCounted()
    {
        ahead_class_chooser chooser;
        const double before = machineBusy();
        QVERIFY(before >= 0);
        const auto start = std::chrono::steady_clock::now();
        std::atomic<bool> stop{false};
        std::thread spinner([&] {
            volatile unsigned long n = 0;
            while (!stop.load(std::memory_order_relaxed))
                n = n + 1;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        stop = true;
        spinner.join();
        const double others = chooser.others_busy();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double busy_cores = (machineBusy() - before) / wall;
        QVERIFY(others >= 0);
        QVERIFY2(busy_cores - others >= 0.5,
                 qPrintable(QStringLiteral("machine %1 cores busy, others %2").arg(busy_cores).arg(others)));
    }

    // The idle class is for good: the thread's niceness stays as it was.
    void threadClasses()
    {
        bool idle = false, raised_idle = true;
        int nice = -100;
        std::thread([&] { idle = ahead_scheduling::enterIdleClass() && ahead_scheduling::inIdleClass(); }).join();
        std::thread([&] {
            ahead_scheduling::raiseNice(ahead_scheduling::kAheadNice);
            ahead_scheduling::raiseNice(1);
            nice = ahead_scheduling::currentNice();
            raised_idle = ahead_scheduling::inIdleClass();
        }).join();
        QVERIFY(idle);
        QCOMPARE(nice, ahead_scheduling::kAheadNice);
        QVERIFY(!raised_idle);
        QVERIFY(!ahead_scheduling::inIdleClass());
    }
};

QTEST_GUILESS_MAIN(tst_ahead_scheduling)
#include "tst_ahead_scheduling.moc"
