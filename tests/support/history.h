// The audit trail and the row stamps of a file or a server database as stored, for tests
// that compare histories across copies.
#pragma once

#include "database/engine.h"
#include "database/server/pgconnection.h"

#include <QStringList>

namespace tenrod::test {

// The trail and the stamps as stored, a line each, Null as \N.
inline QStringList fileHistory(EngineDatabase& db)
{
    QStringList out;
    const auto text = [](const QVariantList& row) {
        QStringList cells;
        for (const QVariant& v : row)
            cells.append(v.isNull() ? QStringLiteral("\\N") : v.toString());
        return cells.join('\t');
    };
    db.forEachTrailLine([&](const TrailLine& l) { out.append(text(l)); });
    db.forEachRowStamp([&](const StampLine& s) { out.append("stamp\t" + text(s)); });
    return out;
}

inline QStringList serverHistory(PgConnection& c)
{
    const char* utc = "'YYYY-MM-DD HH24:MI:SS.US'";
    QStringList out;
    for (const QVariantList& row :
         c.exec(QStringLiteral("SELECT concat_ws(E'\\t', id, to_char(at AT TIME ZONE 'UTC', %1), "
                               "role, action, table_name, coalesce(record, '\\N'), "
                               "coalesce(field, '\\N'), coalesce(old_value, '\\N'), "
                               "coalesce(new_value, '\\N')) FROM tenrod_audit ORDER BY id")
                    .arg(QLatin1String(utc)))
             .rows)
        out.append(row[0].toString());
    for (const QVariantList& row :
         c.exec(QStringLiteral("SELECT concat_ws(E'\\t', 'stamp', table_name, record, version, "
                               "created_by, to_char(created_at AT TIME ZONE 'UTC', %1), "
                               "modified_by, to_char(modified_at AT TIME ZONE 'UTC', %1)) FROM "
                               "tenrod_row_stamps ORDER BY table_name COLLATE \"C\", record COLLATE \"C\"")
                    .arg(QLatin1String(utc)))
             .rows)
        out.append(row[0].toString());
    return out;
}

} // namespace tenrod::test
