// Table, column and index definitions: assignment rules, completion from domains.
#include "schema/rxdaotabledefs.h"

#include "app/messages.h"
#include "schema/engineaccess.h"
#include "schema/rxdaodomains.h"

#include <QLocale>

namespace {

// dBase codes and names: trimmed, upper-cased, first 7 characters.
QString dbaseCode(const QString& value)
{
    // Example: " fdxcode1234 " becomes "FDXCODE". A shorter value is kept whole after trimming,
    // and an empty one stays empty.
    return value.trimmed().toUpper().left(7);
}

} // namespace

// --- TRxField ---------------------------------------------------------------

TRxField::TRxField(const TRxFieldDecl& decl) : m_d(decl)
{
    // A declared dBase name follows the same trim, upper-case and 7-character rule as
    // setFieldNameDBase. The other declared values are kept as given.
    m_d.FieldNameDBase = dbaseCode(decl.FieldNameDBase);
}

// The member is stored and Changed is called only when the value differs, so an equal assignment
// reports nothing to TRxFields::Update.
template <typename V> void TRxField::assign(V& member, const V& value)
{
    if (member == value)
        return;
    member = value;
    Changed();
}

void TRxField::setDefaultValue(const QString& value)
{
    assign(m_d.DefaultValue, value);
}
void TRxField::setDescription(const QString& value)
{
    assign(m_d.Description, value);
}
void TRxField::setDisplayLabel(const QString& value)
{
    assign(m_d.DisplayLabel, value);
}
void TRxField::setFieldName(const QString& value)
{
    assign(m_d.FieldName, value);
}
void TRxField::setFieldNameDBase(const QString& value)
{
    // The comparison uses the normalised code. For example, " abc " on a field already holding
    // "ABC" reports no change.
    assign(m_d.FieldNameDBase, dbaseCode(value));
}
void TRxField::setFieldType(TFieldType value)
{
    assign(m_d.FieldType, value);
}
void TRxField::setFormatDisplay(const QString& value)
{
    assign(m_d.FormatDisplay, value);
}
void TRxField::setFormatEdit(const QString& value)
{
    assign(m_d.FormatEdit, value);
}
void TRxField::setMax(double value)
{
    assign(m_d.Max, value);
}
void TRxField::setMin(double value)
{
    assign(m_d.Min, value);
}
void TRxField::setNameDomain(const QString& value)
{
    assign(m_d.NameDomain, value);
}
void TRxField::setPrecision(int value)
{
    assign(m_d.Precision, value);
}
void TRxField::setReference(int value)
{
    assign(m_d.Reference, value);
}
void TRxField::setReferenceType(TRxReferenceType value)
{
    assign(m_d.ReferenceType, value);
}
void TRxField::setRequired(bool value)
{
    assign(m_d.Required, value);
}
void TRxField::setSize(int value)
{
    assign(m_d.Size, value);
}
void TRxField::setValidationRule(const QString& value)
{
    assign(m_d.ValidationRule, value);
}
void TRxField::setValidationText(const QString& value)
{
    assign(m_d.ValidationText, value);
}

QString TRxField::DisplayName() const
{
    // Example: FieldName "Age" and NameDomain "Years" give "Age  (YEARS)", with two blanks before
    // the parenthesis.
    return m_d.FieldName + QStringLiteral("  (") + m_d.NameDomain.toUpper() + u')';
}

TRxTableDef* TRxField::TableDef() const
{
    // Outside a TRxFields collection this is null, which makes BuildField do nothing.
    auto* fields = dynamic_cast<TRxFields*>(Collection());
    return fields ? fields->Owner() : nullptr;
}

// --- TRxFields --------------------------------------------------------------

TRxField& TRxFields::Add(const TRxFieldDecl& decl)
{
    return TRxCollection<TRxField>::Add(std::make_unique<TRxField>(decl));
}

// Nothing happens while the component is loading, when this list's table is not in a component, or
// when no domains are set. A single changed field is completed on its own; a null item completes
// every field of this list.
void TRxFields::Update(TRxCollectionItem* item)
{
    TRxDAOTableDefs* component = m_owner ? m_owner->Component() : nullptr;
    if (!component || component->Loading() || !component->DAODomains())
        return;
    if (item) {
        component->DAODomains()->ApplyDomain(*static_cast<TRxField*>(item));
        return;
    }
    for (TRxField& field : *this)
        component->DAODomains()->ApplyDomain(field);
}

// --- TRxIndex ---------------------------------------------------------------

TRxIndex::TRxIndex(const TRxIndexDecl& decl) : m_d(decl) {}

void TRxIndex::setFields(const QString& value)
{
    if (m_d.Fields != value) {
        m_d.Fields = value;
        Changed();
    }
}

void TRxIndex::setName(const QString& value)
{
    if (m_d.Name != value) {
        m_d.Name = value;
        Changed();
    }
}

void TRxIndex::setOptions(TRxIndexOptions value)
{
    if (m_d.Options != value) {
        m_d.Options = value;
        Changed();
    }
}

QStringList TRxIndex::FieldNames() const
{
    QStringList names;
    // Parts are split on ';' and trimmed, and the first empty part ends the list. So "A; B;" gives
    // A, B, and "A;;B" gives only A. An empty Fields text gives an empty list.
    for (const QString& part : m_d.Fields.split(u';')) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            break;
        names.append(name);
    }
    return names;
}

QString TRxIndex::DisplayName() const
{
    QString shown = m_d.Name;
    // Example: "IdxPatientName" shows as "PatientName". A name of just "Idx", or an empty name,
    // shows as "TRxIndex".
    if (shown.startsWith(QStringLiteral("Idx")))
        shown.remove(0, 3);
    return shown.isEmpty() ? QStringLiteral("TRxIndex") : shown;
}

TRxTableDef* TRxIndex::TableDef() const
{
    auto* indexes = dynamic_cast<TRxIndexes*>(Collection());
    return indexes ? indexes->Owner() : nullptr;
}

TRxIndex& TRxIndexes::Add(const TRxIndexDecl& decl)
{
    return TRxCollection<TRxIndex>::Add(std::make_unique<TRxIndex>(decl));
}

// --- TRxTableDef ------------------------------------------------------------

TRxTableDef::TRxTableDef(const TRxTableDefDecl& decl)
    : m_alias(decl.Alias), m_aliasDBase(dbaseCode(decl.AliasDBase)), m_name(decl.Name)
{
    // Filled before the definition joins a collection: nothing reacts yet.
    for (const TRxFieldDecl& field : decl.Fields)
        m_fields.Add(field);
    // Fields and indexes keep their declaration order, which is also the order BuildFields and
    // BuildIndexes write them in.
    for (const TRxIndexDecl& index : decl.Indexes)
        m_indexes.Add(index);
}

void TRxTableDef::setAlias(const QString& value)
{
    if (m_alias != value) {
        m_alias = value;
        Changed();
    }
}

void TRxTableDef::setAliasDBase(const QString& value)
{
    // The value is normalised before the comparison, so a text that reduces to the current code
    // reports nothing.
    const QString code = dbaseCode(value);
    if (m_aliasDBase != code) {
        m_aliasDBase = code;
        Changed();
    }
}

void TRxTableDef::setName(const QString& value)
{
    if (m_name != value) {
        m_name = value;
        Changed();
    }
}

TRxDAOTableDefs* TRxTableDef::Component() const
{
    auto* tableDefs = dynamic_cast<TRxTableDefs*>(Collection());
    return tableDefs ? tableDefs->Owner() : nullptr;
}

// --- TRxTableDefs -----------------------------------------------------------

TRxTableDef& TRxTableDefs::Add(const TRxTableDefDecl& decl)
{
    return TRxCollection<TRxTableDef>::Add(std::make_unique<TRxTableDef>(decl));
}

TRxTableDef* TRxTableDefs::FindTableDef(const QString& name) const
{
    // Returns the first table whose name matches, ignoring case, or null if none matches.
    for (TRxTableDef& def : *this)
        if (def.Name().compare(name, Qt::CaseInsensitive) == 0)
            return &def;
    return nullptr;
}

// Only a whole-collection update, with a null item, leads to completion. An edit of a single table
// definition does nothing here.
void TRxTableDefs::Update(TRxCollectionItem* item)
{
    // Rebuilding a table when its definition is edited is a designer reaction:
    // definitions are not edited at run time, and a rebuild drops the rows.
    if (!item && m_owner && !m_owner->Loading())
        m_owner->CompleteFromDomains();
}

// --- TRxDAOTableDefs --------------------------------------------------------

TRxDAOTableDefs::TRxDAOTableDefs(QObject* parent) : QObject(parent) {}

TRxDAOTableDefs::~TRxDAOTableDefs() = default;

TRxDAODomains* TRxDAOTableDefs::DAODomains() const
{
    return m_domains.data();
}

void TRxDAOTableDefs::setDAODomains(TRxDAODomains* domains)
{
    m_domains = domains;
}

void TRxDAOTableDefs::Loaded()
{
    // The flag is cleared first, then every field is completed once from its domain. Completion is
    // therefore deferred to the end of loading.
    m_loading = false;
    CompleteFromDomains();
}

void TRxDAOTableDefs::CompleteFromDomains()
{
    TRxDAODomains* domains = DAODomains();
    if (!domains)
        return;
    // Without domains nothing changes. Otherwise each field of each table is completed in
    // collection order.
    for (TRxTableDef& table : m_tableDefs)
        for (TRxField& field : table.Fields())
            domains->ApplyDomain(field);
}

void TRxDAOTableDefs::DomainChanged(TRxDAODomains& domains, const QString& oldName,
                                    const QString& newName)
{
    (void)domains; // fields are completed from this component's own domains
    for (TRxTableDef& table : m_tableDefs)
        for (TRxField& field : table.Fields()) {
            // The domain name is compared case-sensitively here, while FindDomain ignores case. A
            // field naming "gender" is therefore skipped when oldName is "Gender".
            if (field.NameDomain() != oldName)
                continue;
            // On a rename, the field is pointed at the new name. When the name is unchanged, the
            // field is simply completed again from the domain's new properties.
            if (oldName != newName)
                field.setNameDomain(newName); // completes it from the renamed domain
            else if (TRxDAODomains* own = DAODomains())
                own->ApplyDomain(field);
        }
}

// --- Building ---------------------------------------------------------------

namespace {

using tenrod::EngineError;
namespace dao = tenrod::dao;

const QString kUnknownPrefix = QStringLiteral("Unknow.");
const QString kPlaceholderColumn = QStringLiteral("FdxReference");
const QString kNull = QStringLiteral("Null");

TRxDAODatabase* databaseOf(const TRxTableDef* table)
{
    TRxDAOTableDefs* component = table ? table->Component() : nullptr;
    return component ? component->DAODatabase() : nullptr;
}

// The interface-language words for a Boolean default become the engine's keywords.
QString engineDefault(const QString& value)
{
    if (value == QStringLiteral("Non"))
        return QStringLiteral("No");
    if (value == QStringLiteral("Oui") || value == QStringLiteral("S\u00ed"))
        return QStringLiteral("Yes");
    return value;
}

QString textProperty(const QString& value)
{
    // An empty text is written as the literal text "Null".
    return value.isEmpty() ? kNull : value;
}

QString numberProperty(double value)
{
    // A zero value is written as "Null", like an unset one. Otherwise the default locale is used
    // with up to 15 significant digits and no group separator; for example, 1234.5 gives "1234,5"
    // in a locale using a decimal comma.
    if (value == 0)
        return kNull;
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15);
}

QString integerProperty(int value)
{
    // Zero is written as "Null"; any other value as plain decimal digits.
    return value == 0 ? kNull : QString::number(value);
}

} // namespace

void TRxField::BuildField()
{
    TRxTableDef* table = TableDef();
    TRxDAODatabase* database = databaseOf(table);
    if (!database)
        return;
    TRxConnectionState state(database);
    tenrod::EngineDatabase* engine = tenrod::schema::openEngine(database);
    if (!engine)
        return;
    try {
        // The table must already exist in the file; BuildTable creates it just before building the
        // fields.
        auto engineTable = FindEngineTableDef(engine, table->Name());
        if (!engineTable)
            tenrod::schema::throwItemNotFound(table->Name(), QStringLiteral("DAO.TableDefs"));
        // An existing column of the same name is deleted so the declared one replaces it. This
        // includes the "FdxReference" placeholder that BuildTable creates.
        if (FindEngineField(*engineTable, m_d.FieldName))
            engineTable->deleteField(m_d.FieldName);

        tenrod::EngineFieldSpec spec{
            .name = m_d.FieldName, .type = EngineFieldType(m_d.FieldType), .size = m_d.Size};
        if (m_d.FieldType == ftAutoInc) {
            // Nothing else is set on an auto-increment column.
            spec.attributes |= dao::dbAutoIncrField;
            spec.allowZeroLength = false;
        } else {
            spec.validationRule = m_d.ValidationRule;
            // Only the first 250 characters of the validation text are passed to the engine.
            spec.validationText = m_d.ValidationText.left(250);
            spec.required = m_d.Required;
            spec.defaultValue = engineDefault(m_d.DefaultValue);
            // Zero-length values are allowed only for ftString columns.
            spec.allowZeroLength = m_d.FieldType == ftString;
        }
        try {
            engineTable->appendField(spec);
        } catch (const EngineError&) {
            // Left to the property step below, which then reports the missing column.
        }

        // The column is looked up again whether or not appendField succeeded. If it is missing,
        // the outer catch reports the item-not-found error and no properties are written.
        auto engineField = FindEngineField(*engineTable, m_d.FieldName);
        if (!engineField)
            tenrod::schema::throwItemNotFound(m_d.FieldName, QStringLiteral("DAO.Fields"));
        // Every property is appended as text, with empty or zero values written as "Null".
        // ReferenceType is "Lookup" for rtLookup and "Value" for any other type.
        tenrod::EngineProperties properties = engineField->properties();
        const std::pair<const char*, QString> values[] = {
            {"DisplayLabel", textProperty(m_d.DisplayLabel)},
            {"FieldNameDBase", textProperty(m_d.FieldNameDBase)},
            {"FormatDisplay", textProperty(m_d.FormatDisplay)},
            {"FormatEdit", textProperty(m_d.FormatEdit)},
            {"Description", textProperty(m_d.Description)},
            {"Min", numberProperty(m_d.Min)},
            {"Max", numberProperty(m_d.Max)},
            {"Precision", integerProperty(m_d.Precision)},
            {"Reference", integerProperty(m_d.Reference)},
            {"ReferenceType",
             m_d.ReferenceType == rtLookup ? QStringLiteral("Lookup") : QStringLiteral("Value")},
        };
        for (const auto& [name, value] : values)
            properties.append(QString::fromLatin1(name), dao::dbText, value);
    } catch (const EngineError& e) {
        ReportEngineError(kUnknownPrefix, e);
    }
}

void TRxFields::BuildFields()
{
    // The list stays in update mode while each field is built in collection order. Each field
    // opens the engine and reports its own errors, so one failure does not stop the rest.
    TRxUpdateGuard update(*this);
    for (TRxField& field : *this)
        field.BuildField();
}

void TRxIndex::BuildIndex()
{
    TRxTableDef* table = TableDef();
    TRxDAODatabase* database = databaseOf(table);
    if (!database)
        return;
    TRxConnectionState state(database);
    tenrod::EngineDatabase* engine = tenrod::schema::openEngine(database);
    if (!engine)
        return;
    try {
        auto engineTable = FindEngineTableDef(engine, table->Name());
        if (!engineTable)
            tenrod::schema::throwItemNotFound(table->Name(), QStringLiteral("DAO.TableDefs"));
        // The primary and unique marks come straight from the index options.
        tenrod::EngineIndexSpec spec{.name = m_d.Name,
                                     .primary = m_d.Options.testFlag(ixPrimary),
                                     .unique = m_d.Options.testFlag(ixUnique)};
        // Every named column must already exist in the table; the first missing one aborts the
        // index. The error is reported under the index name.
        for (const QString& name : FieldNames()) {
            if (!FindEngineField(*engineTable, name))
                tenrod::schema::throwItemNotFound(name, QStringLiteral("DAO.Fields"));
            spec.fields.append(name);
        }
        engineTable->appendIndex(spec);
    } catch (const EngineError& e) {
        // The message is built from SCreateIndex, the index name and SFailed.
        ReportEngineError(SCreateIndex + m_d.Name + SFailed, e);
    }
}

void TRxIndexes::BuildIndexes()
{
    TRxUpdateGuard update(*this);
    for (TRxIndex& index : *this)
        index.BuildIndex();
}

void TRxTableDef::BuildTable()
{
    TRxDAODatabase* database = databaseOf(this);
    if (!database)
        return;
    TRxConnectionState state(database);
    tenrod::EngineDatabase* engine = tenrod::schema::openEngine(database);
    if (!engine)
        return;
    try {
        // Relations in which this table is the parent or the child are deleted first, walking a
        // copy of the list from its end.
        const QList<tenrod::EngineRelation> relations = engine->relations();
        for (auto it = relations.crbegin(); it != relations.crend(); ++it)
            if (it->table() == m_name || it->foreignTable() == m_name)
                engine->deleteRelation(it->name());
        // An existing table of this name is dropped together with its rows.
        if (FindEngineTableDef(engine, m_name))
            engine->deleteTableDef(m_name);
        // The engine takes no table without columns: a placeholder key column, which
        // a definition of the same name replaces.
        engine->createTableDef(
            {.name = m_name,
             .attributes = 0,
             .fields = {{.name = kPlaceholderColumn, .type = tenrod::dao::dbLong, .size = 0}}});
    } catch (const EngineError& e) {
        // On failure the method returns here, so no fields or indexes are built for this table.
        ReportEngineError(kUnknownPrefix, e);
        return;
    }
    // Fields are built before indexes because BuildIndex requires each indexed column to exist.
    m_fields.BuildFields();
    m_indexes.BuildIndexes();
}

void TRxDAOTableDefs::BuildTables()
{
    if (!DAODatabase())
        return;
    TRxConnectionState state(DAODatabase());
    // The engine is opened here only to check that it is reachable; each BuildTable opens it
    // again.
    if (!tenrod::schema::openEngine(DAODatabase()))
        return;
    TRxUpdateGuard update(m_tableDefs);
    // Tables are built in collection order. Because each rebuild deletes the relations touching
    // its table, those relations are gone once this loop ends.
    for (TRxTableDef& table : m_tableDefs)
        table.BuildTable();
}
