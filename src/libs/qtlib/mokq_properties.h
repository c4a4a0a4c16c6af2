#pragma once

// Qt
#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>

// One typed option with its default. Values are kept in memory; the owning
// mokq_Properties loads and stores them all at once.
class mokq_EnvItem
{
public:
    enum Kind { Bool, Integer, Color, String };

    mokq_EnvItem(const QString& key, Kind kind, const QVariant& def,
                 int min_value = 0, int max_value = 0);

    bool getBool() const;
    int getInteger() const;
    QColor getColor() const;       // stored as "#rrggbb"
    QString getString() const;

    // Sets from text: "true"/"false"/"1"/"0" for Bool, a decimal for Integer,
    // a colour name for Color. Text that does not parse, or an integer out of
    // [min_value, max_value], leaves the value unchanged and returns false.
    bool Set(const QString& text);
    bool Set(const char* text);    // keeps string literals away from Set(bool)
    bool Set(int value);
    bool Set(bool value);
    bool Set(const QColor& value);

    void reset();                  // back to the default
    // Takes a stored value; falls back to the default when it has the
    // wrong type or range.
    void load(const QVariant& stored);
    QVariant toStored() const;

    QString key;
    Kind kind;
    QVariant def;
    QVariant value;
    int min_value;
    int max_value;
    // Integer items: when not empty, the only values accepted (within the
    // range as well).
    QList<int> choices;
};

// The application's options, stored through QSettings(company, application)
// in the group "Properties" (never touching "geometry" and "windowState").
class mokq_Properties
{
public:
    mokq_Properties();

    void InitEnv(const QString& company, const QString& application);
    void setRegEnv(const QString& company, const QString& application);

    QList<mokq_EnvItem*> items();

    // In the order they lie in the object.
    mokq_EnvItem textureSmoothing;     // 0 nearest, else linear; 0..1
    mokq_EnvItem statSampleCount;      // 0..1000000, default 10000
    mokq_EnvItem showWiperScopeLine;   // default true
    mokq_EnvItem wiperScopeColor;      // line colour while following the mouse
    mokq_EnvItem wiperScopeFixedColor; // line colour while fixed
    mokq_EnvItem scopeHalfSize;        // pane pixels, 4..2048, default 64
    mokq_EnvItem language;             // QLocale::Language; 59 Japanese, 31 English
    mokq_EnvItem lastImageDir1;
    mokq_EnvItem lastImageDir2;
    mokq_EnvItem lastFrameDir1;
    mokq_EnvItem lastFrameDir2;
    // The difference view and the measurements.
    mokq_EnvItem diffThreshold;        // image units (0..255 8-bit, 0..65535 16-bit), default 0
    mokq_EnvItem diffGain;             // a power of two 1..32768, 255 or 65535, default 1
    mokq_EnvItem diffMarkPixels;       // differing pixels in the marker colour, default false
    mokq_EnvItem diffMarkerColor;      // default red
    mokq_EnvItem flickerRate;          // image changes per second, 1..20, default 2
    mokq_EnvItem diffStyle;            // id of the difference view's style, 0..63, default 0 (Gain)
    mokq_EnvItem diffLogScale;         // heat map on a logarithmic scale, default false
    // What makes a measured frame a differing one for Next/Previous
    // Difference and the Image List marks: 0 any pixel beyond the threshold,
    // 1 an SSIM below diffMinSsim, 2 a mean Delta E 2000 above diffMaxDeltaE.
    mokq_EnvItem diffCriterion;
    mokq_EnvItem diffMinSsim;          // SSIM in ten-thousandths, 0..10000, default 9900
    mokq_EnvItem diffMaxDeltaE;        // Delta E in hundredths, 0..10000, default 230
    // How pairs with alpha are compared: 0 (default) colour times alpha and
    // alpha as a fourth channel, 1 colour and alpha independently, 2 colour
    // alone.
    mokq_EnvItem diffAlpha;
    // Playback and the frame cache.
    mokq_EnvItem playRate;             // frames per second 1..120; 0 (default): the video's own, else 24
    mokq_EnvItem playLoop;             // start again at the end, default true
    mokq_EnvItem cacheBudget;          // MiB of decoded frames kept, 64..1048576, default a quarter of physical memory
};
