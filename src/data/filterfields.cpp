// The filter fields of a dataset.
#include "data/filterfields.h"

#include "data/domainfields.h"
#include "data/sqldataset.h"
#include "schema/schemadomains.h"

#include <QHash>

namespace tenrod {

// Both names are wrapped in brackets exactly as stored, and the table part is added only when
// SqlTable is not empty.
QString FilterField::SqlName() const
{
    const QString field = u'[' + SqlFieldName + u']';
    return SqlTable.isEmpty() ? field : u'[' + SqlTable + QStringLiteral("].") + field;
}

namespace filter {

namespace {

// Where a result column is read from; an empty table means the engine did not report it.
struct Origin
{
    QString table;
    QString column;
};

// Where each result column of the dataset's SQL comes from, as the engine reports it.
QHash<QString, Origin> columnOrigins(const QueryDataset* dataset)
{
    // Returns an empty map when there is no database, it is not connected, or the SQL is blank.
    // originOf then falls back to each field's own name.
    QHash<QString, Origin> out;
    const Database* db = dataset->database();
    if (!db || !db->Connected() || dataset->SQL().trimmed().isEmpty())
        return out;
    try {
        // The SQL is only prepared, not run, to read the column metadata. An engine error leaves
        // whatever entries were already read.
        const EngineStatement st = db->EngineDatabase()->prepare(dataset->SQL());
        for (int i = 0; i < st.columnCount(); ++i) {
            const EngineColumn c = st.column(i);
            // Keys are case-folded so that originOf can match FieldName in any case. When two
            // result columns share a name, the first one wins.
            if (!out.contains(c.name.toCaseFolded()))
                out.insert(c.name.toCaseFolded(), {c.table, c.originName});
        }
    } catch (const EngineError&) {
        // Without the engine's answer the names stay unqualified.
    }
    return out;
}

Origin originOf(const Field* field, const QHash<QString, Origin>& origins)
{
    // A declared "Table.Column" origin takes precedence over the engine's report and is split at
    // its first dot. "TbPatient.FdnGender" gives table "TbPatient" and column "FdnGender". A
    // leading dot or no dot falls through to the engine's map.
    const QString declared = field->Origin();
    const int dot = int(declared.indexOf(u'.'));
    if (dot > 0)
        return {declared.left(dot), declared.mid(dot + 1)};
    const Origin o = origins.value(field->FieldName().toCaseFolded());
    // Not reported: the condition tests the field's own name with no table, so SqlName stays
    // unqualified.
    if (o.column.isEmpty())
        return {QString(), field->FieldName()};
    return o;
}

bool isNumberType(FieldType type)
{
    switch (type) {
    case FieldType::Smallint:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc:
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD:
        return true;
    default:
        return false;
    }
}

// Only domain integer and smallint fields of a SqlDataset that has domains can have a code list.
// Every other field gets nullptr, and so an empty pick list.
const NumericDomain* codeDomain(const Field* field)
{
    if (!dynamic_cast<const DomainIntegerField*>(field) &&
        !dynamic_cast<const DomainSmallintField*>(field))
        return nullptr;
    const auto* query = qobject_cast<const SqlDataset*>(field->DataSet());
    if (!query || !query->DAODomains())
        return nullptr;
    const auto* rx = dynamic_cast<const IDomainField*>(field);
    const auto* domain =
        dynamic_cast<const NumericDomain*>(query->DAODomains()->FindDomain(rx->NameDomain()));
    // Keys of code-list rows, not codes (see HasCodeList).
    if (domain && domain->OptionNumerics().testFlag(NumericDomainOption::Editable))
        return nullptr;
    return domain;
}

} // namespace

QList<FilterPickItem> codeListOf(const Field* field)
{
    QList<FilterPickItem> out;
    const NumericDomain* domain = codeDomain(field);
    if (!domain)
        return out;
    // LookupShort chooses the short labels, matching what the grid column shows.
    const bool useShort = domain->OptionNumerics().testFlag(NumericDomainOption::LookupShort);
    for (const DomainValue& v : domain->Values())
        out.append({useShort ? v.LookupShort : v.Lookup, v.Value});
    return out;
}

QList<FilterField> buildFilterFields(const QueryDataset* dataset)
{
    QList<FilterField> out;
    if (!dataset)
        return out;
    // The engine is asked once per build, not once per field.
    const QHash<QString, Origin> origins = columnOrigins(dataset);
    for (const Field* field : dataset->FieldList()) {
        if (!field->Visible())
            continue;
        FilterField f;
        f.DataField = field->FieldName();
        f.DisplayLabel = field->DisplayName();
        Origin origin = originOf(field, origins);
        // Set for every field, whatever its type.
        f.DateDisplay = QStringLiteral("dddd dd MMMM yyyy");
        const FieldType type = field->DataType();

        if (field->Lookup()) {
            // A compound key (names joined by ";") or a missing key field leaves the lookup with
            // category None, so no condition can be set on it.
            const Field* key = field->KeyFields().contains(u';')
                                   ? nullptr
                                   : dataset->FindField(field->KeyFields().trimmed());
            if (key && (type == FieldType::String || isNumberType(type))) {
                // The condition compares the key column, not the looked-up text, so the SQL name
                // comes from the key field's origin.
                origin = originOf(key, origins);
                f.DataType = FilterDataType::Integer;
                f.Editor = FilterEditorKind::Lookup;
                f.Category = FilterCategory::Lookup;
                f.LookupDataset = field->LookupDataset();
                f.LookupKeyField = field->LookupKeyFields();
                f.LookupDisplayField = field->LookupResultField();
                // KeyIsText later decides whether FilterModel quotes the key and whether it reads
                // it as text or as an integer.
                f.KeyIsText =
                    key->DataType() == FieldType::String || key->DataType() == FieldType::Memo;
            }
        } else if (type == FieldType::String) {
            f.DataType = FilterDataType::String;
            f.Editor = FilterEditorKind::Text;
            f.Category = FilterCategory::Text;
        } else if (type == FieldType::Smallint && HasCodeList(field)) {
            f.DataType = FilterDataType::Smallint;
            f.Editor = FilterEditorKind::PickList;
            f.Category = FilterCategory::Code;
            f.PickList = codeListOf(field);
        } else if (isNumberType(type)) {
            f.DataType = FilterDataType::Integer;
            f.Editor = FilterEditorKind::Calculator;
            f.Category = FilterCategory::Number;
        } else if (type == FieldType::Boolean) {
            f.DataType = FilterDataType::Boolean;
            f.Editor = FilterEditorKind::Boolean;
            f.Category = FilterCategory::Boolean;
            if (const auto* b = dynamic_cast<const BooleanField*>(field))
                f.BooleanTexts = b->DisplayValues();
        } else if (type == FieldType::DateTime || type == FieldType::Date) {
            const bool saveTime = FieldSaveTime(field);
            f.DataType = saveTime ? FilterDataType::Date : FilterDataType::DateTime;
            f.Editor = saveTime ? FilterEditorKind::Date : FilterEditorKind::DateTime;
            f.Category = FilterCategory::Date;
        }
        // Types matched by no branch, such as Memo or Blob, are still listed, but with category
        // None.
        f.SqlTable = origin.table;
        f.SqlFieldName = origin.column;
        out.append(f);
    }
    return out;
}

} // namespace filter

} // namespace tenrod
