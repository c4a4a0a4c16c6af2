// The playback clock on a fake clock: frames asked for when their time
// comes, skips counted, the rate reached, both directions, loop and stop
// at the ends, and the rate limits.

// Qt
#include <QSignalSpy>
#include <QtTest>

// Local
#include "frame_player.h"

class tst_frame_player : public QObject
{
    Q_OBJECT

private:
    qint64 clock = 1000;
    frame_player player;
    QList<int> asked;

private slots:
    void init()
    {
        player.stop();
        clock = 1000;
        asked.clear();
        player.setClock([this] { return clock; }, false);
        disconnect(&player, &frame_player::wantFrame, nullptr, nullptr);
        connect(&player, &frame_player::wantFrame, this, [this](int index) { asked << index; });
    }

    // At 25 per second frame k is asked for at 40 k ms and not before;
    // all shown in time: nothing skipped, the rate reached is the rate.
    void framesAtTheirTimes()
    {
        player.start(2, 100, +1, 25, false);
        QCOMPARE(asked, QList<int>{2});
        player.frameShown(2);
        for (int k = 1; k <= 30; ++k) {
            clock = 1000 + 40 * k - 1;
            player.tick();
            QCOMPARE(asked.size(), k);        // not yet
            clock += 1;
            player.tick();
            QCOMPARE(asked.last(), 2 + k);    // now
            player.tick();
            QCOMPARE(asked.size(), k + 1);    // once
            player.frameShown(2 + k);
        }
        QCOMPARE(player.skipped(), 0);
        QCOMPARE(player.shown(), 31);
        QCOMPARE(player.reachedRate(), 25.0);
    }

    // Frames not shown when the next one is due, and frames whose time
    // passed between two looks at the clock, are skipped.
    void skipsCounted()
    {
        player.start(0, 100, +1, 10, false);
        player.frameShown(0);
        clock += 100;
        player.tick();                    // frame 1 asked, never shown
        clock += 100;
        player.tick();                    // frame 2: 1 skipped
        QCOMPARE(player.skipped(), 1);
        player.frameShown(2);
        clock += 450;                     // frames 3..5 passed unseen
        player.tick();
        QCOMPARE(asked.last(), 6);
        QCOMPARE(player.skipped(), 4);
        player.frameShown(5);             // late frames count for nothing
        QCOMPARE(player.shown(), 2);
    }

    void ends_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<QList<int>>("frames");   // asked for, 100 ms apart
        QTest::addColumn<bool>("playing");        // after them
        QTest::newRow("forward, stop") << 2 << +1 << false << QList<int>{2, 3, 4, 4} << false;
        QTest::newRow("forward, loop") << 3 << +1 << true << QList<int>{3, 4, 0, 1, 2, 3} << true;
        QTest::newRow("backward, stop") << 1 << -1 << false << QList<int>{1, 0, 0} << false;
        QTest::newRow("backward, loop") << 1 << -1 << true << QList<int>{1, 0, 4, 3} << true;
    }

    // At an end playback wraps round or stops on the end frame.
    void ends()
    {
        QFETCH(int, first);
        QFETCH(int, direction);
        QFETCH(bool, loop);
        QFETCH(QList<int>, frames);
        QFETCH(bool, playing);
        QSignalSpy stopped(&player, &frame_player::stopped);
        player.start(first, 5, direction, 10, loop);
        for (int i = 1; i < frames.size(); ++i) {
            player.frameShown(asked.last());
            clock += 100;
            player.tick();
        }
        QList<int> distinct;
        for (int f : asked)
            if (distinct.isEmpty() || distinct.last() != f)
                distinct << f;
        QList<int> want;
        for (int f : frames)
            if (want.isEmpty() || want.last() != f)
                want << f;
        QCOMPARE(distinct, want);
        QCOMPARE(player.playing(), playing);
        QCOMPARE(stopped.count(), playing ? 0 : 1);
        QCOMPARE(player.skipped(), 0);
    }

    // Rates are held to 1..120 frames per second; stop() ends at once.
    void limits()
    {
        player.start(0, 1000, +1, 500, false);
        QCOMPARE(player.rate(), 120.0);
        player.start(0, 1000, +1, 0.2, false);
        QCOMPARE(player.rate(), 1.0);
        QSignalSpy stopped(&player, &frame_player::stopped);
        player.stop();
        QVERIFY(!player.playing());
        QCOMPARE(stopped.count(), 1);
        clock += 5000;
        const int before = asked.size();
        player.tick();
        QCOMPARE(asked.size(), before);
        // Nothing to play: a sequence of none, a first frame outside it.
        player.start(0, 0, +1, 24, false);
        QVERIFY(!player.playing());
        player.start(5, 5, +1, 24, false);
        QVERIFY(!player.playing());
    }
};

QTEST_GUILESS_MAIN(tst_frame_player)
#include "tst_frame_player.moc"
