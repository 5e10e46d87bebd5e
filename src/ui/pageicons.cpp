// The database page's action images, drawn so that they follow the application's
// colours: record moves and edits, grid options, filter conditions.
#include "ui/pageicons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace tenrod {

namespace {

// Draws the database page's action icons in code, on a 16-unit grid. drawIcon paints one drawing
// into 16- and 32-pixel pixmaps of the same icon, and triangleIcon builds the record-move arrows.
// recordIcon, gridIcon and filterIcon pick a drawing by dataset action kind or by name, using
// kBlue and kGrey as shared colours. An unmatched kind gives a null icon, an unmatched grid name
// gives a transparent one, and any filter name not listed falls through to the indent picture.
const QColor kBlue(0x2a, 0x6d, 0xb5);
const QColor kGrey(0x55, 0x5d, 0x68);

QIcon drawIcon(const std::function<void(QPainter&)>& draw)
{
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pm(size, size);
        // A new pixmap's pixels are undefined, so it is cleared to transparent before drawing.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawings use 16-unit coordinates. At 32 pixels the factor is 2, so the point (8, 8)
        // lands at (16, 16).
        p.scale(size / 16.0, size / 16.0);
        draw(p);
        icon.addPixmap(pm);
    }
    return icon;
}

QIcon triangleIcon(bool left, bool bar, bool twice = false)
{
    return drawIcon([=](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        // Draws a triangle 5 units wide starting at x: pointing left its tip is at x, pointing
        // right its base is at x.
        auto tri = [&](double x) {
            QPolygonF t;
            if (left)
                t << QPointF(x + 5, 3) << QPointF(x + 5, 13) << QPointF(x, 8);
            else
                t << QPointF(x, 3) << QPointF(x, 13) << QPointF(x + 5, 8);
            p.drawPolygon(t);
        };
        // Two triangles at 3 and 8 span 3 to 13 when pointing left, and at 4 and 9 span 4 to 14
        // when pointing right. A single triangle spans 6 to 11 or 5 to 10, leaving room for the
        // bar.
        if (twice) {
            tri(left ? 3 : 4);
            tri(left ? 8 : 9);
        } else {
            tri(left ? 6 : 5);
        }
        // The bar is 2 units wide, at 2 on the left or 12 on the right, beyond the triangle's tip:
        // First draws the bar and then the arrow, Last the arrow and then the bar.
        if (bar)
            p.drawRect(QRectF(left ? 2 : 12, 3, 2, 10));
    });
}

} // namespace

QIcon recordIcon(DatasetAction::Kind kind)
{
    switch (kind) {
    case DatasetAction::Kind::First:
        return triangleIcon(true, true);
    case DatasetAction::Kind::Prior:
        return triangleIcon(true, false);
    case DatasetAction::Kind::Next:
        return triangleIcon(false, false);
    case DatasetAction::Kind::Last:
        return triangleIcon(false, true);
    case DatasetAction::Kind::Insert:
    // Insert and Append share the same plus.
    case DatasetAction::Kind::Append:
        return drawIcon([](QPainter& p) {
            p.setPen(QPen(QColor(0x2e, 0x8b, 0x3e), 2.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8, 3), QPointF(8, 13));
            p.drawLine(QPointF(3, 8), QPointF(13, 8));
        });
    case DatasetAction::Kind::Delete:
        return drawIcon([](QPainter& p) {
            p.setPen(QPen(QColor(0xc0, 0x39, 0x2b), 2.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(4, 4), QPointF(12, 12));
            p.drawLine(QPointF(12, 4), QPointF(4, 12));
        });
    case DatasetAction::Kind::Edit:
        return drawIcon([](QPainter& p) {
            p.setPen(QPen(kGrey, 1.2));
            p.setBrush(QColor(0xf2, 0xc1, 0x4e));
            QPolygonF pencil;
            pencil << QPointF(3, 13) << QPointF(4, 10) << QPointF(11, 3) << QPointF(13, 5)
                   << QPointF(6, 12);
            p.drawPolygon(pencil);
        });
    case DatasetAction::Kind::Post:
        return drawIcon([](QPainter& p) {
            p.setPen(
                QPen(QColor(0x2e, 0x8b, 0x3e), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
        });
    case DatasetAction::Kind::Cancel:
        return drawIcon([](QPainter& p) {
            p.setPen(QPen(QColor(0xc0, 0x39, 0x2b), 1.6));
            p.drawEllipse(QRectF(3, 3, 10, 10));
            p.drawLine(QPointF(5, 11), QPointF(11, 5));
        });
    case DatasetAction::Kind::Refresh:
        return drawIcon([](QPainter& p) {
            p.setPen(QPen(kBlue, 1.8, Qt::SolidLine, Qt::RoundCap));
            // Qt arc angles are in sixteenths of a degree, so the arc starts at 60 degrees and
            // sweeps 280, leaving a gap at the upper right.
            p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 280 * 16);
            p.setPen(Qt::NoPen);
            p.setBrush(kBlue);
            // The arrowhead sits at the arc's 60-degree end, near the point (10.5, 3.7).
            p.drawPolygon(QPolygonF({QPointF(10, 1.5), QPointF(14, 4.5), QPointF(9.5, 6)}));
        });
    }
    // Reached only for a kind that none of the cases handles, giving a null icon.
    return QIcon();
}

QIcon gridIcon(const char* what)
{
    // Copied into a QByteArray so that == compares contents; comparing the const char* itself
    // would compare addresses.
    const QByteArray w(what);
    return drawIcon([w](QPainter& p) {
        // Half-unit coordinates place 1-unit lines on whole pixel rows at 16 pixels instead of
        // spreading them over two.
        p.setPen(QPen(kGrey, 1));
        if (w == "preview") {
            p.setBrush(Qt::white);
            p.drawRect(QRectF(2.5, 2.5, 11, 11));
            p.drawLine(QPointF(2.5, 6.5), QPointF(13.5, 6.5));
            p.setPen(QPen(kBlue, 1));
            p.drawLine(QPointF(4, 9.5), QPointF(12, 9.5));
            p.drawLine(QPointF(4, 11.5), QPointF(10, 11.5));
        } else if (w == "group") {
            p.setBrush(QColor(0xe4, 0xe9, 0xf0));
            p.drawRect(QRectF(2.5, 2.5, 7, 4));
            p.drawRect(QRectF(6.5, 9.5, 7, 4));
            p.drawLine(QPointF(4.5, 6.5), QPointF(4.5, 11.5));
            p.drawLine(QPointF(4.5, 11.5), QPointF(6.5, 11.5));
        } else if (w == "lines") {
            for (double x : {2.5, 7.5, 13.5})
                p.drawLine(QPointF(x, 2.5), QPointF(x, 13.5));
            for (double y : {2.5, 6.5, 10.5, 13.5})
                p.drawLine(QPointF(2.5, y), QPointF(13.5, y));
        } else if (w == "columns") {
            p.setBrush(Qt::white);
            p.drawRect(QRectF(2.5, 2.5, 11, 11));
            p.fillRect(QRectF(3, 3, 3.5, 10), kBlue);
            p.drawLine(QPointF(6.5, 2.5), QPointF(6.5, 13.5));
            p.drawLine(QPointF(10, 2.5), QPointF(10, 13.5));
        } else if (w == "expand" || w == "collapse") {
            p.setBrush(Qt::white);
            p.drawRect(QRectF(3.5, 3.5, 9, 9));
            p.setPen(QPen(kBlue, 1.6));
            p.drawLine(QPointF(5.5, 8), QPointF(10.5, 8));
            if (w == "expand")
                p.drawLine(QPointF(8, 5.5), QPointF(8, 10.5));
        }
    });
}

QIcon filterIcon(const QString& what)
{
    return drawIcon([what](QPainter& p) {
        // Funnel and clear share the outline; clear gets a different fill and a cross at its lower
        // right.
        if (what == u"funnel" || what == u"clear") {
            QPolygonF funnel;
            funnel << QPointF(2, 3) << QPointF(14, 3) << QPointF(9.5, 8.5) << QPointF(9.5, 13.5)
                   << QPointF(6.5, 12) << QPointF(6.5, 8.5);
            p.setPen(QPen(kBlue.darker(130), 1));
            p.setBrush(what == u"funnel" ? QColor(0xf2, 0xc1, 0x4e) : QColor(0xdd, 0xe3, 0xea));
            p.drawPolygon(funnel);
            if (what == u"clear") {
                p.setPen(QPen(QColor(0xc0, 0x39, 0x2b), 2, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
                p.drawLine(QPointF(14.5, 10), QPointF(10, 14.5));
            }
        } else if (what == u"add") {
            p.setPen(QPen(QColor(0x2e, 0x8b, 0x3e), 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8, 3), QPointF(8, 13));
            p.drawLine(QPointF(3, 8), QPointF(13, 8));
        } else {
            // Any name other than funnel, clear and add lands here. Only outdent points the
            // triangle left; every other name draws the indent form.
            const bool left = what == u"outdent";
            p.setPen(QPen(kGrey, 1.4));
            // The top and bottom lines run the full width from 2, and the middle two start at 8,
            // leaving 2 to 6 free for the triangle.
            for (double y : {3.0, 6.5, 10.0, 13.5})
                p.drawLine(QPointF(y == 3.0 || y == 13.5 ? 2 : 8, y), QPointF(14, y));
            p.setPen(Qt::NoPen);
            p.setBrush(kBlue);
            QPolygonF tri;
            if (left)
                tri << QPointF(6, 5) << QPointF(6, 11.5) << QPointF(2, 8.25);
            else
                tri << QPointF(2, 5) << QPointF(2, 11.5) << QPointF(6, 8.25);
            p.drawPolygon(tri);
        }
    });
}

} // namespace tenrod
