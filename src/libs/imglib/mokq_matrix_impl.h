#pragma once

// std
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#ifdef __linux__
// POSIX
#include <sys/mman.h>
#endif

namespace mokq_matrix_detail {

// Planes of a 4K image are tens of megabytes and are refilled on every
// frame; backing them with huge pages cuts the page faults of the first
// write by a factor of several hundred.
constexpr size_t kHugePage = (size_t)2 << 20;

template <typename T>
T* allocate(size_t count)
{
    if constexpr (std::is_trivial<T>::value) {
        const size_t bytes = count * sizeof(T);
        if (count > ((size_t)-1) / sizeof(T))
            return nullptr;
#ifdef __linux__
        if (bytes >= 2 * kHugePage) {
            const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
            void* p = nullptr;
            if (posix_memalign(&p, kHugePage, rounded) != 0)
                return nullptr;
            madvise(p, rounded, MADV_HUGEPAGE);
            return static_cast<T*>(p);
        }
#endif
        return static_cast<T*>(std::malloc(bytes ? bytes : 1));
    } else {
        return new (std::nothrow) T[count];
    }
}

template <typename T>
void release(T* p)
{
    if constexpr (std::is_trivial<T>::value)
        std::free(p);
    else
        delete[] p;
}

} // namespace mokq_matrix_detail

template <typename T>
mokq_Matrix<T>::~mokq_Matrix()
{
    mokq_matrix_detail::release(data);
}

template <typename T>
bool mokq_Matrix<T>::Alloc(int new_rows, int new_columns)
{
    if (new_rows < 1 || new_columns < 1) {
        Free();
        return false;
    }
    const size_t need = (size_t)new_rows * (size_t)new_columns;
    if (need > capacity) {
        mokq_matrix_detail::release(data);
        data = mokq_matrix_detail::allocate<T>(need);
        capacity = data ? need : 0;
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
    mokq_matrix_detail::release(data);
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
    T* grown = mokq_matrix_detail::allocate<T>(need);
    if (!grown)
        return false;
    std::fill(grown, grown + need, fill);
    // Top-left as shown: the old rows go to the top of the new matrix.
    const int row_off = centred ? (new_rows - rows) / 2 : new_rows - rows;
    const int col_off = centred ? (new_columns - columns) / 2 : 0;
    for (int r = 0; r < rows; ++r)
        std::memcpy(grown + (size_t)(r + row_off) * new_columns + col_off,
                    data + (size_t)r * columns, sizeof(T) * (size_t)columns);
    mokq_matrix_detail::release(data);
    data = grown;
    capacity = need;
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
