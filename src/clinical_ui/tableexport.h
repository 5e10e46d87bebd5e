// Export and print of the tables the report pages compute (indicators, work lists,
// data-quality findings): the same file dialog, formats and atomic, owner-only files as
// a dataset's export. A cell keeps its value under TableValueRole so that a count is
// written as a number and a date as a date, whatever the table shows.
#pragma once

#include <Qt>

class QPagedPaintDevice;
class QString;
class QTableWidget;
class QWidget;

namespace tenrod {

constexpr int TableValueRole = Qt::UserRole + 2;

// Asks for the file and the format, writes the table's rows with its headers as column
// labels and tells how many rows went where. Throws Error as exportToFile.
void exportTable(const QTableWidget& table, const QString& title);

// The table on paged devices, its title on top, landscape when it is wide; returns the
// number of pages.
int printTable(const QTableWidget& table, QPagedPaintDevice& device, const QString& title);
// The print preview of the table, from which it prints.
void previewTable(QWidget* parent, const QTableWidget& table, const QString& title);

} // namespace tenrod
