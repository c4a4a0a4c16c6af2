// Qt
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>

// Local
#include "mokq_labels_p.h"
#include "mokqtlib.h"

namespace {

// Supplies fixed English and Japanese texts, a font family for Japanese, and a file test.
// getClassLabel_MC sends one special id pair to the font search and passes the rest to
// mokq_labels::text, which finds a table row through a hash and picks a column by language code.
// The hash and the font family are worked out on first need and then kept for the rest of the run.
// A lookup that finds nothing gives back the label id or a generic family name rather than an
// error.
struct LabelText {
    const char* class_id;
    const char* label_id;
    const char* en;
    const char* jp;
};

// The framework's own texts: dialogs, about box, update check, help viewer.
const LabelText label_table[] = {
    {"Property", "Title", "Options", "オプション"},
    {"Property", "GroupDisplay", "Display", "表示"},
    {"Property", "GroupDirs", "Directories", "ディレクトリー"},
    {"Property", "Language", "Language", "言語"},
    {"Property", "English", "English", "English"},
    {"Property", "Japanese", "日本語 (Japanese)", "日本語"},
    {"Property", "OtherLanguage", "Other (%1)", "その他 (%1)"},
    {"Property", "TextureSmoothing", "Texture smoothing (0 nearest, 1 linear)",
     "テクスチャの補間 (0 最近傍, 1 線形)"},
    {"Property", "StatSampleCount", "Statistics sample points (0 none)",
     "統計のサンプル点数 (0 なし)"},
    {"Property", "ShowWiperScopeLine", "Draw the wiper line and the scope outline",
     "ワイパーの線とスコープの枠を表示"},
    {"Property", "WiperScopeColor", "Line colour while following the mouse",
     "マウスに追従する時の線の色"},
    {"Property", "WiperScopeFixedColor", "Line colour while the position is fixed",
     "位置を固定した時の線の色"},
    {"Property", "ScopeHalfSize", "Half side of the scope box (pixels)",
     "スコープの半辺の長さ (ピクセル)"},
    {"Property", "GroupDifference", "Differences", "差分"},
    {"Property", "DiffThreshold", "Difference threshold (image units)", "差分のしきい値 (画像の単位)"},
    {"Property", "DiffGain", "Difference gain", "差分の増幅率"},
    {"Property", "DiffMarkPixels", "Mark differing pixels", "差のある画素に印を付ける"},
    {"Property", "DiffMarkerColor", "Marker colour", "印の色"},
    {"Property", "FlickerRate", "Flicker rate (images per second)", "フリッカーの速さ (1秒あたりの切り替え回数)"},
    {"Property", "DiffCriterion", "A frame differs for Next/Previous Difference when",
     "次/前の差分フレームで差ありとする条件"},
    {"Property", "CriterionPixel", "a pixel differs beyond the threshold", "しきい値を超えて違う画素がある"},
    {"Property", "CriterionSsim", "its SSIM is below", "SSIM が次の値より小さい"},
    {"Property", "CriterionDeltaE", "its mean Delta E 2000 is above", "平均色差 ΔE2000 が次の値より大きい"},
    {"Property", "DiffMinSsim", "SSIM limit", "SSIM の下限"},
    {"Property", "DiffMaxDeltaE", "Delta E limit", "ΔE の上限"},
    {"Property", "DiffAlpha", "Images with alpha are compared", "アルファのある画像の比較"},
    {"Property", "AlphaPremultiply", "colour times alpha, and alpha", "色にアルファを掛け、アルファも比較"},
    {"Property", "AlphaCompare", "colour and alpha independently", "色とアルファを別々に比較"},
    {"Property", "AlphaIgnore", "colour alone (alpha ignored)", "色のみ (アルファは無視)"},
    {"Property", "GroupPlayback", "Playback", "再生"},
    {"Property", "PlayRate", "Playback rate (frames per second)", "再生速度 (1秒あたりのフレーム数)"},
    {"Property", "PlayRateOwn", "The movie's own (else 24)", "動画自身の速度 (その他は24)"},
    {"Property", "PlayLoop", "Loop at the end", "最後まで再生したら最初に戻る"},
    {"Property", "CacheBudget", "Frame cache memory", "フレームキャッシュのメモリー"},
    {"Property", "LastImageDir1", "First image directory", "1枚目の画像のディレクトリー"},
    {"Property", "LastImageDir2", "Second image directory", "2枚目の画像のディレクトリー"},
    {"Property", "LastFrameDir1", "First frame directory", "1つ目のフレームのディレクトリー"},
    {"Property", "LastFrameDir2", "Second frame directory", "2つ目のフレームのディレクトリー"},
    {"Property", "Browse", "Browse...", "参照..."},
    {"Property", "ChooseColor", "Choose Colour", "色を選択"},
    {"Property", "ChooseDir", "Choose Directory", "ディレクトリーを選択"},
    {"Property", "Defaults", "Defaults", "初期値に戻す"},
    {"Property", "OK", "OK", "OK"},
    {"Property", "Cancel", "Cancel", "キャンセル"},
    {"About", "Title", "About %1", "%1について"},
    {"About", "Version", "Version", "バージョン"},
    {"About", "Released", "Released", "リリース日"},
    {"About", "Company", "Company", "会社"},
    {"About", "Contact", "Contact", "連絡先"},
    {"About", "Website", "Website", "ウェブサイト"},
    {"About", "Blog", "Development blog", "開発ブログ"},
    {"Update", "Title", "Check for Update", "最新バージョンを確認"},
    {"Update", "NeedsNetwork",
     "Checking for a newer release needs a network connection, which this installation does "
     "not use. No check was made.",
     "最新バージョンの確認にはネットワーク接続が必要ですが、この環境では使用しません。確認は行われませんでした。"},
    {"Update", "Installed", "Installed version", "インストールされているバージョン"},
    {"Help", "NotFound", "Help collection not found", "ヘルプファイルが見つかりません"},
    {"Help", "Unreadable", "The help collection could not be opened",
     "ヘルプファイルを開けませんでした"},
    {"Help", "LookedFor", "The help viewer looked for this file:", "次のファイルを探しました:"},
};

// Installed family for Japanese text: a known Japanese Gothic first, then any
// family whose writing systems include Japanese, else the generic sans.
QString japaneseGothicFamily()
{
    // QFontDatabase needs a QGuiApplication, so without one the generic name is returned at once.
    // The cast also fails when no application object exists. The result is not cached here, so a
    // call made after the GUI application starts still does the real search.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QStringLiteral("Sans Serif");
    // An empty string means "not searched yet". Each search ends by storing a non-empty name, so
    // the font list is walked once and fonts installed later in the run are not noticed.
    static QString cached;
    if (!cached.isEmpty())
        return cached;

    const QFontDatabase database;
    const QStringList families = database.families();
    // The preferred names form the outer loop, so their order decides, not the order of the
    // installed fonts. With both "Noto Sans CJK JP" and "IPAGothic" installed, IPAGothic wins. The
    // whole name must match apart from case, and the database's own spelling is returned.
    for (const char* preferred : {"IPAGothic", "IPAPGothic", "Noto Sans CJK JP"}) {
        for (const QString& family : families)
            if (family.compare(QLatin1String(preferred), Qt::CaseInsensitive) == 0)
                return cached = family;
    }
    // Reached only when none of the preferred names is installed. The generic fallback is cached
    // as well, so a system without Japanese fonts is not searched again.
    const QStringList japanese = database.families(QFontDatabase::Japanese);
    return cached = japanese.isEmpty() ? QStringLiteral("Sans Serif") : japanese.first();
}

} // namespace

namespace mokq_labels {

bool isJapanese(int language)
{
    // Every other code selects English, including codes that stand for neither language.
    return language == 59;
}

QString text(const QString& class_id, const QString& label_id, int language)
{
    using Key = QPair<QString, QString>;
    // Built once, on the first call, by the lambda that is run on the spot. The values point into
    // label_table, which lives as long as the program, so they stay valid.
    static const QHash<Key, const LabelText*> index = [] {
        QHash<Key, const LabelText*> h;
        for (const LabelText& entry : label_table) {
            // The key needs both ids because label ids repeat between classes: "Title" occurs
            // under Property, About and Update.
            const Key key(QString::fromLatin1(entry.class_id), QString::fromLatin1(entry.label_id));
            // If two rows share a key, the earlier one is kept. A plain insert would let the later
            // row replace it.
            if (!h.contains(key))
                h.insert(key, &entry);
        }
        return h;
    }();
    // The match is exact, including case. The nullptr default is what tells an unknown pair from a
    // found row.
    const LabelText* entry = index.value(Key(class_id, label_id), nullptr);
    if (!entry)
        return label_id;
    // The table's texts hold characters outside Latin-1, in the English column too, so they are
    // decoded as UTF-8, while the ids are plain ASCII.
    return QString::fromUtf8(isJapanese(language) ? entry->jp : entry->en);
}

} // namespace mokq_labels

bool fileExist_MC(const QString& path)
{
    // isFile() follows symbolic links, so a link to a regular file counts and a dangling link does
    // not.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QString getClassLabel_MC(const QString& class_id, const QString& label_id, int language)
{
    // This pair is answered before the table is consulted, so a table row with the same ids would
    // never be used. The language plays no part in the answer.
    if (class_id == QLatin1String("Control") && label_id == QLatin1String("Gothic"))
        return japaneseGothicFamily();
    return mokq_labels::text(class_id, label_id, language);
}
