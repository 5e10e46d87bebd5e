// The audit trail and the row stamps: who added, changed or deleted which field of which
// record, and who made and last changed each row. Both backends write them themselves
// (the file's triggers with the operating-system login, the server's with the session's
// login), nobody writes them through Tenrod, and Tenrod's copies carry them unchanged.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantList>

namespace tenrod {

// Who made a row and who changed it last; version counts its writes from 1.
struct RowStamp
{
    qint64 version;
    QString createdBy;
    QDateTime createdAt;
    QString modifiedBy;
    QDateTime modifiedAt;
};

// One line of the audit trail: a field's change, or a refused save (field empty).
struct AuditEntry
{
    qint64 id;
    QDateTime at;
    QString role, action, table, record, field, oldValue, newValue;
};

// Which lines to read; empty and invalid terms do not filter.
struct AuditFilter
{
    QString table{};
    QString record{};
    QString role{};
    QDateTime from{}; // inclusive
    QDateTime to{};   // exclusive
    int limit = 1000;
};

// A line and a stamp as stored, for the copies: times are UTC texts
// "YYYY-MM-DD HH:MM:SS.ffffff", so that they travel to the microsecond.
//   line:  id, at, role, action, table_name, record, field, old_value, new_value
//   stamp: table_name, record, version, created_by, created_at, modified_by, modified_at
using TrailLine = QVariantList;
using StampLine = QVariantList;

// The UTC text of a stored time as a date and time.
QDateTime trailTime(const QString& text);

} // namespace tenrod
