/*
 * Maps frame numbers to decoded items and keeps a recency list beside the map; each entry stores
 * its place in that list, so both must change together. Bytes held, reserved for decodes and used
 * outside are summed against one budget, and trim() evicts from the old end of the list when the
 * sum exceeds it. Removal under `lock` only moves item pointers into `dropped`; handOffDropped()
 * then queues them for a thread that frees them under neither lock. A decode calls reserve(),
 * insert(), then unreserve().
 */
#include "frame_cache.h"

// std
#include <algorithm>

// POSIX
#include <unistd.h>

// Qt
#include <QDateTime>
#include <QFileInfo>

qint64 frame_cache_options::defaultBudgetMiB()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page <= 0)
        return 1024;
    // Widened before multiplying, since long may have 32 bits. 4194304 pages of 4096 bytes give
    // 4096 MiB; a 128 MiB machine's 32 is raised to 64.
    return std::max<qint64>(64, (qint64)pages * page / 4 / (1024 * 1024));
}

// A missing file keeps size -1 and time 0, so a file deleted after decoding no longer matches its
// stamp, while an empty path matches itself every time.
frame_cache::Stamp frame_cache::Stamp::of(const QString& path)
{
    Stamp stamp;
    stamp.path = path;
    const QFileInfo file(path);
    if (!path.isEmpty() && file.exists()) {
        stamp.size = file.size();
        stamp.time = file.lastModified().toMSecsSinceEpoch();
    }
    return stamp;
}

frame_cache::frame_cache(const frame_cache_options& options) : opts(options) {}

frame_cache::~frame_cache()
{
    {
        std::lock_guard<std::mutex> guard(release_lock);
        // Set under the lock, or the releasing thread could test its condition, miss the change
        // and sleep through the notification.
        closing = true;
    }
    release_wake.notify_all();
    if (releaser.joinable())
        releaser.join();
}

void frame_cache::handOffDropped()
{
    if (dropped.empty())
        return;
    {
        std::lock_guard<std::mutex> guard(release_lock);
        for (auto& item : dropped)
            to_release.push_back(std::move(item));
        if (!releaser.joinable())
            releaser = std::thread([this] { releaseLoop(); });
    }
    dropped.clear();
    release_wake.notify_one();
}

void frame_cache::releaseLoop()
{
    std::unique_lock<std::mutex> guard(release_lock);
    for (;;) {
        release_wake.wait(guard, [this] { return closing || !to_release.empty(); });
        // Closing ends the loop only with the queue empty, so frames queued before destruction are
        // still freed.
        if (to_release.empty() && closing)
            return;
        std::vector<std::shared_ptr<const Item>> batch;
        batch.swap(to_release);
        // Marks the time when the queue is already empty but the batch is not yet freed; without
        // it waitForReleases() would return too early.
        releasing = true;
        guard.unlock();
        batch.clear();
        guard.lock();
        releasing = false;
        released.notify_all();
    }
}

void frame_cache::waitForReleases()
{
    std::unique_lock<std::mutex> guard(release_lock);
    released.wait(guard, [this] { return to_release.empty() && !releasing; });
}

// Needs `lock` held. Reservations stay, because decodes still running will end their own, and
// nothing counts as an eviction.
void frame_cache::dropAll()
{
    for (auto& entry : entries)
        dropped.push_back(std::move(entry.second.item));
    entries.clear();
    recency.clear();
    held = 0;
    handOffDropped();
}

frame_cache_options frame_cache::options() const
{
    std::lock_guard<std::mutex> guard(lock);
    return opts;
}

void frame_cache::setOptions(const frame_cache_options& options)
{
    std::lock_guard<std::mutex> guard(lock);
    opts = options;
    trim();
    handOffDropped();
}

void frame_cache::startSet(quint64 set)
{
    std::lock_guard<std::mutex> guard(lock);
    if (set == current_set)
        return;
    current_set = set;
    dropAll();
}

quint64 frame_cache::set() const
{
    std::lock_guard<std::mutex> guard(lock);
    return current_set;
}

void frame_cache::clear()
{
    std::lock_guard<std::mutex> guard(lock);
    dropAll();
}

void frame_cache::drop(std::map<int, Entry>::iterator it)
{
    // Read before the item is moved away. An item's bytes() must not change while it is kept, or
    // `held` drifts.
    held -= it->second.item->bytes();
    recency.erase(it->second.use);
    dropped.push_back(std::move(it->second.item));
    entries.erase(it);
}

// Drops the least recently used frames not in `keep` until the frames
// kept and those reserved fit the budget.
void frame_cache::trim(const std::vector<int>& keep)
{
    const size_t budget = (size_t)std::max<qint64>(0, opts.budgetBytes());
    auto it = recency.end();
    while (held + reserved + outside > budget && it != recency.begin()) {
        --it;
        if (std::find(keep.begin(), keep.end(), *it) != keep.end())
            continue;
        const int frame = *it;
        // Steps off the node before drop() erases it; the decrement at the top of the loop then
        // reaches the next more recent frame.
        it = std::next(it);
        drop(entries.find(frame));
        ++eviction_count;
    }
}

bool frame_cache::reserve(size_t bytes, const std::vector<int>& keep)
{
    std::lock_guard<std::mutex> guard(lock);
    const size_t budget = (size_t)std::max<qint64>(0, opts.budgetBytes());
    // Refuses what no eviction could make fit, before any frame is lost.
    if (bytes + outside > budget)
        return false;
    reserved += bytes;
    trim(keep);
    handOffDropped();
    if (held + reserved + outside <= budget)
        return true;
    // Reached when frames in `keep` or other reservations fill the budget; frames already evicted
    // stay dropped.
    reserved -= bytes;
    return false;
}

void frame_cache::unreserve(size_t bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    reserved -= std::min(reserved, bytes);
}

void frame_cache::setOutsideBytes(size_t bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    // Evicts nothing by itself; the next trim() takes the new value into account.
    outside = bytes;
}

size_t frame_cache::outsideBytes() const
{
    std::lock_guard<std::mutex> guard(lock);
    return outside;
}

size_t frame_cache::bytesReserved() const
{
    std::lock_guard<std::mutex> guard(lock);
    return reserved;
}

void frame_cache::dropLargerThan(size_t bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = entries.begin(); it != entries.end();) {
        const auto next = std::next(it);
        if (it->second.item->bytes() > bytes) {
            drop(it);
            ++eviction_count;
        }
        it = next;
    }
    handOffDropped();
}

std::shared_ptr<const frame_cache::Item> frame_cache::find(int frame)
{
    std::shared_ptr<const Item> item;
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto it = entries.find(frame);
        if (it == entries.end()) {
            ++miss_count;
            return nullptr;
        }
        item = it->second.item;
    }
    // The files are looked at outside the lock: other threads go on.
    bool unchanged = true;
    for (const Stamp& stamp : item->stamps)
        unchanged = unchanged && Stamp::of(stamp.path) == stamp;
    std::lock_guard<std::mutex> guard(lock);
    const auto it = entries.find(frame);
    // Another thread may have replaced the entry while the files were checked. Comparing pointers
    // keeps a newly decoded frame from being dropped for the old one's stamps.
    if (!unchanged || it == entries.end() || it->second.item != item) {
        if (it != entries.end() && it->second.item == item)
            drop(it);
        handOffDropped();
        ++miss_count;
        return nullptr;
    }
    // Splicing moves the node without invalidating the iterator stored in the entry.
    recency.splice(recency.begin(), recency, it->second.use);
    ++hit_count;
    return item;
}

bool frame_cache::insert(quint64 set, int frame, std::shared_ptr<const Item> item)
{
    if (!item)
        return false;
    std::lock_guard<std::mutex> guard(lock);
    // A decode finishing after the set changed is turned away here.
    if (set != current_set || (qint64)item->bytes() > opts.budgetBytes())
        return false;
    const auto old = entries.find(frame);
    if (old != entries.end())
        drop(old);
    recency.push_front(frame);
    held += item->bytes();
    entries[frame] = Entry{std::move(item), recency.begin()};
    trim();
    handOffDropped();
    // The new frame is last in line for eviction but can still go: with a budget of 100 and 60
    // reserved, a frame of 50 is dropped again.
    return entries.count(frame) != 0;
}

bool frame_cache::contains(int frame) const
{
    std::lock_guard<std::mutex> guard(lock);
    return entries.count(frame) != 0;
}

std::vector<std::pair<int, int>> frame_cache::ranges() const
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::pair<int, int>> runs;
    // Relies on the map's ascending order: frames 3, 4, 5 and 9 give (3,5) and (9,9).
    for (const auto& entry : entries) {
        if (!runs.empty() && runs.back().second + 1 == entry.first)
            runs.back().second = entry.first;
        else
            runs.emplace_back(entry.first, entry.first);
    }
    return runs;
}

size_t frame_cache::bytesHeld() const
{
    std::lock_guard<std::mutex> guard(lock);
    return held;
}

int frame_cache::frames() const
{
    std::lock_guard<std::mutex> guard(lock);
    return (int)entries.size();
}

int frame_cache::hits() const
{
    std::lock_guard<std::mutex> guard(lock);
    return hit_count;
}

int frame_cache::misses() const
{
    std::lock_guard<std::mutex> guard(lock);
    return miss_count;
}

int frame_cache::evictions() const
{
    std::lock_guard<std::mutex> guard(lock);
    return eviction_count;
}
