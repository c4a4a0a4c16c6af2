// PNG of 8- or 16-bit grey, grey and alpha, RGB or RGBA samples, not
// interlaced, decoded in two threads: a helper thread inflates the image
// data into a ring of row blocks while the calling thread checks the IDAT
// checksums, unfilters the rows and splits them into the planes. Inflating
// is most of a PNG decode; the rest now runs beside it.
//
// The result is the libpng path's (decode_png.cpp), to the sample: the
// chunks around the image data are checked by libpng itself on a copy of
// the file that holds a 1 x 1 image of the same kind, and the image data
// must be exactly what libpng takes without a warning (checksums right,
// one zlib stream giving every row and ending with the last IDAT, filter
// types 0 to 4). Anything else declines, and the caller runs libpng.

// std
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// zlib
#include <zlib.h>

// Local
#include "mok_decode.h"
#include "mok_decode_p.h"
#include "mokq_image_info.h"
#include "mokq_matrix.h"

namespace mok_decode {

namespace {

std::atomic<int> g_threaded_decodes{0};

quint32 be32(const unsigned char* p)
{
    return ((quint32)p[0] << 24) | ((quint32)p[1] << 16) | ((quint32)p[2] << 8) | (quint32)p[3];
}

void putBe32(unsigned char* p, quint32 v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

bool crcMatches(const unsigned char* chunk, size_t length)
{
    return pngChunkCrc(chunk, length) == be32(chunk + 8 + length);
}

void appendChunk(std::vector<unsigned char>& out, const char* type, const unsigned char* body, size_t length)
{
    const size_t at = out.size();
    out.resize(at + 12 + length);
    unsigned char* p = out.data() + at;
    putBe32(p, (quint32)length);
    std::memcpy(p + 4, type, 4);
    if (length > 0)
        std::memcpy(p + 8, body, length);
    putBe32(p + 8 + length, pngChunkCrc(p, length));
}

// Where the parts of the file are: the IHDR fields and the run of IDAT
// chunks (offsets of their headers).
struct PngLayout {
    int width = 0;
    int height = 0;
    int bit_depth = 0;
    int colour_type = 0;
    int interlace = 0;
    size_t first_idat = 0;       // offset of the first IDAT chunk
    size_t after_idat = 0;       // offset of the chunk after the last IDAT
    size_t end = 0;              // offset just past IEND
    std::vector<size_t> idats;   // offsets of the IDAT chunks, in order
};

// The layout of a PNG; false when a chunk runs past the end, IEND is
// missing, the IDAT chunks are not one run or the IHDR checksum is wrong.
bool readLayout(const unsigned char* d, size_t size, PngLayout* layout)
{
    if (size < 8 + 25 || std::memcmp(d + 12, "IHDR", 4) != 0 || be32(d + 8) != 13 || !crcMatches(d + 8, 13))
        return false;
    layout->width = (int)std::min<quint32>(be32(d + 16), 0x7fffffffu);
    layout->height = (int)std::min<quint32>(be32(d + 20), 0x7fffffffu);
    layout->bit_depth = d[24];
    layout->colour_type = d[25];
    layout->interlace = d[28];
    size_t at = 8;
    while (at + 12 <= size) {
        const size_t length = be32(d + at);
        if (length > size - at - 12)
            return false;
        const unsigned char* type = d + at + 4;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            if (layout->after_idat != 0)
                return false;  // a second run of IDAT chunks
            if (layout->idats.empty())
                layout->first_idat = at;
            layout->idats.push_back(at);
        } else if (!layout->idats.empty() && layout->after_idat == 0) {
            layout->after_idat = at;
        }
        at += 12 + length;
        if (std::memcmp(type, "IEND", 4) == 0) {
            layout->end = at;
            return !layout->idats.empty() && layout->after_idat != 0;
        }
    }
    return false;
}

// The file with its image data replaced by that of a 1 x 1 image of the
// same kind: every other chunk as it is, for libpng to judge.
bool smallCopy(const unsigned char* d, const PngLayout& layout, std::vector<unsigned char>* out)
{
    unsigned char ihdr[13];
    std::memcpy(ihdr, d + 16, 13);
    putBe32(ihdr, 1);
    putBe32(ihdr + 4, 1);
    const int channels = layout.colour_type == 0 ? 1 : layout.colour_type == 4 ? 2 : layout.colour_type == 2 ? 3 : 4;
    const unsigned char row[1 + 8] = {};  // filter byte, then at most 4 16-bit samples
    unsigned char packed[64];
    uLongf packed_size = sizeof packed;
    if (compress2(packed, &packed_size, row, (uLong)(1 + channels * layout.bit_depth / 8), 9) != Z_OK)
        return false;
    const size_t ihdr_end = 8 + 25;
    out->clear();
    out->reserve(ihdr_end + (layout.first_idat - ihdr_end) + 12 + packed_size + (layout.end - layout.after_idat));
    out->insert(out->end(), d, d + 8);
    appendChunk(*out, "IHDR", ihdr, sizeof ihdr);
    out->insert(out->end(), d + ihdr_end, d + layout.first_idat);
    appendChunk(*out, "IDAT", packed, packed_size);
    out->insert(out->end(), d + layout.after_idat, d + layout.end);
    return true;
}

unsigned char paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return (unsigned char)(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes the row's filter in place; `prior` is the row above, unfiltered
// (zeros above the first row). False for a filter type above 4.
bool unfilterRow(int type, unsigned char* x, const unsigned char* prior, size_t n, int bpp)
{
    switch (type) {
    case 0:
        return true;
    case 1:
        for (size_t i = (size_t)bpp; i < n; ++i)
            x[i] = (unsigned char)(x[i] + x[i - bpp]);
        return true;
    case 2:
        for (size_t i = 0; i < n; ++i)
            x[i] = (unsigned char)(x[i] + prior[i]);
        return true;
    case 3:
        for (size_t i = 0; i < (size_t)bpp && i < n; ++i)
            x[i] = (unsigned char)(x[i] + (prior[i] >> 1));
        for (size_t i = (size_t)bpp; i < n; ++i)
            x[i] = (unsigned char)(x[i] + ((x[i - bpp] + prior[i]) >> 1));
        return true;
    case 4:
        for (size_t i = 0; i < (size_t)bpp && i < n; ++i)
            x[i] = (unsigned char)(x[i] + prior[i]);
        for (size_t i = (size_t)bpp; i < n; ++i)
            x[i] = (unsigned char)(x[i] + paeth(x[i - bpp], prior[i], prior[i - bpp]));
        return true;
    default:
        return false;
    }
}

// Blocks of filtered rows passed from the inflating thread to the
// unfiltering one. A block is either free (the inflater may fill it) or
// full (rows of it are ready).
class RowRing
{
public:
    static constexpr int kBlocks = 4;
    static constexpr size_t kBlockBytes = 256 * 1024;

    RowRing(size_t stride, int height)
        : stride(stride), rows_per_block((int)std::max<size_t>(1, kBlockBytes / stride)), height(height),
          storage((size_t)kBlocks * rows_per_block * stride)
    {
    }

    unsigned char* block(int i) { return storage.data() + (size_t)i * rows_per_block * stride; }

    // Inflater: waits until block i is free; false when told to stop.
    bool waitFree(int i)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || rows[i] == 0; });
        return !stop;
    }
    // Inflater: block i holds `count` rows.
    void fill(int i, int count)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            rows[i] = count;
        }
        changed.notify_all();
    }
    // Inflater: no more blocks come; `ok` when the stream was whole and
    // ended with the last row.
    void finish(bool ok)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
            whole = ok;
        }
        changed.notify_all();
    }
    // Unfilterer: rows in block i once it is full, or 0 when the inflater
    // ended without filling it.
    int waitFull(int i)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return rows[i] > 0 || finished; });
        return rows[i];
    }
    // Unfilterer: block i may be filled again.
    void release(int i)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            rows[i] = 0;
        }
        changed.notify_all();
    }
    // Unfilterer: the inflater is to stop at its next block.
    void halt()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
    }
    // After the inflater ended: the stream was whole.
    bool streamWhole()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return finished && whole;
    }

    const size_t stride;
    const int rows_per_block;
    const int height;

private:
    std::vector<unsigned char> storage;
    std::mutex mutex;
    std::condition_variable changed;
    int rows[kBlocks] = {};
    bool stop = false;
    bool finished = false;
    bool whole = false;
};

// Memory for one zlib inflate stream: its state and a window of at most
// 32 KiB, handed out in order from one block; nothing is given back before
// the arena goes.
struct ZlibArena {
    static constexpr size_t kBytes = 64 * 1024;
    std::vector<unsigned char> block = std::vector<unsigned char>(kBytes);
    size_t used = 0;

    static voidpf alloc(voidpf opaque, uInt items, uInt size)
    {
        auto* arena = static_cast<ZlibArena*>(opaque);
        const size_t bytes = ((size_t)items * size + 15) & ~(size_t)15;
        if (bytes > kBytes - arena->used)
            return Z_NULL;
        voidpf p = arena->block.data() + arena->used;
        arena->used += bytes;
        return p;
    }
    static void free(voidpf, voidpf) {}
};

// The helper thread: inflates the IDAT data into the ring, every row, and
// then checks that the stream ends there with the last IDAT byte. The
// window size is the stream's own (as libpng asks zlib for it).
void inflateRows(const unsigned char* d, const PngLayout& layout, z_stream& stream, RowRing& ring)
{
    size_t next_chunk = 0;
    auto feed = [&]() {
        while (stream.avail_in == 0 && next_chunk < layout.idats.size()) {
            const size_t at = layout.idats[next_chunk++];
            stream.next_in = const_cast<unsigned char*>(d + at + 8);
            stream.avail_in = (uInt)be32(d + at);
        }
        return stream.avail_in > 0;
    };
    bool ok = true;
    int status = Z_OK;
    int block = 0;
    for (int y = 0; ok && y < ring.height; block = (block + 1) % RowRing::kBlocks) {
        if (!ring.waitFree(block)) {
            ok = false;
            break;
        }
        const int count = std::min(ring.rows_per_block, ring.height - y);
        stream.next_out = ring.block(block);
        stream.avail_out = (uInt)(count * ring.stride);
        while (ok && stream.avail_out > 0) {
            if (status == Z_STREAM_END) {
                ok = false;  // the stream ended before the last row
                break;
            }
            feed();
            status = inflate(&stream, Z_NO_FLUSH);
            // No progress with every byte given: too little image data.
            ok = status == Z_OK || status == Z_STREAM_END || (status == Z_BUF_ERROR && feed());
        }
        if (!ok)
            break;
        ring.fill(block, count);
        y += count;
    }
    // Every row is out: the stream must end here, giving nothing more.
    unsigned char extra[1];
    while (ok && status != Z_STREAM_END) {
        feed();
        stream.next_out = extra;
        stream.avail_out = 1;
        status = inflate(&stream, Z_NO_FLUSH);
        ok = stream.avail_out == 1 && (status == Z_OK || status == Z_STREAM_END);
    }
    // No compressed byte may follow the end of the stream.
    ok = ok && !feed();
    ring.finish(ok);
}

} // namespace

bool pngThreadedDecode(const char* data, size_t size, mokq_ImageInfo* info, mokq_ImageMatrix* red,
                       mokq_ImageMatrix* green, mokq_ImageMatrix* blue)
{
    const auto* d = reinterpret_cast<const unsigned char*>(data);
    PngLayout layout;
    if (!readLayout(d, size, &layout) || layout.interlace != 0)
        return false;
    if ((layout.bit_depth != 8 && layout.bit_depth != 16)
        || (layout.colour_type != 0 && layout.colour_type != 2 && layout.colour_type != 4 && layout.colour_type != 6))
        return false;
    if (layout.width < 1 || layout.height < 1 || layout.width > kMaxImageSide || layout.height > kMaxImageSide
        || (qint64)layout.width * layout.height > kMaxImagePixels)
        return false;
    const int channels = layout.colour_type == 0 ? 1 : layout.colour_type == 4 ? 2 : layout.colour_type == 2 ? 3 : 4;
    const int bpp = channels * layout.bit_depth / 8;
    const size_t row_bytes = (size_t)layout.width * bpp;

    try {
        // libpng's word on everything but the image data.
        std::vector<unsigned char> copy;
        int depth = 0, type = 0;
        bool trns = false;
        if (!smallCopy(d, layout, &copy) || !pngHeaderChunksClean(copy.data(), copy.size(), &depth, &type, &trns)
            || depth != layout.bit_depth || type != layout.colour_type)
            return false;

        const int width = layout.width, height = layout.height;
        if (!red->Alloc(height, width) || !green->Alloc(height, width) || !blue->Alloc(height, width))
            return false;
        RowRing ring(row_bytes + 1, height);
        std::vector<unsigned char> prior(row_bytes, 0);
        // The stream's memory (its state, and the window zlib makes on the
        // helper thread) comes from this thread, so that the helper
        // allocates nothing and gets no malloc arena of its own.
        ZlibArena arena;
        z_stream stream{};
        stream.zalloc = ZlibArena::alloc;
        stream.zfree = ZlibArena::free;
        stream.opaque = &arena;
        if (inflateInit2(&stream, 0) != Z_OK)
            return false;
        struct StreamEnd {
            z_stream& stream;
            ~StreamEnd() { inflateEnd(&stream); }
        } stream_end{stream};
        // Nothing below may throw until the helper is joined.
        std::thread inflater(inflateRows, d, std::cref(layout), std::ref(stream), std::ref(ring));

        // Checksums of the image data while the first rows inflate.
        bool ok = true;
        for (const size_t at : layout.idats)
            ok = ok && crcMatches(d + at, be32(d + at));
        const unsigned char* above = prior.data();
        int block = 0;
        for (int y = 0; ok && y < height; block = (block + 1) % RowRing::kBlocks) {
            const int count = ring.waitFull(block);
            if (count == 0) {
                ok = false;
                break;
            }
            unsigned char* rows = ring.block(block);
            for (int i = 0; ok && i < count; ++i, ++y) {
                unsigned char* row = rows + (size_t)i * ring.stride;
                ok = unfilterRow(row[0], row + 1, above, row_bytes, bpp);
                unsigned short* r = red->Row(height - 1 - y);
                unsigned short* g = green->Row(height - 1 - y);
                unsigned short* b = blue->Row(height - 1 - y);
                if (layout.bit_depth == 8)
                    rowToPlanes8(row + 1, channels, width, r, g, b);
                else
                    rowToPlanes16(row + 1, channels, width, r, g, b);
                // The row above the next one; the last row of a block is
                // kept until the block after it is unfiltered.
                if (i + 1 < count) {
                    above = row + 1;
                } else {
                    std::memcpy(prior.data(), row + 1, row_bytes);
                    above = prior.data();
                }
            }
            ring.release(block);
        }
        if (!ok)
            ring.halt();
        inflater.join();
        if (!ok || !ring.streamWhole())
            return false;
        g_threaded_decodes.fetch_add(1, std::memory_order_relaxed);
        fillPngInfo(info, width, height, layout.bit_depth, layout.colour_type, trns);
        info->attachPlanes(red, green, blue);
        return true;
    } catch (const std::exception&) {
        // Out of memory, or no thread to be had: libpng does it alone.
        return false;
    }
}

int threadedPngDecodes()
{
    return g_threaded_decodes.load(std::memory_order_relaxed);
}

} // namespace mok_decode
