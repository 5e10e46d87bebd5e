// What the export writers share, private to them and export.cpp.
#pragma once

#include "data/export.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace tenrod {

namespace exporting {

std::unique_ptr<ExportWriter> newExcelWriter();
std::unique_ptr<ExportWriter> newDBaseWriter();
std::unique_ptr<ExportWriter> newTextWriter();
std::unique_ptr<ExportWriter> newCsvWriter();
std::unique_ptr<ExportWriter> newDifWriter();
std::unique_ptr<ExportWriter> newSylkWriter();
std::unique_ptr<ExportWriter> newHtmlWriter();
std::unique_ptr<ExportWriter> newXmlWriter();

// A value as the text formats write it: "15/05/2024", "15/05/2024 07:23:45", "1"/"0"
// for booleans, numbers with a point and no grouping, "" for null.
QString cellText(const QVariant& value);
// Writes every byte or throws tenrod::Error(SErrorExport5).
void writeAll(QIODevice& device, const QByteArray& bytes);
// Windows-1252, the code page of the older formats (DIF, SYLK, dBase); characters it
// lacks become a substitute byte (0x1A, or "?" without ICU).
QByteArray legacyBytes(const QString& text);
// The name of that code page as the messages give it.
QString legacyCodePage();
// The characters of the text the code page lacks, each once, in order; empty when it
// holds the whole text.
QString legacyMissing(const QString& text);
// Throws tenrod::Error(SErrorExportCodePage) for a value of the column, in the 1-based
// data row, holding `missing`, characters the code page of the format lacks.
[[noreturn]] void refuseCodePage(const QString& format, const ExportColumn& column, qint64 row,
                                 const QString& missing);
// A text value as it goes to a file a spreadsheet parses cell by cell (text, CSV, HTML):
// one it could take for a formula starts with an apostrophe.
QString spreadsheetText(const QVariant& value);
// Copies a finished file into the device (formats whose library writes files).
void copyFile(const QString& path, QIODevice& device);
[[noreturn]] void writeFailed();

} // namespace exporting

} // namespace tenrod
