// The ImageMagick path: the coder is pinned, the header is pinged against
// the pixel budget, and only the first frame is decoded from the bytes in
// memory. Also installs the coder allow-list and the resource limits.

// std
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

// Magick++
#include <Magick++.h>
#include <magick/policy.h>

// Local
#include "mok_decode.h"
#include "mok_decode_p.h"
#include "mok_formats_p.h"
#include "mok_orientation.h"
#include "mok_stage_timer.h"
#include "mokq_image_info.h"
#include "mokq_matrix.h"

namespace {

using mok_decode::kMaxImageSide;
using mok_decode::setError;
using mok_decode::withinBudget;

// ---------------------------------------------------------------------------
// The allow-list and the resource limits, installed once per process.

QByteArray securityPolicyXml()
{
    // XC (a constant colour) only ever comes from program code: decoding
    // pins the coder and never passes a file name to ImageMagick.
    QByteArray xml = "<policymap>"
                     "<policy domain=\"delegate\" rights=\"none\" pattern=\"*\"/>"
                     "<policy domain=\"coder\" rights=\"none\" pattern=\"*\"/>"
                     "<policy domain=\"path\" rights=\"none\" pattern=\"@*\"/>";
    xml += "<policy domain=\"coder\" rights=\"read|write\" pattern=\"{";
    xml += allowedCoderNames_P().join(',').toLatin1();
    xml += ",XC}\"/>";
    // Pixel caches in fresh anonymous memory: rows a coder never writes
    // (a file that ends early) read as zero, not as an earlier image.
    xml += "<policy domain=\"cache\" name=\"memory-map\" value=\"anonymous\"/>";
    xml += "</policymap>";
    return xml;
}

QString colourTypeName(const MagickCore::Image* image, bool cmyk)
{
    QString name;
    if (cmyk)
        name = "CMYK";
    else if (image->type == MagickCore::BilevelType)
        name = "Bilevel";
    else if ((image->colorspace == MagickCore::GRAYColorspace || image->colorspace == MagickCore::LinearGRAYColorspace)
             || image->type == MagickCore::GrayscaleType || image->type == MagickCore::GrayscaleMatteType)
        name = "Grayscale";
    else if (image->storage_class == MagickCore::PseudoClass
             || image->type == MagickCore::PaletteType || image->type == MagickCore::PaletteMatteType)
        name = "Palette";
    else
        name = "TrueColor";
    if (image->matte)
        name += "Alpha";
    return name;
}

bool isFloatingPoint(const Magick::Image& image, const QString& coder)
{
    if (coder == "PFM" || coder == "EXR" || coder == "HDR")
        return true;
    const char* format = MagickCore::GetImageProperty(image.constImage(), "quantum:format");
    return format && std::strcmp(format, "floating-point") == 0;
}

// ---------------------------------------------------------------------------
// What the decoded pixels mean: orientation, colour model, value units and
// the canvas of a first frame.

// TIFFs that ImageMagick reads through libtiff's RGBA interface (JPEG data
// other than 8-bit CMYK, old-style or new-style) arrive as RGB whatever the
// photometric tag says, and already mirrored for orientations 2 to 8:
// libtiff flips rows and columns but never transposes.
bool tiffReadAsRgba(const MagickCore::Image* image, const QString& coder)
{
    return coder == "TIFF" && image->compression == MagickCore::JPEGCompression
        && image->colorspace != MagickCore::CMYKColorspace;
}

// The orientation still to apply to the decoded pixels of a file that
// declares `declared` (1..8; anything else counts as 1).
int orientationLeft(int declared, bool mirrored_by_reader)
{
    if (declared < 1 || declared > 8)
        return 1;
    static const int kAfterMirror[9] = {1, 1, 1, 1, 1, 5, 7, 5, 7};
    return mirrored_by_reader ? kAfterMirror[declared] : declared;
}

bool isGrey(const MagickCore::Image* image)
{
    return image->colorspace == MagickCore::GRAYColorspace || image->colorspace == MagickCore::LinearGRAYColorspace;
}

// Indices into a colour map whose entries hold 8-bit values (TIFF colour
// maps are 16-bit fields that writers fill from 8-bit values, TGA 15- and
// 16-bit entries are widened to 8 bits).
bool isPaletteImage(const MagickCore::Image* image, const QString& coder)
{
    return image->storage_class == MagickCore::PseudoClass && !isGrey(image)
        && (coder == "BMP" || coder == "PNG" || coder == "GIF" || coder == "TGA" || coder == "TIFF");
}

bool propertyIs(const MagickCore::Image* image, const char* key, const char* value)
{
    const char* v = MagickCore::GetImageProperty(image, key);
    return v && std::strcmp(v, value) == 0;
}

// One bit per pixel holding black and white, without transparency: a
// two-entry black-and-white map of 1-bit indices, or a 1-bit greyscale PNG
// (which this ImageMagick widens to 8 bits).
bool isBilevelFile(const MagickCore::Image* image, const QString& coder, bool palette)
{
    if (image->matte)
        return false;
    if (palette) {
        if (image->depth != 1 || image->colors != 2 || !image->colormap)
            return false;
        // Samples are 16-bit (Q16).
        auto level = [](const MagickCore::PixelPacket& p) {
            if (p.red == 0 && p.green == 0 && p.blue == 0)
                return 0;
            if (p.red == 65535 && p.green == 65535 && p.blue == 65535)
                return 1;
            return -1;
        };
        const int a = level(image->colormap[0]), b = level(image->colormap[1]);
        return a >= 0 && b >= 0 && a != b;
    }
    return coder == "PNG" && image->storage_class == MagickCore::PseudoClass && isGrey(image)
        && propertyIs(image, "png:IHDR.bit-depth-orig", "1") && propertyIs(image, "png:IHDR.color-type-orig", "0");
}

// Where a first frame lies on its canvas (GIF logical screen, PNG virtual
// page) when the canvas size differs from the frame's: the canvas grows to
// hold a frame that reaches past it, and the parts of a frame at negative
// offsets are cut. An offset alone (TIFF XPosition, PNG oFFs) places
// nothing: the picture is the frame.
struct Canvas {
    qint64 width = 0;
    qint64 height = 0;
    qint64 left = 0;
    qint64 top = 0;
    bool differs = false;  // false: the frame is the whole picture
};

Canvas canvasOf(const MagickCore::Image* image, int w, int h)
{
    Canvas c;
    c.width = w;
    c.height = h;
    const MagickCore::RectangleInfo& page = image->page;
    if (page.width == 0 || page.height == 0 || (page.width == (size_t)w && page.height == (size_t)h))
        return c;
    c.left = (qint64)page.x;
    c.top = (qint64)page.y;
    c.width = std::max<qint64>((qint64)page.width, c.left + w);
    c.height = std::max<qint64>((qint64)page.height, c.top + h);
    c.differs = c.width != w || c.height != h || c.left != 0 || c.top != 0;
    return c;
}

// Puts the frame held by the planes on a canvas of transparent black.
bool placeOnCanvas(const Canvas& c, mokq_ImageMatrix* planes[], int count = 3)
{
    const int w = planes[0]->columns, h = planes[0]->rows;
    const int cw = (int)c.width, ch = (int)c.height;
    std::vector<unsigned short> frame((size_t)w * h);
    const qint64 x0 = std::max<qint64>(0, c.left), x1 = std::min<qint64>(cw, c.left + w);
    for (int p = 0; p < count; ++p) {
        mokq_ImageMatrix* m = planes[p];
        std::copy(m->data, m->data + m->Count(), frame.begin());
        if (!m->Alloc(ch, cw))
            return false;
        m->Fill(0);
        for (int fy = 0; fy < h; ++fy) {
            const qint64 cy = c.top + fy;
            if (cy < 0 || cy >= ch || x0 >= x1)
                continue;
            const unsigned short* src = frame.data() + (size_t)(h - 1 - fy) * w + (x0 - c.left);
            std::copy(src, src + (x1 - x0), m->Row(ch - 1 - (int)cy) + x0);
        }
    }
    return true;
}

// The alpha plane of the decoded pixels: 65535 opaque, 0 transparent,
// row 0 at the bottom; all opaque for an image without alpha.
bool extractAlpha(const Magick::Image& image, int w, int h, bool matte, mokq_ImageMatrix* alpha)
{
    if (!alpha->Alloc(h, w))
        return false;
    if (!matte) {
        alpha->Fill(65535);
        return true;
    }
    const Magick::PixelPacket* px = image.getConstPixels(0, 0, (size_t)w, (size_t)h);
    if (!px)
        return false;
    for (int y = 0; y < h; ++y) {
        const Magick::PixelPacket* src = px + (size_t)y * w;
        unsigned short* a = alpha->Row(h - 1 - y);
        for (int x = 0; x < w; ++x)
            a[x] = (unsigned short)(65535 - src[x].opacity);
    }
    return true;
}

// A warning about metadata alone: a damaged profile ("CorruptImageProfile"
// for XMP or Exif) or text the XML parser stops at ("ParseError missing
// >"). The pixels are whole; such a warning neither marks the image partial
// nor becomes its warning, so that a file reads the same whichever decoder
// takes it.
bool aboutMetadata(const MagickCore::ExceptionInfo* e)
{
    const QString text = QString::fromLocal8Bit(e->reason ? e->reason : "").toLower();
    return text.contains(QLatin1String("profile")) || text.startsWith(QLatin1String("parseerror"));
}

// A warning that data was missing or invalid ("Read error on strip",
// "incorrect count for field", "Premature end of JPEG file"): what was
// decoded may be incomplete, or hold whatever the decoder's buffer held.
// Notes on unknown tags, deprecated compressions, unsorted tags, a damaged
// ancillary chunk or damaged metadata are not among them.
bool warnsOfMissingData(const MagickCore::ExceptionInfo* e)
{
    static const char* const kSigns[] = {"corrupt",  "premature", "missing",        "invalid",
                                         "incorrect", "truncat",  "read error",     "bogus",
                                         "improper",  "not enough", "unexpected end", "insufficient"};
    if (e->severity < MagickCore::WarningException || e->severity >= MagickCore::ErrorException || !e->reason
        || aboutMetadata(e))
        return false;
    if (e->severity == MagickCore::CorruptImageWarning)
        return true;
    const QString text = QString::fromLocal8Bit(e->reason).toLower();
    if (text.contains(QLatin1String("not sorted")))
        return false;
    for (const char* sign : kSigns)
        if (text.contains(QLatin1String(sign)))
            return true;
    return false;
}

// Calls `visit` with an exception and every one listed under it.
template <typename Visit>
void forEachException(const MagickCore::ExceptionInfo* exception, Visit visit)
{
    visit(exception);
    auto* list = static_cast<MagickCore::LinkedListInfo*>(exception->exceptions);
    if (!list)
        return;
    MagickCore::ResetLinkedListIterator(list);
    while (const auto* e = static_cast<const MagickCore::ExceptionInfo*>(MagickCore::GetNextValueInLinkedList(list)))
        visit(e);
}

QString exceptionText(const MagickCore::ExceptionInfo* e)
{
    QString text = QString::fromLocal8Bit(e->reason ? e->reason : "");
    if (e->description)
        text += QStringLiteral(" (") + QString::fromLocal8Bit(e->description) + QLatin1Char(')');
    return text;
}

// One ImageMagick call on bytes in memory, with the coder pinned and only
// the first frame. The bytes are not copied. Returns the image (or null)
// and sorts the exception: an error fails, a warning is reported.
struct CoreResult {
    MagickCore::Image* image = nullptr;
    bool failed = false;
    bool corrupt_warning = false;
    QString message;
};

CoreResult coreDecode(const char* data, size_t size, const std::string& magick, bool ping)
{
    CoreResult result;
    MagickCore::ImageInfo* image_info = MagickCore::AcquireImageInfo();
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    // "CODER:" pins the coder: no detection from the bytes or the name.
    MagickCore::CopyMagickString(image_info->magick, magick.c_str(), MaxTextExtent);
    MagickCore::CopyMagickString(image_info->filename, (magick + ":").c_str(), MaxTextExtent);
    image_info->affirm = MagickCore::MagickTrue;
    image_info->scene = 0;
    image_info->number_scenes = 1;
    MagickCore::Image* image = ping ? MagickCore::PingBlob(image_info, data, size, exception)
                                    : MagickCore::BlobToImage(image_info, data, size, exception);
    // Only the first frame counts, whatever a coder read beyond it.
    if (image && image->next) {
        MagickCore::Image* rest = image->next;
        image->next = nullptr;
        rest->previous = nullptr;
        MagickCore::DestroyImageList(rest);
    }
    // Coders report into the call's exception or into the image's own one;
    // the more severe of the two counts. Of warnings, those about metadata
    // alone are passed over.
    const MagickCore::ExceptionInfo* worst = exception;
    if (image && image->exception.severity > worst->severity)
        worst = &image->exception;
    if (worst->severity >= MagickCore::ErrorException) {
        result.failed = true;
        result.message = exceptionText(worst);
        if (image)
            MagickCore::DestroyImageList(image);
        image = nullptr;
    } else {
        const MagickCore::ExceptionInfo* shown = nullptr;
        auto weigh = [&](const MagickCore::ExceptionInfo* e) {
            if (e->severity < MagickCore::WarningException || aboutMetadata(e))
                return;
            if (!shown || e->severity > shown->severity)
                shown = e;
            result.corrupt_warning = result.corrupt_warning || warnsOfMissingData(e);
        };
        forEachException(exception, weigh);
        if (image)
            forEachException(&image->exception, weigh);
        if (shown)
            result.message = exceptionText(shown);
    }
    if (!image && result.message.isEmpty())
        result.message = QStringLiteral("No image was loaded");
    result.image = image;
    MagickCore::DestroyExceptionInfo(exception);
    MagickCore::DestroyImageInfo(image_info);
    return result;
}

// Reads only the header and refuses a size over the budget.
bool pingWithinBudget(const char* data, size_t size, const std::string& magick, QString* warning, QString* error)
{
    CoreResult probe = coreDecode(data, size, magick, true);
    if (!probe.image) {
        setError(error, QStringLiteral("Cannot read the image header: ") + probe.message);
        return false;
    }
    const qint64 pw = (qint64)probe.image->columns;
    const qint64 ph = (qint64)probe.image->rows;
    MagickCore::DestroyImageList(probe.image);
    if (!probe.message.isEmpty())
        *warning = probe.message;
    if (pw < 1 || ph < 1) {
        setError(error, QStringLiteral("No image in the file"));
        return false;
    }
    return withinBudget(pw, ph, error);
}

} // namespace

void initImageLibSecurity_MI()
{
    static std::once_flag once;
    std::call_once(once, []() {
        const QByteArray xml = securityPolicyXml();
        MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
        MagickCore::SetMagickSecurityPolicy(xml.constData(), exception);
        MagickCore::DestroyExceptionInfo(exception);
        // Limits only tighten what the system policy allows. The time
        // resource is never set: reaching it ends the process.
        Magick::ResourceLimits::width(kMaxImageSide);
        Magick::ResourceLimits::height(kMaxImageSide);
        Magick::ResourceLimits::area((MagickCore::MagickSizeType)kMaxImagePixels);
        Magick::ResourceLimits::listLength(64);
        Magick::ResourceLimits::disk((MagickCore::MagickSizeType)2 * 1024 * 1024 * 1024);
    });
}

namespace mok_decode {

bool magickDecode(const char* data, size_t size, const QString& coder, mokq_ImageInfo* info,
                  mokq_ImageMatrix* red, mokq_ImageMatrix* green, mokq_ImageMatrix* blue,
                  mokq_StageTimer* decode_timer, QString* error, mokq_ImageMatrix* alpha)
{
    const std::string magick = coder.toStdString();
    QString warning;

    // Header first: the declared size must fit the budget (Netpbm headers
    // were checked by the sniffer).
    if (!isNetpbm(coder) && !pingWithinBudget(data, size, magick, &warning, error))
        return false;

    // A decoder warning keeps what was decoded ("Premature end of JPEG
    // file"); a warning of missing or invalid data marks the image as partly
    // decoded. An error means no pixel data could be trusted.
    CoreResult decoded = coreDecode(data, size, magick, false);
    if (!decoded.image) {
        setError(error, QStringLiteral("No pixel data could be read: ") + decoded.message);
        return false;
    }
    if (!decoded.message.isEmpty())
        warning = decoded.message;
    try {
        // Owns the image from here; it dies with this scope, so no pixel
        // cache outlives the load.
        Magick::Image image(decoded.image);
        const int w = (int)image.columns();
        const int h = (int)image.rows();
        if (!image.isValid() || w < 1 || h < 1) {
            setError(error, warning.isEmpty() ? QStringLiteral("No image was decoded") : warning);
            return false;
        }
        if (!withinBudget(w, h, error))
            return false;
        const MagickCore::Image* core = image.constImage();
        const MagickCore::ColorspaceType cs = core->colorspace;
        const bool cmyk = cs == MagickCore::CMYKColorspace;
        const bool rgba_tiff = tiffReadAsRgba(core, coder);
        const bool palette = isPaletteImage(core, coder);
        const bool bilevel = isBilevelFile(core, coder, palette);
        const QString colour_type = bilevel ? QStringLiteral("Bilevel") : colourTypeName(core, cmyk);
        const int depth = bilevel ? 1 : (int)core->depth;
        const bool had_alpha = core->matte != MagickCore::MagickFalse;
        const bool floating = isFloatingPoint(image, coder);
        // The tag's value is stored unchecked in the enumeration (a TIFF may
        // say 16): read it as the integer it is, never as the enum.
        int declared_orientation = 0;
        static_assert(sizeof declared_orientation == sizeof core->orientation, "enum is int-sized");
        std::memcpy(&declared_orientation, &core->orientation, sizeof declared_orientation);
        const int orientation = declared_orientation >= 1 && declared_orientation <= 8 ? declared_orientation : 1;
        const int orientation_left = orientationLeft(orientation, rgba_tiff);
        const Canvas canvas = canvasOf(core, w, h);
        if (!withinBudget(canvas.width, canvas.height, error))
            return false;
        // The canvas obeys the side limits the decoder itself ran under, so
        // a tighter limit set for ImageMagick also bounds what is placed.
        const MagickCore::MagickSizeType max_width = MagickCore::GetMagickResourceLimit(MagickCore::WidthResource);
        const MagickCore::MagickSizeType max_height = MagickCore::GetMagickResourceLimit(MagickCore::HeightResource);
        if ((MagickCore::MagickSizeType)canvas.width > max_width
            || (MagickCore::MagickSizeType)canvas.height > max_height) {
            setError(error, QStringLiteral("Image too large: %1 x %2").arg(canvas.width).arg(canvas.height));
            return false;
        }

        // Anything but RGB-like or grey samples goes to sRGB first; the
        // RGBA interface of libtiff has already delivered RGB.
        if (!rgba_tiff
            && !(cs == MagickCore::sRGBColorspace || cs == MagickCore::RGBColorspace
                 || cs == MagickCore::GRAYColorspace || cs == MagickCore::LinearGRAYColorspace
                 || cs == MagickCore::UndefinedColorspace
                 || cs == MagickCore::TransparentColorspace || cs == MagickCore::Rec601LumaColorspace
                 || cs == MagickCore::Rec709LumaColorspace)) {
            image.colorSpace(Magick::sRGBColorspace);
        }
        decode_timer->stop();
        const mokq_StageTimer extraction_timer(mokq_Stage::Extraction);
        mokq_ImageMatrix* planes[3] = {red, green, blue};
        if (!extractPlanes(image, w, h, red, green, blue) || (canvas.differs && !placeOnCanvas(canvas, planes))
            || !orientPlanes_MI(orientation_left, red, green, blue)) {
            setError(error, QStringLiteral("Out of memory"));
            return false;
        }
        if (alpha && (!extractAlpha(image, w, h, had_alpha, alpha) || (canvas.differs && !placeOnCanvas(canvas, &alpha, 1))
                      || !orientPlane_MI(orientation_left, alpha))) {
            setError(error, QStringLiteral("Out of memory"));
            return false;
        }

        info->loaded = true;
        info->format = coder;
        info->format_description = coderDescription_P(coder);
        info->width = red->columns;
        info->height = red->rows;
        info->depth = depth;
        info->color_type = colour_type;
        info->had_alpha = had_alpha || canvas.differs;
        info->orientation = orientation;
        // Palette values are in the units of their entries (8 bits).
        info->value_divisor = floating ? 1 : palette ? 257 : valueDivisor(depth);
        info->partial = decoded.corrupt_warning;
        info->clamped = floating;
        info->warning = warning;
        info->attachPlanes(red, green, blue);
        return true;
    } catch (const Magick::Exception& e) {
        setError(error, QString::fromLocal8Bit(e.what()));
        return false;
    } catch (const std::bad_alloc&) {
        setError(error, QStringLiteral("Out of memory"));
        return false;
    }
}

// The bytes of the file being decoded. The buffer is kept for the next
// frame (files of a sequence have similar sizes, and a fresh buffer costs

} // namespace mok_decode
