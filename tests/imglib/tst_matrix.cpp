// Plane sizing: Alloc, Free, Fill, bounds and where Expand keeps old samples;
// storage shared between holders.

// std
#include <memory>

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
    void sharedStorage_data();
    void sharedStorage();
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

namespace {

void fillPattern(mokq_ImageMatrix& m, int seed)
{
    for (size_t i = 0; i < m.Count(); ++i)
        m.data[i] = (unsigned short)(i * 7 + seed);
}

bool holdsPattern(const mokq_ImageMatrix& m, int seed)
{
    for (size_t i = 0; i < m.Count(); ++i)
        if (m.data[i] != (unsigned short)(i * 7 + seed))
            return false;
    return true;
}

} // namespace

void tst_matrix::sharedStorage_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    // Small planes come from malloc, large ones (4 MiB and more) from the
    // block pool; each frees its own way once the last holder lets go.
    QTest::newRow("small") << 6 << 8;
    QTest::newRow("large") << 1080 << 1920;
}

// Holders of shared samples see the same samples; a writer's Alloc or
// Expand gives it storage of its own without touching the others'; the
// samples outlive the holder that made them.
void tst_matrix::sharedStorage()
{
    QFETCH(int, rows);
    QFETCH(int, columns);
    auto original = std::make_unique<mokq_ImageMatrix>();
    QVERIFY(original->Alloc(rows, columns));
    fillPattern(*original, 1);

    // From storage of its own: a copy.
    mokq_ImageMatrix copy;
    QVERIFY(copy.Share(*original));
    QVERIFY(!copy.IsShared());
    QVERIFY(copy.data != original->data);
    QVERIFY(holdsPattern(copy, 1));

    original->MakeShared();
    QVERIFY(original->IsShared());
    mokq_ImageMatrix first, second;
    QVERIFY(first.Share(*original));
    QVERIFY(second.Share(first));
    QCOMPARE(first.data, original->data);
    QCOMPARE(second.data, original->data);
    QCOMPARE(second.rows, rows);
    QCOMPARE(second.columns, columns);

    // The maker lets go and a new plane of the same size is filled.
    original.reset();
    mokq_ImageMatrix churn;
    QVERIFY(churn.Alloc(rows, columns));
    fillPattern(churn, 9);
    QVERIFY(holdsPattern(first, 1));

    // A writer gets storage of its own, even of a size that would fit.
    QVERIFY(first.Alloc(rows, columns));
    QVERIFY(!first.IsShared());
    QVERIFY(first.data != second.data);
    fillPattern(first, 5);
    QVERIFY(holdsPattern(second, 1));
    mokq_ImageMatrix grown;
    QVERIFY(grown.Share(second));
    QVERIFY(grown.Expand(rows + 1, columns + 1, 0x7fff, false));
    QVERIFY(!grown.IsShared());
    QVERIFY(holdsPattern(second, 1));

    // Swap carries the hold along; the last holder frees the samples.
    mokq_ImageMatrix moved;
    moved.Swap(second);
    QVERIFY(second.IsEmpty());
    QVERIFY(!second.IsShared());
    QVERIFY(moved.IsShared());
    QVERIFY(holdsPattern(moved, 1));
    moved.Free();
    QVERIFY(moved.IsEmpty());
    QVERIFY(!moved.IsShared());

    // Sharing an empty matrix empties the holder.
    mokq_ImageMatrix empty;
    QVERIFY(!first.Share(empty));
    QVERIFY(first.IsEmpty());
}

QTEST_APPLESS_MAIN(tst_matrix)
#include "tst_matrix.moc"
