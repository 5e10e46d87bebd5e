// Data-quality checks read from the compiled-in file and run through the engine.
#include "clinical/dataquality.h"

#include "database/engine.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tenrod {

namespace clinical {

namespace {

// Looks up a text under "DataQuality." in the active language. An empty result means there is no
// translation, and the callers below then fall back to the raw key.
QString text(const QString& key)
{
    return TranslationStore::instance().text(QStringLiteral("DataQuality.") + key,
                                             activeLanguage());
}

QList<QualityCheck> readChecks()
{
    // The checks are read from a resource compiled into the program. A missing resource or a parse
    // error aborts the process.
    QFile file(QStringLiteral(":/checks/dataquality.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The data-quality checks are missing from the program");
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (doc.isNull())
        qFatal("The data-quality checks do not read: %s", qPrintable(error.errorString()));
    QList<QualityCheck> checks;
    // Missing keys read as empty texts, and a missing "checks" array gives an empty list.
    for (const QJsonValue& v : doc.object().value(QStringLiteral("checks")).toArray()) {
        const QJsonObject o = v.toObject();
        QualityCheck c;
        c.id = o.value(QStringLiteral("id")).toString();
        c.page = o.value(QStringLiteral("page")).toString();
        c.table = o.value(QStringLiteral("table")).toString();
        c.sql = o.value(QStringLiteral("sql")).toString();
        for (const QJsonValue& column : o.value(QStringLiteral("columns")).toArray())
            c.columns.append(column.toString());
        checks.append(c);
    }
    return checks;
}

} // namespace

QString QualityCheck::title() const
{
    const QString t = text(id + QStringLiteral(".Title"));
    // When no title is translated, the check's id is shown instead.
    return t.isEmpty() ? id : t;
}

QString QualityCheck::description() const
{
    return text(id + QStringLiteral(".Description"));
}

QString QualityCheck::columnCaption(const QString& column)
{
    const QString t = text(QStringLiteral("Column.") + column);
    return t.isEmpty() ? column : t;
}

const QList<QualityCheck>& qualityChecks()
{
    // Read on the first call only. Later calls return the same list object, so pointers handed out
    // by qualityCheck stay valid for the rest of the run.
    static const QList<QualityCheck> checks = readChecks();
    return checks;
}

const QualityCheck* qualityCheck(const QString& id)
{
    // Linear search by exact id; returns null when no check has that id.
    for (const QualityCheck& c : qualityChecks())
        if (c.id == id)
            return &c;
    return nullptr;
}

QualityResult runQualityCheck(EngineDatabase& db, const QualityCheck& check)
{
    QualityResult result;
    EngineStatement st = db.prepare(check.sql);
    const int count = st.columnCount();
    while (st.next()) {
        QualityFinding f;
        // The first three columns are fixed by position: record key, patient key, then the patient
        // text. Columns from index 3 onward become values, in the check's column order.
        f.recordKey = st.value(0).toLongLong();
        f.patientKey = st.value(1).toLongLong();
        f.patient = st.value(2).toString();
        for (int i = 3; i < count; ++i)
            f.values.append(st.value(i));
        result.rows.append(f);
    }
    return result;
}

} // namespace clinical

} // namespace tenrod
