#pragma once

// std
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#ifdef __linux__
// POSIX
#include <sys/mman.h>
#endif

namespace mokq_matrix_detail {

// Planes of a 4K image are tens of megabytes and are freed and refilled on
// every frame. Large blocks are backed by huge pages (far fewer page faults
// on the first write), and a few freed ones are kept for the next frame's
// planes, so that a frame load does not fault its planes in again.
constexpr size_t kHugePage = (size_t)2 << 20;
constexpr size_t kLargeBlock = 2 * kHugePage;

struct BlockPool {
    struct Block {
        void* p;
        size_t bytes;
    };
    static constexpr size_t kMaxBlocks = 6;               // the viewer's six planes
    static constexpr size_t kMaxBytes = (size_t)768 << 20;
    std::mutex mutex;
    std::vector<Block> blocks;
    size_t total = 0;
};

// Never destroyed: matrices with static storage may outlive any static pool.
inline BlockPool& blockPool()
{
    static BlockPool* pool = new BlockPool;
    return *pool;
}

// Whole pages straight from the kernel, aligned to a huge page, so that
// freeing them returns the memory at once (malloc would keep blocks below
// its moving mmap threshold in an arena). `bytes` is a multiple of kHugePage.
inline void* mapBlock(size_t bytes)
{
#ifdef __linux__
    const size_t span = bytes + kHugePage;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t)(kHugePage - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    if (aligned + bytes < start + span)
        munmap(reinterpret_cast<void*>(aligned + bytes), start + span - (aligned + bytes));
    void* p = reinterpret_cast<void*>(aligned);
    madvise(p, bytes, MADV_HUGEPAGE);
    return p;
#else
    void* p = nullptr;
    return posix_memalign(&p, kHugePage, bytes) == 0 ? p : nullptr;
#endif
}

// Gives back a block of mapBlock(bytes).
inline void unmapBlock(void* p, size_t bytes)
{
#ifdef __linux__
    munmap(p, bytes);
#else
    (void)bytes;
    std::free(p);
#endif
}

// A block of at least `bytes` (rounded to huge pages); `*granted` is its size.
inline void* acquireLarge(size_t bytes, size_t* granted)
{
    const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    {
        BlockPool& pool = blockPool();
        std::lock_guard<std::mutex> lock(pool.mutex);
        int best = -1;
        for (int i = 0; i < (int)pool.blocks.size(); ++i) {
            const size_t have = pool.blocks[(size_t)i].bytes;
            if (have >= rounded && have <= rounded + rounded / 2
                && (best < 0 || have < pool.blocks[(size_t)best].bytes))
                best = i;
        }
        if (best >= 0) {
            const BlockPool::Block block = pool.blocks[(size_t)best];
            pool.blocks.erase(pool.blocks.begin() + best);
            pool.total -= block.bytes;
            *granted = block.bytes;
            return block.p;
        }
    }
    void* p = mapBlock(rounded);
    if (!p)
        return nullptr;
    *granted = rounded;
    return p;
}

inline void releaseLarge(void* p, size_t bytes)
{
    {
        BlockPool& pool = blockPool();
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (pool.blocks.size() < BlockPool::kMaxBlocks && pool.total + bytes <= BlockPool::kMaxBytes) {
            pool.blocks.push_back({p, bytes});
            pool.total += bytes;
            return;
        }
    }
    unmapBlock(p, bytes);
}

} // namespace mokq_matrix_detail

inline void releasePooledBlocks_MI()
{
    using namespace mokq_matrix_detail;
    std::vector<BlockPool::Block> blocks;
    {
        BlockPool& pool = blockPool();
        std::lock_guard<std::mutex> lock(pool.mutex);
        blocks.swap(pool.blocks);
        pool.total = 0;
    }
    for (const BlockPool::Block& block : blocks)
        unmapBlock(block.p, block.bytes);
}

namespace mokq_matrix_detail {

// Storage for at least `count` samples; `*granted` is the count it holds.
template <typename T>
T* allocate(size_t count, size_t* granted)
{
    *granted = 0;
    if (count > ((size_t)-1) / sizeof(T) / 2)
        return nullptr;
    if constexpr (std::is_trivial<T>::value) {
        const size_t bytes = count * sizeof(T);
        if (bytes >= kLargeBlock) {
            size_t got = 0;
            T* p = static_cast<T*>(acquireLarge(bytes, &got));
            if (p)
                *granted = got / sizeof(T);
            return p;
        }
        T* p = static_cast<T*>(std::malloc(bytes ? bytes : 1));
        if (p)
            *granted = count;
        return p;
    } else {
        T* p = new (std::nothrow) T[count];
        if (p)
            *granted = count;
        return p;
    }
}

// Gives back storage that allocate() granted for `count` samples.
template <typename T>
void release(T* p, size_t count)
{
    if (!p)
        return;
    if constexpr (std::is_trivial<T>::value) {
        if (count * sizeof(T) >= kLargeBlock)
            releaseLarge(p, count * sizeof(T));
        else
            std::free(p);
    } else {
        delete[] p;
    }
}

} // namespace mokq_matrix_detail

template <typename T>
mokq_Matrix<T>::~mokq_Matrix()
{
    releaseStorage();
}

template <typename T>
void mokq_Matrix<T>::releaseStorage()
{
    if (keeper)
        keeper.reset();
    else
        mokq_matrix_detail::release(data, capacity);
}

template <typename T>
bool mokq_Matrix<T>::Alloc(int new_rows, int new_columns)
{
    if (new_rows < 1 || new_columns < 1) {
        Free();
        return false;
    }
    const size_t need = (size_t)new_rows * (size_t)new_columns;
    if (need > capacity || keeper) {
        releaseStorage();
        data = mokq_matrix_detail::allocate<T>(need, &capacity);
        if (!data) {
            rows = columns = 0;
            return false;
        }
    }
    rows = new_rows;
    columns = new_columns;
    return true;
}

template <typename T>
void mokq_Matrix<T>::Free()
{
    releaseStorage();
    data = nullptr;
    capacity = 0;
    rows = columns = 0;
}

template <typename T>
bool mokq_Matrix<T>::Expand(int new_rows, int new_columns, T fill, bool centred)
{
    new_rows = std::max(new_rows, rows);
    new_columns = std::max(new_columns, columns);
    if (new_rows == rows && new_columns == columns)
        return true;
    const size_t need = (size_t)new_rows * (size_t)new_columns;
    size_t granted = 0;
    T* grown = mokq_matrix_detail::allocate<T>(need, &granted);
    if (!grown)
        return false;
    std::fill(grown, grown + need, fill);
    // Top-left as shown: the old rows go to the top of the new matrix.
    const int row_off = centred ? (new_rows - rows) / 2 : new_rows - rows;
    const int col_off = centred ? (new_columns - columns) / 2 : 0;
    for (int r = 0; r < rows; ++r)
        std::memcpy(grown + (size_t)(r + row_off) * new_columns + col_off,
                    data + (size_t)r * columns, sizeof(T) * (size_t)columns);
    releaseStorage();
    data = grown;
    capacity = granted;
    rows = new_rows;
    columns = new_columns;
    return true;
}

template <typename T>
void mokq_Matrix<T>::Fill(T value)
{
    if (data)
        std::fill(data, data + Count(), value);
}

template <typename T>
void mokq_Matrix<T>::MakeShared()
{
    if (keeper || !data)
        return;
    const size_t count = capacity;
    keeper = std::shared_ptr<void>(data, [count](void* p) { mokq_matrix_detail::release(static_cast<T*>(p), count); });
}

template <typename T>
bool mokq_Matrix<T>::Share(const mokq_Matrix& from)
{
    if (&from == this)
        return !IsEmpty();
    if (from.IsEmpty()) {
        Free();
        return false;
    }
    if (!from.keeper) {
        if (!Alloc(from.rows, from.columns))
            return false;
        std::copy(from.data, from.data + from.Count(), data);
        return true;
    }
    std::shared_ptr<void> hold = from.keeper;
    releaseStorage();
    keeper = std::move(hold);
    data = from.data;
    capacity = from.capacity;
    rows = from.rows;
    columns = from.columns;
    return true;
}

template <typename T>
void mokq_Matrix<T>::Swap(mokq_Matrix& other)
{
    std::swap(rows, other.rows);
    std::swap(columns, other.columns);
    std::swap(data, other.data);
    std::swap(capacity, other.capacity);
    keeper.swap(other.keeper);
}
