// The rows of a query as text, for tests that compare what a file holds.
#pragma once

#include "database/engine.h"

#include <QStringList>

namespace tenrod::test {

// Each row's values joined by "|", an empty value written "null".
inline QStringList queryRows(EngineDatabase& db, const QString& sql,
                             const EngineParams& params = {})
{
    EngineStatement st = db.prepare(sql);
    for (const auto& [name, value] : params)
        st.bind(name, value);
    QStringList out;
    while (st.next()) {
        QStringList values;
        for (int i = 0; i < st.columnCount(); ++i)
            values.append(st.value(i).isValid() ? st.value(i).toString() : "null");
        out.append(values.join('|'));
    }
    return out;
}

// Every row of every table but the catalogue's, in key order, each led by its table's
// name; without the creation and modification stamps, which say when a change ran.
inline QStringList tableContents(EngineDatabase& db)
{
    QStringList out;
    for (const EngineTableDef& t : db.tableDefs()) {
        if (t.isSystemObject())
            continue;
        EngineStatement st = db.prepare("SELECT * FROM " + t.name() + " ORDER BY FdxReference");
        while (st.next()) {
            QStringList values{t.name()};
            for (int i = 0; i < st.columnCount(); ++i) {
                if (st.column(i).name != "FddCreated" && st.column(i).name != "FddModified")
                    values.append(st.value(i).isValid() ? st.value(i).toString() : "null");
            }
            out.append(values.join('|'));
        }
    }
    return out;
}

} // namespace tenrod::test
