// The frame cache: hits on a second pass, the memory budget and which
// frames it drops, invalidation by files changed on disk, new sets, the
// runs of kept frames, and use from several threads at once.

// std
#include <atomic>
#include <thread>

// Qt
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Local
#include "frame_cache.h"

namespace {

constexpr size_t kMiB = 1024 * 1024;

struct Block : frame_cache::Item
{
    explicit Block(size_t size, int tag = 0) : size(size), tag(tag) {}
    size_t bytes() const override { return size; }
    size_t size;
    int tag;
};

std::shared_ptr<const frame_cache::Item> block(size_t size, int tag = 0, const QStringList& files = {})
{
    auto b = std::make_shared<Block>(size, tag);
    for (const QString& f : files)
        b->stamps.push_back(frame_cache::Stamp::of(f));
    return b;
}

// A frame that notes the thread it is freed on.
struct Noted : frame_cache::Item
{
    explicit Noted(std::thread::id* freed_on) : freed_on(freed_on) {}
    ~Noted() override { *freed_on = std::this_thread::get_id(); }
    size_t bytes() const override { return kMiB; }
    std::thread::id* freed_on;
};

frame_cache_options budget(qint64 mib)
{
    frame_cache_options o;
    o.budget_mib = mib;
    return o;
}

} // namespace

class tst_frame_cache : public QObject
{
    Q_OBJECT

private slots:
    // A sequence that fits is answered entirely from the cache the second
    // time; a new set starts empty.
    void secondPassHits()
    {
        frame_cache cache(budget(16));
        cache.startSet(1);
        for (int n = 0; n < 10; ++n) {
            QVERIFY(!cache.find(n));
            QVERIFY(cache.insert(1, n, block(kMiB, n)));
        }
        for (int n = 0; n < 10; ++n) {
            const auto item = cache.find(n);
            QVERIFY(item);
            QCOMPARE(static_cast<const Block*>(item.get())->tag, n);
        }
        QCOMPARE(cache.hits(), 10);
        QCOMPARE(cache.misses(), 10);
        QCOMPARE(cache.evictions(), 0);
        // Frames decoded for another set are not kept; a new set drops all.
        QVERIFY(!cache.insert(2, 11, block(kMiB)));
        cache.startSet(2);
        QCOMPARE(cache.frames(), 0);
        QCOMPARE(cache.bytesHeld(), size_t(0));
        QVERIFY(!cache.find(3));
    }

    // Beyond the budget the least recently used frames go; a frame looked
    // up stays; a frame larger than the budget is never kept; a smaller
    // budget drops frames at once.
    void budgetKept()
    {
        frame_cache cache(budget(4));
        cache.startSet(7);
        for (int n = 0; n < 4; ++n)
            QVERIFY(cache.insert(7, n, block(kMiB)));
        QVERIFY(cache.find(0));            // 1 is now the least recently used
        QVERIFY(cache.insert(7, 4, block(kMiB)));
        QVERIFY(cache.contains(0));
        QVERIFY(!cache.contains(1));
        QCOMPARE(cache.frames(), 4);
        QCOMPARE(cache.bytesHeld(), 4 * kMiB);
        QCOMPARE(cache.evictions(), 1);
        // Replacing a frame counts its bytes once.
        QVERIFY(cache.insert(7, 4, block(kMiB / 2)));
        QCOMPARE(cache.bytesHeld(), 3 * kMiB + kMiB / 2);
        QVERIFY(!cache.insert(7, 9, block(5 * kMiB)));
        QVERIFY(!cache.contains(9));
        cache.setOptions(budget(2));
        QVERIFY(cache.bytesHeld() <= 2 * kMiB);
        QVERIFY(cache.contains(4));         // the most recent stay
        QVERIFY(!cache.contains(2));
    }

    // Frames being decoded hold room: the least recently used frames go
    // to make it, never those kept for the run; when only those are left,
    // or the decoders' own memory fills the budget, nothing is reserved.
    void roomForFramesDecoding()
    {
        frame_cache cache(budget(4));
        cache.startSet(1);
        for (int n = 0; n < 4; ++n)
            QVERIFY(cache.insert(1, n, block(kMiB)));
        QVERIFY(cache.find(0));               // 1 is the least recently used
        QVERIFY(cache.reserve(kMiB, {2}));
        QVERIFY(!cache.contains(1));
        QVERIFY(cache.contains(0) && cache.contains(2) && cache.contains(3));
        QVERIFY(cache.reserve(kMiB, {0, 3}));
        QVERIFY(!cache.contains(2));
        QCOMPARE(cache.bytesHeld() + cache.bytesReserved(), 4 * kMiB);
        QVERIFY(!cache.reserve(kMiB, {0, 3}));
        QCOMPARE(cache.bytesReserved(), 2 * kMiB);
        QVERIFY(cache.contains(0) && cache.contains(3));
        // An insert fits once its room is given back first.
        cache.unreserve(kMiB);
        QVERIFY(cache.insert(1, 5, block(kMiB)));
        QCOMPARE(cache.frames(), 3);
        cache.unreserve(kMiB);
        cache.setOutsideBytes(3 * kMiB);
        QVERIFY(!cache.reserve(2 * kMiB));
        QVERIFY(cache.reserve(kMiB));
        QCOMPARE(cache.frames(), 0);
        QCOMPARE(cache.bytesReserved(), kMiB);
    }

    // Frames dropped (evicted for room, by a smaller budget, by clear()
    // and by a new set) are freed on another thread than the one that
    // dropped them; a frame still held elsewhere lives on with its holder.
    void droppedFreedElsewhere()
    {
        std::thread::id freed_on[7];
        const std::thread::id here = std::this_thread::get_id();
        frame_cache cache(budget(3));
        cache.startSet(1);
        std::weak_ptr<const frame_cache::Item> watched[7];
        for (int n = 0; n < 3; ++n) {
            auto item = std::make_shared<Noted>(&freed_on[n]);
            watched[n] = item;
            QVERIFY(cache.insert(1, n, item));
        }
        QVERIFY(cache.reserve(kMiB));          // 0 goes to make room
        std::shared_ptr<const frame_cache::Item> shown = cache.find(2);
        cache.unreserve(kMiB);
        for (int n = 3; n < 6; ++n) {
            auto item = std::make_shared<Noted>(&freed_on[n]);
            watched[n] = item;
            QVERIFY(cache.insert(1, n, item));  // then 1, then 2 go
        }
        cache.waitForReleases();
        for (int n : {0, 1}) {
            QVERIFY(watched[n].expired());
            QVERIFY(freed_on[n] != here && freed_on[n] != std::thread::id());
        }
        QVERIFY(!cache.contains(2) && !watched[2].expired());
        shown.reset();
        QVERIFY(watched[2].expired());
        cache.setOptions(budget(1));            // 3 and 4 go
        cache.clear();                          // 5 goes
        auto item = std::make_shared<Noted>(&freed_on[6]);
        watched[6] = item;
        QVERIFY(cache.insert(1, 6, std::move(item)));
        cache.startSet(2);                      // 6 goes
        cache.waitForReleases();
        for (int n = 3; n < 7; ++n)
            QVERIFY(watched[n].expired() && freed_on[n] != here);
    }

    void changedFiles_data()
    {
        QTest::addColumn<bool>("same_size");
        QTest::newRow("new size") << false;
        QTest::newRow("same size, new time") << true;
    }

    // A frame whose file changed on disk is a miss and is dropped; frames
    // of other files stay.
    void changedFiles()
    {
        QFETCH(bool, same_size);
        QTemporaryDir dir;
        const QString a = dir.filePath("a.png"), b = dir.filePath("b.png");
        for (const QString& path : {a, b}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("12345678");
        }
        frame_cache cache(budget(4));
        cache.startSet(1);
        QVERIFY(cache.insert(1, 0, block(100, 0, {a, b})));
        QVERIFY(cache.insert(1, 1, block(100, 1, {b})));
        QVERIFY(cache.find(0));
        {
            QFile f(a);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.write(same_size ? "87654321" : "123456789");
            f.close();
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.setFileTime(f.fileTime(QFileDevice::FileModificationTime).addSecs(5), QFileDevice::FileModificationTime);
        }
        QVERIFY(!cache.find(0));
        QVERIFY(!cache.contains(0));
        QVERIFY(cache.find(1));
        // A file that went away counts as changed too.
        QVERIFY(QFile::remove(b));
        QVERIFY(!cache.find(1));
    }

    // What the frame bar shows: runs of kept frames.
    void ranges()
    {
        frame_cache cache(budget(4));
        cache.startSet(1);
        for (int n : {5, 0, 1, 2, 3, 8, 9})
            QVERIFY(cache.insert(1, n, block(10)));
        const std::vector<std::pair<int, int>> runs = cache.ranges();
        const std::vector<std::pair<int, int>> want = {{0, 3}, {5, 5}, {8, 9}};
        QCOMPARE(runs, want);
    }

    // Workers inserting and readers finding at once keep the books straight.
    void severalThreads()
    {
        frame_cache cache(budget(8));
        cache.startSet(3);
        std::atomic<int> found{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 400; ++i) {
                    const int n = (i * 7 + t) % 40;
                    if (t % 2)
                        cache.insert(3, n, block(kMiB / 2, n));
                    else if (auto item = cache.find(n))
                        found += static_cast<const Block*>(item.get())->tag == n;
                    if (i % 50 == 0)
                        cache.ranges();
                }
            });
        for (std::thread& t : threads)
            t.join();
        QVERIFY(cache.bytesHeld() <= 8 * kMiB);
        QCOMPARE(cache.bytesHeld(), cache.frames() * kMiB / 2);
        QCOMPARE(found.load(), cache.hits());
    }
};

QTEST_GUILESS_MAIN(tst_frame_cache)
#include "tst_frame_cache.moc"
