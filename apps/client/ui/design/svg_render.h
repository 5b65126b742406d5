#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace kestrune::ui {

// Renders an SVG file (a resource path or a file) to an image of the requested size, or of
// `fallback` when none is requested. A file that can't be read gives a null image.
QImage renderSvg(const QString& path, const QSize& requested, const QSize& fallback);

}  // namespace kestrune::ui
