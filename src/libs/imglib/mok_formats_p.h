#pragma once

// Qt
#include <QString>
#include <QStringList>

// The raster formats the viewer may decode, as ImageMagick coder names.
QStringList allowedCoderNames_P();
// True when this ImageMagick build has a reader for the coder.
bool coderAvailable_P(const QString& coder);
// ImageMagick's description of the coder, or "".
QString coderDescription_P(const QString& coder);
