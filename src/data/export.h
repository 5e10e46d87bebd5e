// Export of a dataset to a file in one of eight formats. Each format is a writer behind
// one interface (begin, one call per row, end) over a QIODevice, so that a writer can
// be tested in memory; exportDataset feeds a writer the dataset's rows as it reads them,
// and exportToFile writes a file atomically (nothing is left behind on error or
// cancel).
//
// The exported columns are the dataset's data fields in order (lookup and calculated
// fields are not columns of the table), those shown in the grid (ColumnVisible) or all
// of them with ExportHidden. With ExportWithLabels a coded field writes the label of
// its code and the key of a lookup writes the looked-up description.
//
//     TRxExportOptions options;
//     options.ExportWithLabels = true;
//     exportToFile(qrFollowUp, efCsv, "/home/me/visits.csv", options,
//                  [&](qint64 done, qint64 total) { dm.progress(...); return true; });
#pragma once

#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class TRxCustomQuery;

// In the order of the export dialog's file types (1-based, as the dialog reports it).
enum TRxExportFormat
{
    efExcel = 1, // .xlsx workbook
    efDBase,     // .dbf table
    efText,      // plain text, one line per row, values separated by tabs
    efCsv,       // values separated by ";"
    efDif,       // data interchange format
    efSylk,      // symbolic link format
    efHtml,      // an HTML table
    efXml
};

// The kind of a column's values.
enum TRxExportKind
{
    ekString,
    ekInteger,
    ekFloat,
    ekBoolean,
    ekDate,    // a day
    ekDateTime // a day and a time of day
};

struct TRxExportColumn
{
    QString Name;      // the field name
    QString Label;     // its display name, the column heading
    QString NameDBase; // its dBase name
    TRxExportKind Kind = ekString;
    int Width = 0;    // characters of a text column (its size; 0 when unknown)
    int Decimals = 0; // decimals a float column shows
};

struct TRxExportHeader
{
    QString Title;        // the dataset's alias
    qint64 RowCount = -1; // -1 while unknown
};

struct TRxExportOptions
{
    bool ExportHidden = false;
    bool ExportWithLabels = false;
};

// A format. Values handed to row() are one per column, typed by the column's kind:
// QString, qint64, double, bool, QDate or QDateTime, or an invalid QVariant for null.
// Write failures throw tenrod::Error with SErrorExport5.
class TRxExportWriter
{
public:
    virtual ~TRxExportWriter();
    // The device is open for writing.
    virtual void begin(QIODevice& device, const QList<TRxExportColumn>& columns,
                       const TRxExportHeader& header) = 0;
    virtual void row(const QVariantList& values) = 0;
    virtual void end() = 0;
    // The format writes the number of rows before them (the dataset is then read
    // completely before writing starts).
    virtual bool needsRowCount() const { return false; }
};

std::unique_ptr<TRxExportWriter> createExportWriter(TRxExportFormat format);

// The export dialog's file types, in TRxExportFormat order ("description|*.ext").
QStringList exportFileFilters();
// ".xlsx", ".dbf", ...
QString exportExtension(TRxExportFormat format);

// The columns a dataset exports with the options.
QList<TRxExportColumn> exportColumns(const TRxCustomQuery& dataset,
                                     const TRxExportOptions& options);

// Rows written so far and the total (-1 while unknown); answering false cancels.
using TRxExportProgress = std::function<bool(qint64 done, qint64 total)>;

// Writes the open dataset through the writer, reading its rows in batches as it goes
// (rows the dataset has read stay with it, once; the writers keep none). Returns false
// when cancelled. Throws tenrod::Error: SErrorExport2 when the dataset is closed,
// SErrorExport3 when it has no column to export, SErrorExport5 on a write failure.
bool exportDataset(TRxCustomQuery& dataset, TRxExportWriter& writer, QIODevice& device,
                   const TRxExportOptions& options, const TRxExportProgress& progress = {});

// The same into a file, replaced only once complete. Returns false when cancelled.
// Throws as exportDataset, and SErrorExport1 without a name, SErrorExport4 when the
// file cannot be created.
bool exportToFile(TRxCustomQuery& dataset, TRxExportFormat format, const QString& fileName,
                  const TRxExportOptions& options, const TRxExportProgress& progress = {});
