// Rendering of the SVG artwork.
#include "ui/uiresources.h"

#include <QPainter>
#include <QSvgRenderer>

namespace tenrod {

// The pixmap is filled with transparency before rendering. A resource that is missing or not valid
// SVG therefore gives a blank pixmap of the requested size instead of an error.
QPixmap svgPixmap(const QString& resource, const QSize& size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    return pixmap;
}

QPixmap applicationIconPixmap(int size)
{
    return svgPixmap(QStringLiteral(":/images/tenrod.svg"), QSize(size, size));
}

QIcon applicationIcon()
{
    QIcon icon;
    // One rendering is added for each common icon size, from 16 up to 256 pixels, so QIcon can
    // pick the closest one for each use.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(applicationIconPixmap(size));
    return icon;
}

} // namespace tenrod
