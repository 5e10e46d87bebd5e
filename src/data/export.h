// Export of a dataset to a file in one of eight formats. Each format is a writer behind
// one interface (begin, one call per row, end) over a QIODevice, so that a writer can
// be tested in memory; exportDataset feeds a writer the dataset's rows as it reads them,
// and exportToFile writes a file atomically, for its owner only (nothing is left behind
// on error or cancel).
//
// The exported columns are the dataset's data and lookup fields in order, those shown in
// the grid (ColumnVisible) or all of them with ExportHidden: a lookup writes what the grid
// shows (a visit's patient number, a programme's code), so that every row says whom and
// what it is about. With ExportWithLabels a coded field writes the label of its code and
// the key of a lookup writes the looked-up description. The progress callback is called
// last with the number of rows written.
//
//     ExportOptions options;
//     options.ExportWithLabels = true;
//     exportToFile(qrFollowUp, ExportFormat::Csv, "/home/me/visits.csv", options,
//                  [&](qint64 done, qint64 total) { dm.progress(...); return true; });
#pragma once

#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace tenrod {

class QueryDataset;

// In the order of the export dialog's file types (1-based, as the dialog reports it).
enum class ExportFormat
{
    Excel = 1, // .xlsx workbook
    DBase,     // .dbf table
    Text,      // plain text, one line per row, values separated by tabs
    Csv,       // values separated by ";"
    Dif,       // data interchange format
    Sylk,      // symbolic link format
    Html,      // an HTML table
    Xml
};

// The kind of a column's values.
enum class ExportKind
{
    String,
    Integer,
    Float,
    Boolean,
    Date,    // a day
    DateTime // a day and a time of day
};

struct ExportColumn
{
    QString Name;      // the field name
    QString Label;     // its display name, the column heading
    QString NameDBase; // its dBase name
    ExportKind Kind = ExportKind::String;
    int Width = 0;    // characters of a text column (its size; 0 when unknown)
    int Decimals = 0; // decimals a float column shows
};

struct ExportHeader
{
    QString Title;        // the dataset's alias
    qint64 RowCount = -1; // -1 while unknown
};

struct ExportOptions
{
    bool ExportHidden = false;
    bool ExportWithLabels = false;
};

// A format. Values handed to row() are one per column, typed by the column's kind:
// QString, qint64, double, bool, QDate or QDateTime, or an invalid QVariant for null.
// Write failures throw Error with SErrorExport5.
class ExportWriter
{
public:
    virtual ~ExportWriter();
    // The device is open for writing.
    virtual void begin(QIODevice& device, const QList<ExportColumn>& columns,
                       const ExportHeader& header) = 0;
    virtual void row(const QVariantList& values) = 0;
    virtual void end() = 0;
    // The format writes the number of rows before them (the dataset is then read
    // completely before writing starts).
    virtual bool needsRowCount() const { return false; }
};

std::unique_ptr<ExportWriter> createExportWriter(ExportFormat format);

// The export dialog's file types, in ExportFormat order ("description|*.ext").
QStringList exportFileFilters();
// ".xlsx", ".dbf", ...
QString exportExtension(ExportFormat format);

// The columns a dataset exports with the options.
QList<ExportColumn> exportColumns(const QueryDataset& dataset, const ExportOptions& options);

// Rows written so far and the total (-1 while unknown); answering false cancels.
using ExportProgress = std::function<bool(qint64 done, qint64 total)>;

// Writes the open dataset through the writer, reading its rows in batches as it goes
// (rows the dataset has read stay with it, once; the writers keep none). Returns false
// when cancelled. Throws Error: SErrorExport2 when the dataset is closed,
// SErrorExport3 when it has no column to export, SErrorExport5 on a write failure.
bool exportDataset(QueryDataset& dataset, ExportWriter& writer, QIODevice& device,
                   const ExportOptions& options, const ExportProgress& progress = {});

// The same into a file, replaced only once complete and readable by its owner only
// (mode 0600, whatever the umask, from the first byte). Returns false when cancelled.
// Throws as exportDataset, and SErrorExport1 without a name, SErrorExport4 when the
// file cannot be created.
bool exportToFile(QueryDataset& dataset, ExportFormat format, const QString& fileName,
                  const ExportOptions& options, const ExportProgress& progress = {});

// Writes a file of health data through `write`: into a temporary file beside it, readable
// by its owner only from its creation, that replaces it once complete. Returns false,
// leaving nothing behind, when `write` answers false (a cancel). Throws Error:
// SErrorExport1 without a name, SErrorExport4 when the file cannot be created,
// SErrorExport5 when it cannot be written.
bool writePrivateFile(const QString& fileName, const std::function<bool(QIODevice&)>& write);

// Rows that are not a dataset's (a computed table, a list of findings) into a file, in
// the same way: one value per column, typed by the column's kind. Throws as exportToFile.
void exportRowsToFile(const QList<ExportColumn>& columns, const QList<QVariantList>& rows,
                      const QString& title, ExportFormat format, const QString& fileName);

} // namespace tenrod
