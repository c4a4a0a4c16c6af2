#pragma once

// std
#include <algorithm>
#include <cstring>
#include <new>

template <typename T>
mokq_Matrix<T>::~mokq_Matrix()
{
    delete[] data;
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
        delete[] data;
        data = new (std::nothrow) T[need];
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
    delete[] data;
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
    T* grown = new (std::nothrow) T[need];
    if (!grown)
        return false;
    std::fill(grown, grown + need, fill);
    // Top-left as shown: the old rows go to the top of the new matrix.
    const int row_off = centred ? (new_rows - rows) / 2 : new_rows - rows;
    const int col_off = centred ? (new_columns - columns) / 2 : 0;
    for (int r = 0; r < rows; ++r)
        std::memcpy(grown + (size_t)(r + row_off) * new_columns + col_off,
                    data + (size_t)r * columns, sizeof(T) * (size_t)columns);
    delete[] data;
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
