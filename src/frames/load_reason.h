#pragma once

// std
#include <functional>

// Qt
#include <QString>

// The loader's reason for refusing a file, as the window shows it after
// "Failed to Load Image: " and the path: " (" reason ")". The loader writes
// English ("Truncated PNG", "Image too large: 20000 x 20000", "Cannot open
// the file: No such file or directory"); the leading phrase is replaced by
// the catalogue's label of class "LoadReason" (`label` looks an ID up in
// the current language), the rest (sizes, the system's or ImageMagick's
// own words) stays. An empty reason gives "".
QString loadReasonSuffix(const QString& reason, const std::function<QString(const QString& label_id)>& label);
