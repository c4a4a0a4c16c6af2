#pragma once

// std
#include <condition_variable>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Qt
#include <QString>

// Options of the frame cache.
struct frame_cache_options
{
    // Memory the cached frames may hold, in MiB.
    qint64 budget_mib = defaultBudgetMiB();
    // Frames decoded ahead of the one shown while playing.
    int read_ahead = 8;

    // A quarter of the physical memory, in MiB (at least 64).
    static qint64 defaultBudgetMiB();
    qint64 budgetBytes() const { return budget_mib * 1024 * 1024; }
};

// Decoded frames of one image set kept for showing again, up to a memory
// budget that also holds the frames being decoded for it (reserve()); the
// least recently used go first. Exact: every frame notes the
// files it was decoded from (size and modification time), and a frame
// whose files changed on disk since is dropped when looked up. All members
// may be called from any thread. Frames dropped are freed on a thread of
// the cache's own (started at the first drop): the planes of a 1080p pair
// are tens of MiB given back to the system, too long a wait for the
// thread that inserts or reserves (the GUI thread while playing).
class frame_cache
{
public:
    // A file as it was when the frame was decoded from it.
    struct Stamp
    {
        QString path;
        qint64 size = -1;
        qint64 time = 0;   // modification time, ms since the epoch

        // The file as it is now.
        static Stamp of(const QString& path);
        bool operator==(const Stamp& other) const
        {
            return path == other.path && size == other.size && time == other.time;
        }
    };

    // What is kept for a frame: its decoded data, its size in bytes and
    // the stamps of its files.
    struct Item
    {
        virtual ~Item() = default;
        virtual size_t bytes() const = 0;
        std::vector<Stamp> stamps;
    };

    explicit frame_cache(const frame_cache_options& options = frame_cache_options());
    // Frees the frames still waiting to be freed.
    ~frame_cache();
    frame_cache(const frame_cache&) = delete;
    frame_cache& operator=(const frame_cache&) = delete;

    frame_cache_options options() const;
    // A smaller budget drops frames at once.
    void setOptions(const frame_cache_options& options);

    // The frames belong to the image set `set`; a new set drops them all.
    void startSet(quint64 set);
    quint64 set() const;
    void clear();

    // The frame, when kept and its files are unchanged on disk (counted as
    // a hit); else null (a miss), dropping a frame whose files changed.
    std::shared_ptr<const Item> find(int frame);
    // Keeps the frame of set `set` (ignored for another set), dropping the
    // least recently used beyond the budget. A frame larger than the whole
    // budget is not kept. False when not kept.
    bool insert(quint64 set, int frame, std::shared_ptr<const Item> item);
    // Drops every frame holding more than `bytes` (counted as evictions),
    // so that a large frame's memory goes back once smaller ones follow.
    void dropLargerThan(size_t bytes);
    // Room for a frame being decoded: `bytes` counted against the budget
    // beside the frames kept until unreserve(), the least recently used
    // frames not in `keep` dropped to make it. False (nothing reserved)
    // when the budget cannot hold it. A frame inserted does not end its
    // reservation: the one who reserved ends it, after the insert.
    bool reserve(size_t bytes, const std::vector<int>& keep = {});
    void unreserve(size_t bytes);
    size_t bytesReserved() const;
    // Memory held outside the cache for decoding its frames (video
    // readers), counted against the budget from now on.
    void setOutsideBytes(size_t bytes);
    size_t outsideBytes() const;
    // Kept, without checking the files or counting a hit.
    bool contains(int frame) const;
    // Runs of kept frames, first and last frame of each, in order.
    std::vector<std::pair<int, int>> ranges() const;

    size_t bytesHeld() const;
    int frames() const;
    int hits() const;
    int misses() const;
    int evictions() const;
    // Blocks until the frames dropped so far are freed.
    void waitForReleases();

private:
    struct Entry
    {
        std::shared_ptr<const Item> item;
        std::list<int>::iterator use;  // place in `recency`
    };
    void trim(const std::vector<int>& keep = {});
    void drop(std::map<int, Entry>::iterator it);
    void dropAll();
    // Hands the frames dropped to the releasing thread; under `lock`.
    void handOffDropped();
    void releaseLoop();

    mutable std::mutex lock;
    frame_cache_options opts;
    quint64 current_set = 0;
    std::map<int, Entry> entries;
    std::list<int> recency;  // most recently used first
    size_t held = 0;
    size_t reserved = 0;  // frames being decoded
    size_t outside = 0;   // decoders' memory
    int hit_count = 0;
    int miss_count = 0;
    int eviction_count = 0;
    std::vector<std::shared_ptr<const Item>> dropped;  // guarded by lock

    // The releasing thread and what it is to free; taken after `lock`.
    std::mutex release_lock;
    std::condition_variable release_wake;
    std::condition_variable released;
    std::vector<std::shared_ptr<const Item>> to_release;
    bool releasing = false;  // the thread is freeing a batch
    bool closing = false;
    std::thread releaser;
};
