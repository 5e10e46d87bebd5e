// Printing of a database page: the grid as it is displayed (its shown columns in
// their order and widths, group rows, group footers and the page footer), and the
// form of the current record as a picture. Both render to any paged device (a
// printer, a print preview, a PDF writer), a title and the page number on each page.
//
//     QPdfWriter pdf("/tmp/list.pdf");
//     tenrod::print::printGrid(*page->DbTree, pdf, QStringLiteral("Patients"));
#pragma once

#include <QString>

class QPagedPaintDevice;
class QWidget;

namespace tenrod {

class DataGrid;

namespace print {

// Prints every row of the grid (reading the rows it has not read yet); returns the
// number of pages.
int printGrid(DataGrid& grid, QPagedPaintDevice& device, const QString& title = {});

// Prints a widget, scaled to the page width, over as many pages as it needs.
int printWidget(QWidget& widget, QPagedPaintDevice& device, const QString& title = {});

} // namespace print

} // namespace tenrod
