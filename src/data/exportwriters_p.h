// What the export writers share, private to them and export.cpp.
#pragma once

#include "data/export.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace tenrod::exporting {

std::unique_ptr<TRxExportWriter> newExcelWriter();
std::unique_ptr<TRxExportWriter> newDBaseWriter();
std::unique_ptr<TRxExportWriter> newTextWriter();
std::unique_ptr<TRxExportWriter> newCsvWriter();
std::unique_ptr<TRxExportWriter> newDifWriter();
std::unique_ptr<TRxExportWriter> newSylkWriter();
std::unique_ptr<TRxExportWriter> newHtmlWriter();
std::unique_ptr<TRxExportWriter> newXmlWriter();

// A value as the text formats write it: "15/05/2024", "15/05/2024 07:23:45", "1"/"0"
// for booleans, numbers with a point and no grouping, "" for null.
QString cellText(const QVariant& value);
// Writes every byte or throws tenrod::Error(SErrorExport5).
void writeAll(QIODevice& device, const QByteArray& bytes);
// Windows-1252, the code page of the older formats (DIF, SYLK, dBase); characters it
// lacks become "?".
QByteArray legacyBytes(const QString& text);
// Copies a finished file into the device (formats whose library writes files).
void copyFile(const QString& path, QIODevice& device);
[[noreturn]] void writeFailed();

} // namespace tenrod::exporting
