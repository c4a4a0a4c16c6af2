#pragma once

// std
#include <cstddef>
#include <memory>

// A dense row-major matrix. For image planes row 0 is the bottom line of
// the image as shown (y grows upward, as in the panes), column 0 the left.
template <typename T>
class mokq_Matrix
{
public:
    mokq_Matrix() = default;
    virtual ~mokq_Matrix();
    mokq_Matrix(const mokq_Matrix&) = delete;
    mokq_Matrix& operator=(const mokq_Matrix&) = delete;

    // Sizes the matrix; contents are undefined. Keeps the storage when it
    // is large enough. False (and freed) for a size below 1 or no memory.
    virtual bool Alloc(int rows, int columns);
    virtual void Free();
    // Grows to rows x columns, the old samples staying at the top-left of
    // the image as shown (the highest rows, the lowest columns), the new
    // area holding `fill`. With `centred` the old samples are centred
    // instead. Never shrinks a dimension. False when there is no memory.
    virtual bool Expand(int rows, int columns, T fill, bool centred);
    void Fill(T value);

    // Storage shared between holders (a frame shown and the same frame in
    // a cache): the matrices name the same samples, which stay until the
    // last holder lets go. Shared samples are read-only: a writer calls
    // Alloc or Expand first, which give a shared matrix storage of its own
    // (the other holders keep theirs).
    // Turns the matrix's own storage into shared storage (nothing changes
    // for an empty or shared matrix).
    void MakeShared();
    // This matrix names `from`'s samples: shares them when they are shared,
    // else holds a copy of them. An empty `from` empties this matrix. False
    // (and empty) when a copy finds no memory.
    bool Share(const mokq_Matrix& from);
    bool IsShared() const { return keeper != nullptr; }
    // Exchanges the samples, size and storage of two matrices.
    void Swap(mokq_Matrix& other);

    bool IsInside(int column, int row) const
    { return column >= 0 && row >= 0 && column < columns && row < rows; }
    T Get(int row, int column) const { return data[(size_t)row * columns + column]; }
    void Put(int row, int column, T value) { data[(size_t)row * columns + column] = value; }
    T* Row(int row) { return data + (size_t)row * columns; }
    const T* Row(int row) const { return data + (size_t)row * columns; }
    bool IsEmpty() const { return rows <= 0 || columns <= 0 || !data; }
    size_t Count() const { return (size_t)rows * (size_t)columns; }

    int rows = 0;        // height in samples
    int columns = 0;     // width in samples
    T* data = nullptr;   // rows * columns samples
    size_t capacity = 0; // allocated samples

private:
    // Drops this matrix's hold on its storage (frees it when owned).
    void releaseStorage();
    // Holds shared storage alive; null while the matrix owns its storage.
    std::shared_ptr<void> keeper;
};

// Gives the large blocks freed matrices left for the next ones back to the
// system; for a holder of planes at rest, which would otherwise keep a set
// of planes' worth of memory it does not use.
void releasePooledBlocks_MI();

// One 16-bit image plane.
class mokq_ImageMatrix : public mokq_Matrix<unsigned short>
{
public:
    mokq_ImageMatrix() = default;
};

#include "mokq_matrix_impl.h"
