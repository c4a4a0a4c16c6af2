// The ImageMagick path: the coder is pinned, the header is pinged against
// the pixel budget, and only the first frame is decoded from the bytes in
// memory. Also installs the coder allow-list and the resource limits.

// std
#include <cstring>
#include <mutex>

// Magick++
#include <Magick++.h>
#include <magick/policy.h>

// Local
#include "mok_decode.h"
#include "mok_decode_p.h"
#include "mok_formats_p.h"
#include "mok_stage_timer.h"
#include "mokq_image_info.h"

namespace {

using mok_decode::kMaxImageSide;
using mok_decode::setError;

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
    // the more severe of the two counts.
    const MagickCore::ExceptionInfo* worst = exception;
    if (image && image->exception.severity > worst->severity)
        worst = &image->exception;
    const MagickCore::ExceptionType severity = worst->severity;
    if (severity != MagickCore::UndefinedException) {
        result.message = QString::fromLocal8Bit(worst->reason ? worst->reason : "");
        if (worst->description)
            result.message += QStringLiteral(" (") + QString::fromLocal8Bit(worst->description) + QLatin1Char(')');
    }
    if (severity >= MagickCore::ErrorException) {
        result.failed = true;
        if (image)
            MagickCore::DestroyImageList(image);
        image = nullptr;
    } else if (severity == MagickCore::CorruptImageWarning) {
        result.corrupt_warning = true;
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
    if (pw > kMaxImageSide || ph > kMaxImageSide || pw * ph > kMaxImagePixels) {
        setError(error, QStringLiteral("Image too large (%1 x %2)").arg(pw).arg(ph));
        return false;
    }
    return true;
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
                  mokq_StageTimer* decode_timer, QString* error)
{
    const std::string magick = coder.toStdString();
    QString warning;

    // Header first: the declared size must fit the budget (Netpbm headers
    // were checked by the sniffer).
    if (!isNetpbm(coder) && !pingWithinBudget(data, size, magick, &warning, error))
        return false;

    // A decoder warning keeps what was decoded ("Premature end of JPEG
    // file"); only a corrupt-image warning marks the image as partly decoded.
    CoreResult decoded = coreDecode(data, size, magick, false);
    if (!decoded.image) {
        setError(error, decoded.message);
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
        if ((qint64)w > kMaxImageSide || (qint64)h > kMaxImageSide || (qint64)w * h > kMaxImagePixels) {
            setError(error, QStringLiteral("Image too large (%1 x %2)").arg(w).arg(h));
            return false;
        }
        const MagickCore::Image* core = image.constImage();
        const MagickCore::ColorspaceType cs = core->colorspace;
        const bool cmyk = cs == MagickCore::CMYKColorspace;
        const QString colour_type = colourTypeName(core, cmyk);
        const int depth = (int)core->depth;
        const bool had_alpha = core->matte != MagickCore::MagickFalse;
        const bool floating = isFloatingPoint(image, coder);

        // Anything but RGB-like or grey samples goes to sRGB first.
        if (!(cs == MagickCore::sRGBColorspace || cs == MagickCore::RGBColorspace
              || cs == MagickCore::GRAYColorspace || cs == MagickCore::LinearGRAYColorspace
              || cs == MagickCore::UndefinedColorspace
              || cs == MagickCore::TransparentColorspace || cs == MagickCore::Rec601LumaColorspace
              || cs == MagickCore::Rec709LumaColorspace)) {
            image.colorSpace(Magick::sRGBColorspace);
        }
        decode_timer->stop();
        const mokq_StageTimer extraction_timer(mokq_Stage::Extraction);
        if (!extractPlanes(image, w, h, red, green, blue)) {
            setError(error, QStringLiteral("Out of memory"));
            return false;
        }

        info->loaded = true;
        info->format = coder;
        info->format_description = coderDescription_P(coder);
        info->width = w;
        info->height = h;
        info->depth = depth;
        info->color_type = colour_type;
        info->had_alpha = had_alpha;
        info->value_divisor = floating ? 1 : valueDivisor(depth);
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
