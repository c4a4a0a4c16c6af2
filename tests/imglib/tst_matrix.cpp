// Plane sizing: Alloc, Free, Fill, bounds and where Expand keeps old samples.

// Qt
#include <QtTest>

// Local
#include "mokq_matrix.h"

class tst_matrix : public QObject
{
    Q_OBJECT

private slots:
    void expandKeepsTopLeft_data();
    void expandKeepsTopLeft();
    void allocFreeAndBounds();
};

void tst_matrix::expandKeepsTopLeft_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("new_rows");
    QTest::addColumn<int>("new_columns");
    QTest::addColumn<int>("want_rows");
    QTest::addColumn<int>("want_columns");
    // 640 x 480 next to 800 x 400: both become 800 x 480.
    QTest::newRow("wider partner") << 480 << 640 << 480 << 800 << 480 << 800;
    QTest::newRow("taller partner") << 400 << 800 << 480 << 800 << 480 << 800;
    QTest::newRow("both grow") << 3 << 2 << 5 << 7 << 5 << 7;
    QTest::newRow("never shrinks") << 6 << 6 << 2 << 9 << 6 << 9;
    QTest::newRow("same size") << 4 << 4 << 4 << 4 << 4 << 4;
}

void tst_matrix::expandKeepsTopLeft()
{
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(int, new_rows);
    QFETCH(int, new_columns);
    QFETCH(int, want_rows);
    QFETCH(int, want_columns);

    mokq_ImageMatrix m;
    QVERIFY(m.Alloc(rows, columns));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            m.Put(r, c, (unsigned short)(r * 1000 + c));
    QVERIFY(m.Expand(new_rows, new_columns, 0x7fff, false));
    QCOMPARE(m.rows, want_rows);
    QCOMPARE(m.columns, want_columns);

    // Row 0 is the bottom line: the old image sits in the highest rows.
    const int shift = want_rows - rows;
    for (int r = 0; r < want_rows; ++r)
        for (int c = 0; c < want_columns; ++c) {
            const bool old = r >= shift && c < columns;
            const unsigned short want = old ? (unsigned short)((r - shift) * 1000 + c) : 0x7fff;
            if (m.Get(r, c) != want)
                QFAIL(qPrintable(QString("sample (%1, %2) is %3, expected %4").arg(r).arg(c).arg(m.Get(r, c)).arg(want)));
        }
}

void tst_matrix::allocFreeAndBounds()
{
    mokq_ImageMatrix m;
    QVERIFY(!m.Alloc(0, 5));
    QVERIFY(m.IsEmpty());
    QVERIFY(m.Alloc(2, 3));
    m.Fill(7);
    QCOMPARE(m.Get(1, 2), (unsigned short)7);
    // IsInside takes the column first, Get the row first.
    QVERIFY(m.IsInside(2, 1));
    QVERIFY(!m.IsInside(1, 2));
    QVERIFY(!m.IsInside(-1, 0));
    QVERIFY(!m.IsInside(3, 0));
    // Re-allocating smaller keeps the storage, larger replaces it.
    QVERIFY(m.Alloc(1, 2));
    QCOMPARE(m.Count(), (size_t)2);
    QVERIFY(m.Alloc(30, 40));
    QCOMPARE(m.Count(), (size_t)1200);
    m.Free();
    QVERIFY(m.IsEmpty());
    QCOMPARE(m.rows, 0);
    QCOMPARE(m.columns, 0);
    QVERIFY(!m.IsInside(0, 0));
    // Expanding an empty plane gives a plane of fill.
    QVERIFY(m.Expand(2, 2, 0x7fff, false));
    QCOMPARE(m.Get(0, 0), (unsigned short)0x7fff);
    QCOMPARE(m.Get(1, 1), (unsigned short)0x7fff);
}

QTEST_APPLESS_MAIN(tst_matrix)
#include "tst_matrix.moc"
