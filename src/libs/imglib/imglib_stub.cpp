// Temporary bodies; each moves to its own file when it is built.
#include "mokimglib.h"

// Satisfies the linker for the image-information, image-pair and pixel-statistics classes and for
// the free loading functions. Most bodies ignore their arguments and return a neutral value:
// false, 0, an empty string or an empty list. No file is read and no call prepares anything for a
// later one, so the order of calls does not matter.
mokq_ImageInfo::mokq_ImageInfo() {}
// Assigning a default-constructed object resets the fields together, so a field added to the class
// needs no line here.
void mokq_ImageInfo::clear() { *this = mokq_ImageInfo(); }
void mokq_ImageInfo::setPropsList(QStringList*, QStringList*, const mokq_Properties*) {}
void mokq_ImageInfo::setPropsList(QStringList*, QStringList*, QList<int>*, const mokq_Properties*) {}
void mokq_ImageInfo::setStatList(QStringList*, QStringList*, const mokq_Properties*) {}
void mokq_ImageInfo::setStatList(QStringList*, QStringList*, QList<int>*, const mokq_Properties*) {}
void mokq_ImageInfo::computeStats() {}

mokq_ImageDualSet::mokq_ImageDualSet() {}
void mokq_ImageDualSet::Clear() {}
void mokq_ImageDualSet::setImagePair(const QString&, const QString&) {}
bool mokq_ImageDualSet::setImageDirs(const QString&, const QString&) { return false; }
// No body here assigns valid, so the result rests on how the class initialises it.
bool mokq_ImageDualSet::Valid() const { return valid; }
int mokq_ImageDualSet::getFilesSize() const { return 0; }
int mokq_ImageDualSet::getFilesSize(int) const { return 0; }
// The false return leaves the output string as the caller passed it.
bool mokq_ImageDualSet::getCurrentFile(int, QString&) const { return false; }
bool mokq_ImageDualSet::getCurrentFiles(QString&, QString&) const { return false; }
bool mokq_ImageDualSet::getFrameFile(int, int, QString*) const { return false; }
QString mokq_ImageDualSet::getImgDir(int) const { return QString(); }
QString mokq_ImageDualSet::GetFrameString() const { return QString(); }
bool mokq_ImageDualSet::ShiftCurrentFrame(int) { return false; }
bool mokq_ImageDualSet::SetCurrentFrame(int) { return false; }
// QString compares by character code, not by numeric value: "f10" sorts before "f2" because '1' is
// less than '2'.
bool mokq_ImageDualSet::naturalLess(const QString& a, const QString& b) { return a < b; }

mokq_FrameImageStat::mokq_FrameImageStat() {}
void mokq_FrameImageStat::Init() {}
bool mokq_FrameImageStat::SetSamplePosition(int, int, int) { return false; }
bool mokq_FrameImageStat::CreatePixelSample(int, const mokq_ImageMatrix*, const mokq_ImageMatrix*, const mokq_ImageMatrix*) { return false; }
bool mokq_FrameImageStat::CreateSampleHistogram() { return false; }
int mokq_FrameImageStat::getColorMaxFrequency(int) const { return 0; }
int mokq_FrameImageStat::GetSideMaxFrequency(int) const { return 0; }

// Info, planes and error text stay untouched on this failure, so the caller gets no reason and
// keeps any earlier contents.
bool magickLoadImage_MI(const QString&, mokq_ImageInfo*, mokq_ImageMatrix*, mokq_ImageMatrix*, mokq_ImageMatrix*, QString*) { return false; }
bool magickLoadImageBytes_MI(const QByteArray&, mokq_ImageInfo*, mokq_ImageMatrix*, mokq_ImageMatrix*, mokq_ImageMatrix*, QString*) { return false; }
QString sniffImageFormat_MI(const QByteArray&) { return QString(); }
void initImageLibSecurity_MI() {}
// Replaces whatever the caller's string held; the flag has no effect.
void imageMagickFileFilter_MI(bool, QString& filter) { filter = "All files (*)"; }
void listSupportedFormat_MI(QStringList*, QStringList*, QList<bool>*, QList<bool>*, QList<bool>*) {}
QStringList readableImageExtensions_MI() { return {}; }
// Echoes the id, so a caller gets the identifier itself as the label text.
QString MokImgLib::getImageLibLabel(const QString&, const QString& label_id, int) { return label_id; }
