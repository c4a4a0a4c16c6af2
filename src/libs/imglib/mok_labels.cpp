// The image library's own labels, English and Japanese.

// Qt
#include <QHash>

// Local
#include "mok_decode.h"

namespace {

// Turns a class ID and a label ID into display text in one of two languages. The texts sit in a
// constant table, and the first lookup builds a hash over it, keyed by both IDs joined with a
// slash; later lookups reuse that hash. The language number matters only at the end, when one of
// the two texts of the found row is chosen.
constexpr int kJapanese = 59;  // QLocale::Japanese

// One row per label. The two IDs form the lookup key, and both texts must be filled in, as neither
// stands in for the other.
struct Label {
    const char* class_id;
    const char* label_id;
    const char* english;
    const char* japanese;  // UTF-8
};

// A new label needs only a new row here. Its ID pair should be unique, because a later row with
// the same pair would replace the earlier one in the index. Orientation1 to Orientation8 end in
// the orientation codes that mok_orientation.h lists.
const Label kLabels[] = {
    {"ImageCommon", "Red", "Red", "赤"},
    {"ImageCommon", "Green", "Green", "緑"},
    {"ImageCommon", "Blue", "Blue", "青"},
    {"ImageCommon", "FileName", "File Name", "ファイル名"},
    {"ImageCommon", "Directory", "Directory", "ディレクトリ"},
    {"ImageCommon", "Format", "Format", "フォーマット"},
    {"ImageCommon", "Width", "Width", "幅"},
    {"ImageCommon", "Height", "Height", "高さ"},
    {"ImageCommon", "Orientation", "Orientation", "向き"},
    {"ImageCommon", "Orientation1", "As stored", "保存どおり"},
    {"ImageCommon", "Orientation2", "Mirrored left to right", "左右反転"},
    {"ImageCommon", "Orientation3", "Rotated 180°", "180°回転"},
    {"ImageCommon", "Orientation4", "Mirrored top to bottom", "上下反転"},
    {"ImageCommon", "Orientation5", "Mirrored left to right, rotated 90° counter-clockwise", "左右反転し反時計回りに90°回転"},
    {"ImageCommon", "Orientation6", "Rotated 90° clockwise", "時計回りに90°回転"},
    {"ImageCommon", "Orientation7", "Mirrored left to right, rotated 90° clockwise", "左右反転し時計回りに90°回転"},
    {"ImageCommon", "Orientation8", "Rotated 90° counter-clockwise", "反時計回りに90°回転"},
    {"ImageCommon", "BitDepth", "Bit Depth", "ビット深度"},
    {"ImageCommon", "ColorType", "Color Type", "カラータイプ"},
    {"ImageCommon", "FileSize", "File Size", "ファイルサイズ"},
    {"ImageCommon", "Modified", "Modified", "更新日時"},
    {"ImageCommon", "ValueDivisor", "Value Divisor", "値の除数"},
    {"ImageCommon", "Decoding", "Decoding", "デコード"},
    {"ImageCommon", "Complete", "Complete", "完全"},
    {"ImageCommon", "Partial", "Partial", "部分的"},
    {"ImageCommon", "Clamped", "Clamped to range", "範囲内に制限"},
    {"ImageCommon", "Codec", "Codec", "コーデック"},
    {"ImageCommon", "PixelFormat", "Pixel Format", "ピクセルフォーマット"},
    {"ImageCommon", "FrameRate", "Frame Rate", "フレームレート"},
    {"ImageCommon", "TimeStamp", "Time Stamp", "タイムスタンプ"},
    {"ImageCommon", "TimeCode", "Time Code", "タイムコード"},
    {"ImageCommon", "ColourMatrix", "Colour Matrix", "色変換行列"},
    {"ImageCommon", "Range", "Range", "レンジ"},
    {"ImageCommon", "LimitedRange", "Limited", "リミテッド"},
    {"ImageCommon", "FullRange", "Full", "フル"},
    {"ImageCommon", "Transfer", "Transfer", "伝達特性"},
    {"ImageCommon", "Unknown", "Unknown", "不明"},
    {"ImageCommon", "Assumed", "(assumed)", "(推定)"},
    {"ImageCommon", "Mean", "Mean", "平均"},
    {"ImageCommon", "StdDev", "Standard Deviation", "標準偏差"},
    {"ImageCommon", "Minimum", "Minimum", "最小"},
    {"ImageCommon", "Median", "Median", "中央値"},
    {"ImageCommon", "Maximum", "Maximum", "最大"},
};

} // namespace

QString MokImgLib::getImageLibLabel(const QString& class_id, const QString& label_id, int language)
{
    // Built once, on the first call, with initialisation of the static guarded by the language
    // against concurrent callers. The values point into kLabels, which lives as long as the
    // program, so they stay valid.
    static const QHash<QString, const Label*> index = []() {
        QHash<QString, const Label*> h;
        for (const Label& l : kLabels)
            h.insert(QString::fromLatin1(l.class_id) + QLatin1Char('/') + QString::fromLatin1(l.label_id), &l);
        return h;
    }();
    // "ImageCommon" and "Width" look up "ImageCommon/Width". Matching is exact, including case.
    const Label* l = index.value(class_id + QLatin1Char('/') + label_id, nullptr);
    if (!l)
        return label_id;
    // The English texts need UTF-8 decoding as well, since some contain a degree sign.
    return QString::fromUtf8(language == kJapanese ? l->japanese : l->english);
}
