// The artwork compiled into the application: icon, banners, title image.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tenrod {

// Renders an SVG resource (":/images/...") at the given size in device pixels.
QPixmap svgPixmap(const QString& resource, const QSize& size);
QPixmap applicationIconPixmap(int size);
QIcon applicationIcon();

} // namespace tenrod
