// Table, column and index definitions: assignment rules, completion from domains.
#include "schema/schematables.h"

#include "app/messages.h"
#include "schema/engineaccess.h"
#include "schema/schemadomains.h"

#include <QLocale>

#include <algorithm>

namespace tenrod {

namespace {

// dBase codes and names: trimmed, upper-cased, first 7 characters.
QString dbaseCode(const QString& value)
{
    // Example: " bb code9 " is trimmed to "bb code9", upper-cased to "BB CODE9" and cut to "BB
    // CODE".
    return value.trimmed().toUpper().left(7);
}

} // namespace

// --- FieldDef ---------------------------------------------------------------

FieldDef::FieldDef(const FieldSpec& decl) : m_d(decl)
{
    // Only the dBase name is normalised on construction, so a declared value matches what
    // setFieldNameDBase would store; the other values are kept as given.
    m_d.FieldNameDBase = dbaseCode(decl.FieldNameDBase);
}

// Shared by every setter: assigns and calls Changed() only when the value differs.
template <typename V> void FieldDef::assign(V& member, const V& value)
{
    if (member == value)
        return;
    member = value;
    Changed();
}

void FieldDef::setDefaultValue(const QString& value)
{
    assign(m_d.DefaultValue, value);
}
void FieldDef::setDescription(const QString& value)
{
    assign(m_d.Description, value);
}
void FieldDef::setDisplayLabel(const QString& value)
{
    assign(m_d.DisplayLabel, value);
}
void FieldDef::setFieldName(const QString& value)
{
    assign(m_d.FieldName, value);
}
void FieldDef::setFieldNameDBase(const QString& value)
{
    // The value is normalised before the comparison, so "bb " over a stored "BB" is no change and
    // calls nothing.
    assign(m_d.FieldNameDBase, dbaseCode(value));
}
void FieldDef::setFieldType(FieldType value)
{
    assign(m_d.fieldType, value);
}
void FieldDef::setFormatDisplay(const QString& value)
{
    assign(m_d.FormatDisplay, value);
}
void FieldDef::setFormatEdit(const QString& value)
{
    assign(m_d.FormatEdit, value);
}
void FieldDef::setMax(double value)
{
    assign(m_d.Max, value);
}
void FieldDef::setMin(double value)
{
    assign(m_d.Min, value);
}
void FieldDef::setNameDomain(const QString& value)
{
    assign(m_d.NameDomain, value);
}
void FieldDef::setPrecision(int value)
{
    assign(m_d.Precision, value);
}
void FieldDef::setReference(int value)
{
    assign(m_d.Reference, value);
}
void FieldDef::setReferenceType(ReferenceType value)
{
    assign(m_d.referenceType, value);
}
void FieldDef::setRequired(bool value)
{
    assign(m_d.Required, value);
}
void FieldDef::setSize(int value)
{
    assign(m_d.Size, value);
}
void FieldDef::setValidationRule(const QString& value)
{
    assign(m_d.ValidationRule, value);
}
void FieldDef::setValidationText(const QString& value)
{
    assign(m_d.ValidationText, value);
}

QString FieldDef::DisplayName() const
{
    // Example: FieldName "FdxWeight" with NameDomain "weight" gives "FdxWeight  (WEIGHT)".
    return m_d.FieldName + QStringLiteral("  (") + m_d.NameDomain.toUpper() + u')';
}

TableDef* FieldDef::tableDef() const
{
    // Null when the definition is not held in a FieldDefs; BuildField then finds no database and
    // returns.
    auto* fields = dynamic_cast<FieldDefs*>(collection());
    return fields ? fields->Owner() : nullptr;
}

// --- FieldDefs --------------------------------------------------------------

FieldDef& FieldDefs::Add(const FieldSpec& decl)
{
    return Collection<FieldDef>::Add(std::make_unique<FieldDef>(decl));
}

void FieldDefs::Update(CollectionItem* item)
{
    // Nothing is completed before the owning table joins a SchemaTables, while that component is
    // loading, or when it has no domains.
    SchemaTables* component = m_owner ? m_owner->Component() : nullptr;
    if (!component || component->Loading() || !component->DAODomains())
        return;
    // A single changed item re-completes only that field; a null item re-completes every field of
    // the collection.
    if (item) {
        component->DAODomains()->ApplyDomain(*static_cast<FieldDef*>(item));
        return;
    }
    for (FieldDef& field : *this)
        component->DAODomains()->ApplyDomain(field);
}

// --- IndexDef ---------------------------------------------------------------

IndexDef::IndexDef(const IndexSpec& decl) : m_d(decl) {}

void IndexDef::setFields(const QString& value)
{
    if (m_d.Fields != value) {
        m_d.Fields = value;
        Changed();
    }
}

void IndexDef::setName(const QString& value)
{
    if (m_d.Name != value) {
        m_d.Name = value;
        Changed();
    }
}

void IndexDef::setOptions(IndexOptions value)
{
    if (m_d.Options != value) {
        m_d.Options = value;
        Changed();
    }
}

QStringList IndexDef::FieldNames() const
{
    QStringList names;
    // Parts are read up to the first empty one: "A; B;;C" gives A and B, and an empty Fields gives
    // no names.
    for (const QString& part : m_d.Fields.split(u';')) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            break;
        names.append(name);
    }
    return names;
}

QString IndexDef::DisplayName() const
{
    QString shown = m_d.Name;
    // "IdxPrimary" shows as "Primary"; a name of just "Idx", or an empty one, shows as "IndexDef".
    if (shown.startsWith(QStringLiteral("Idx")))
        shown.remove(0, 3);
    return shown.isEmpty() ? QStringLiteral("IndexDef") : shown;
}

TableDef* IndexDef::tableDef() const
{
    // Null when the definition is not held in an IndexDefs; BuildIndex then returns without
    // building.
    auto* indexes = dynamic_cast<IndexDefs*>(collection());
    return indexes ? indexes->Owner() : nullptr;
}

IndexDef& IndexDefs::Add(const IndexSpec& decl)
{
    return Collection<IndexDef>::Add(std::make_unique<IndexDef>(decl));
}

// --- TableDef ------------------------------------------------------------

TableDef::TableDef(const TableDefSpec& decl)
    : m_alias(decl.Alias), m_aliasDBase(dbaseCode(decl.AliasDBase)), m_name(decl.Name)
{
    // Filled before the definition joins a collection: nothing reacts yet.
    for (const FieldSpec& field : decl.Fields)
        m_fields.Add(field);
    // Indexes are added the same way, after all of the columns.
    for (const IndexSpec& index : decl.Indexes)
        m_indexes.Add(index);
}

void TableDef::setAlias(const QString& value)
{
    if (m_alias != value) {
        m_alias = value;
        Changed();
    }
}

void TableDef::setAliasDBase(const QString& value)
{
    // Normalised before the comparison, like setFieldNameDBase.
    const QString code = dbaseCode(value);
    if (m_aliasDBase != code) {
        m_aliasDBase = code;
        Changed();
    }
}

void TableDef::setName(const QString& value)
{
    if (m_name != value) {
        m_name = value;
        Changed();
    }
}

SchemaTables* TableDef::Component() const
{
    auto* tableDefs = dynamic_cast<TableDefs*>(collection());
    return tableDefs ? tableDefs->Owner() : nullptr;
}

// --- TableDefs -----------------------------------------------------------

TableDef& TableDefs::Add(const TableDefSpec& decl)
{
    return Collection<TableDef>::Add(std::make_unique<TableDef>(decl));
}

TableDef* TableDefs::FindTableDef(const QString& name) const
{
    // A linear search ignoring case: "tbbabies" finds "TbBabies", and with several matches the
    // first in collection order wins.
    for (TableDef& def : *this)
        if (def.Name().compare(name, Qt::CaseInsensitive) == 0)
            return &def;
    return nullptr;
}

// Only a whole-collection change (null item) outside loading completes the fields again; a change
// to one table definition triggers nothing.
void TableDefs::Update(CollectionItem* item)
{
    // Rebuilding a table when its definition is edited is a designer reaction:
    // definitions are not edited at run time, and a rebuild drops the rows.
    if (!item && m_owner && !m_owner->Loading())
        m_owner->CompleteFromDomains();
}

// --- SchemaTables --------------------------------------------------------

SchemaTables::SchemaTables(QObject* parent) : QObject(parent) {}

SchemaTables::~SchemaTables() = default;

SchemaDomains* SchemaTables::DAODomains() const
{
    return m_domains.data();
}

void SchemaTables::setDAODomains(SchemaDomains* domains)
{
    m_domains = domains;
}

void SchemaTables::Loaded()
{
    // The flag is cleared before completion, so Loading() is already false while the fields are
    // completed.
    m_loading = false;
    CompleteFromDomains();
}

void SchemaTables::CompleteFromDomains()
{
    // Without domains, the field definitions stay exactly as declared.
    SchemaDomains* domains = DAODomains();
    if (!domains)
        return;
    for (TableDef& table : m_tableDefs)
        for (FieldDef& field : table.Fields())
            domains->ApplyDomain(field);
}

void SchemaTables::DomainChanged(SchemaDomains& domains, const QString& oldName,
                                 const QString& newName)
{
    (void)domains; // fields are completed from this component's own domains
    for (TableDef& table : m_tableDefs)
        for (FieldDef& field : table.Fields()) {
            // Only fields naming the old domain, compared with case, are touched.
            if (field.NameDomain() != oldName)
                continue;
            // A rename stores the new name, for example "weight" to "mass"; an unchanged name
            // re-applies this component's domain to the field.
            if (oldName != newName)
                field.setNameDomain(newName); // completes it from the renamed domain
            else if (SchemaDomains* own = DAODomains())
                own->ApplyDomain(field);
        }
}

// --- Building ---------------------------------------------------------------

namespace {

const QString kUnknownPrefix = QStringLiteral("Unknow.");
// Also the name that counts as the declared key column in buildWhole, and that a declared column
// replaces in the column-by-column build.
const QString kPlaceholderColumn = QStringLiteral("FdxReference");
// Text written for an empty text property or a zero number.
const QString kNull = QStringLiteral("Null");

Database* databaseOf(const TableDef* table)
{
    // A null table, or one outside a SchemaTables, yields null, and every build method then
    // returns without touching the file.
    SchemaTables* component = table ? table->Component() : nullptr;
    return component ? component->DAODatabase() : nullptr;
}

// The interface-language words for a Boolean default become the engine's keywords.
QString engineDefault(const QString& value)
{
    // Only exact, case-sensitive matches are converted: "Non" gives "No", "Oui" and "Sí" give
    // "Yes", and anything else, such as "Now()", passes unchanged.
    if (value == QStringLiteral("Non"))
        return QStringLiteral("No");
    if (value == QStringLiteral("Oui") || value == QStringLiteral("S\u00ed"))
        return QStringLiteral("Yes");
    return value;
}

QString textProperty(const QString& value)
{
    return value.isEmpty() ? kNull : value;
}

QString numberProperty(double value)
{
    // Zero is written as "Null", so a declared 0 cannot be told from an unset value; 12.5 is
    // written "12.5" even where the interface uses a decimal comma, with up to 15 significant
    // digits.
    if (value == 0)
        return kNull;
    // Stored in the file: the same notation whatever the interface language.
    return QLocale::c().toString(value, 'g', 15);
}

QString integerProperty(int value)
{
    // 0 gives "Null", and 3 gives "3".
    return value == 0 ? kNull : QString::number(value);
}

} // namespace

namespace {

EngineFieldSpec engineSpec(const FieldDef& d)
{
    EngineFieldSpec spec{
        .name = d.FieldName(), .type = EngineFieldType(d.fieldType()), .size = d.Size()};
    // An auto-increment column gets only its name, type, size and the flag: no validation,
    // required state or default.
    if (d.fieldType() == FieldType::AutoInc) {
        // Nothing else is set on an auto-increment column.
        spec.attributes |= dao::dbAutoIncrField;
        spec.allowZeroLength = false;
    } else {
        spec.validationRule = d.ValidationRule();
        // The validation text is cut to its first 250 characters.
        spec.validationText = d.ValidationText().left(250);
        spec.required = d.Required();
        spec.defaultValue = engineDefault(d.DefaultValue());
        // Only String columns accept a zero-length value.
        spec.allowZeroLength = d.fieldType() == FieldType::String;
    }
    return spec;
}

void writeProperties(const EngineField& field, const FieldDef& d)
{
    EngineProperties properties = field.properties();
    // Ten custom properties, each written as text; empty or zero values become "Null", and
    // ReferenceType is "Lookup" or, for anything else, "Value".
    const std::pair<const char*, QString> values[] = {
        {"DisplayLabel", textProperty(d.DisplayLabel())},
        {"FieldNameDBase", textProperty(d.FieldNameDBase())},
        {"FormatDisplay", textProperty(d.FormatDisplay())},
        {"FormatEdit", textProperty(d.FormatEdit())},
        {"Description", textProperty(d.Description())},
        {"Min", numberProperty(d.Min())},
        {"Max", numberProperty(d.Max())},
        {"Precision", integerProperty(d.Precision())},
        {"Reference", integerProperty(d.Reference())},
        {"ReferenceType", d.referenceType() == ReferenceType::Lookup ? QStringLiteral("Lookup")
                                                                     : QStringLiteral("Value")},
    };
    for (const auto& [name, value] : values)
        properties.append(QString::fromLatin1(name), ColumnType::Text, value);
}

// Creates the table with all of its columns and indexes in one change, as the column by
// column build would leave it; false, with nothing made, when the engine refuses any
// part, which that build then reports part by part.
bool buildWhole(EngineDatabase* engine, const TableDef& table)
{
    // Every column and index is collected into a single table spec before the engine sees
    // anything.
    EngineTableSpec spec{.name = table.Name()};
    bool hasKey = false;
    for (const FieldDef& f : table.Fields()) {
        spec.fields.append(engineSpec(f));
        // Example: columns "Name" and "Age" without "FdxReference" give the engine FdxReference
        // (Long), Name and Age; with a declared FdxReference nothing is added.
        hasKey = hasKey || f.FieldName() == kPlaceholderColumn;
    }
    if (!hasKey)
        spec.fields.prepend({.name = kPlaceholderColumn, .type = ColumnType::Long});
    for (const IndexDef& i : table.Indexes()) {
        // An index naming a column that is not in the spec, matched with exact case, makes the
        // whole build give up before anything is created.
        for (const QString& name : i.FieldNames()) {
            if (std::none_of(spec.fields.cbegin(), spec.fields.cend(),
                             [&](const EngineFieldSpec& f) { return f.name == name; }))
                return false;
        }
        spec.indexes.append({.name = i.Name(),
                             .fields = i.FieldNames(),
                             .primary = i.Options().testFlag(IndexOption::Primary),
                             .unique = i.Options().testFlag(IndexOption::Unique)});
    }
    try {
        engine->createTableDef(spec);
    } catch (const EngineError&) {
        // No report here: the caller falls back to the column-by-column build, which reports each
        // failing part.
        return false;
    }
    const EngineTableDef created = *FindEngineTableDef(engine, table.Name());
    for (const FieldDef& f : table.Fields()) {
        try {
            // A refused property set is reported per column and does not undo the table: the
            // function still returns true.
            writeProperties(*FindEngineField(created, f.FieldName()), f);
        } catch (const EngineError& e) {
            ReportEngineError(kUnknownPrefix, e);
        }
    }
    return true;
}

} // namespace

void FieldDef::BuildField()
{
    // tableDef() may be null; databaseOf then yields null, and the method returns before using the
    // table.
    TableDef* table = tableDef();
    Database* database = databaseOf(table);
    if (!database)
        return;
    ConnectionState state(database);
    EngineDatabase* engine = schema::openEngine(database);
    if (!engine)
        return;
    try {
        auto engineTable = FindEngineTableDef(engine, table->Name());
        if (!engineTable)
            schema::throwItemNotFound(table->Name(), QStringLiteral("DAO.TableDefs"));
        // The existing column is deleted with its data before being created again.
        if (FindEngineField(*engineTable, m_d.FieldName))
            engineTable->deleteField(m_d.FieldName);
        try {
            engineTable->appendField(engineSpec(*this));
        } catch (const EngineError&) {
            // Left to the property step below, which then reports the missing column.
        }
        auto engineField = FindEngineField(*engineTable, m_d.FieldName);
        if (!engineField)
            schema::throwItemNotFound(m_d.FieldName, QStringLiteral("DAO.Fields"));
        writeProperties(*engineField, *this);
    } catch (const EngineError& e) {
        ReportEngineError(kUnknownPrefix, e);
    }
}

void FieldDefs::BuildFields()
{
    // Columns are built in collection order; each reports its own errors, so the loop goes on.
    UpdateGuard update(*this);
    for (FieldDef& field : *this)
        field.BuildField();
}

void IndexDef::BuildIndex()
{
    TableDef* table = tableDef();
    Database* database = databaseOf(table);
    if (!database)
        return;
    ConnectionState state(database);
    EngineDatabase* engine = schema::openEngine(database);
    if (!engine)
        return;
    try {
        auto engineTable = FindEngineTableDef(engine, table->Name());
        if (!engineTable)
            schema::throwItemNotFound(table->Name(), QStringLiteral("DAO.TableDefs"));
        EngineIndexSpec spec{.name = m_d.Name,
                             .primary = m_d.Options.testFlag(IndexOption::Primary),
                             .unique = m_d.Options.testFlag(IndexOption::Unique)};
        // Each listed column must already exist in the engine table, so columns have to be built
        // before indexes; the first missing one ends the build through throwItemNotFound.
        for (const QString& name : FieldNames()) {
            if (!FindEngineField(*engineTable, name))
                schema::throwItemNotFound(name, QStringLiteral("DAO.Fields"));
            spec.fields.append(name);
        }
        engineTable->appendIndex(spec);
    } catch (const EngineError& e) {
        // The message is SCreateIndex, the index name and SFailed joined without separators.
        ReportEngineError(SCreateIndex + m_d.Name + SFailed, e);
    }
}

void IndexDefs::BuildIndexes()
{
    UpdateGuard update(*this);
    for (IndexDef& index : *this)
        index.BuildIndex();
}

void TableDef::BuildTable()
{
    Database* database = databaseOf(this);
    if (!database)
        return;
    ConnectionState state(database);
    EngineDatabase* engine = schema::openEngine(database);
    if (!engine)
        return;
    // One transaction for the table, its fields, their properties and its indexes.
    engine->transaction([&] {
        try {
            // Relations with the table on either side are deleted first, walking a copy from last
            // to first, so none still names the table that is dropped next.
            const QList<EngineRelation> relations = engine->relations();
            for (auto it = relations.crbegin(); it != relations.crend(); ++it)
                if (it->table() == m_name || it->foreignTable() == m_name)
                    engine->deleteRelation(it->name());
            // The existing table goes with all of its rows.
            if (FindEngineTableDef(engine, m_name))
                engine->deleteTableDef(m_name);
            // When the one-step build succeeds, the column-by-column path below is skipped.
            if (buildWhole(engine, *this))
                return;
            // The engine takes no table without columns: a placeholder key column, which
            // a definition of the same name replaces.
            engine->createTableDef(
                {.name = m_name,
                 .attributes = 0,
                 .fields = {{.name = kPlaceholderColumn, .type = ColumnType::Long, .size = 0}}});
        } catch (const EngineError& e) {
            // An engine refusal from a deletion or from the placeholder table ends this table's
            // build; BuildTables still goes on with the next table.
            ReportEngineError(kUnknownPrefix, e);
            return;
        }
        // Fallback path: columns are built before indexes because BuildIndex requires its columns
        // in the engine table; without a declared FdxReference, the placeholder stays as the first
        // column, as in buildWhole.
        m_fields.BuildFields();
        m_indexes.BuildIndexes();
    });
}

void SchemaTables::BuildTables()
{
    if (!DAODatabase())
        return;
    ConnectionState state(DAODatabase());
    EngineDatabase* engine = schema::openEngine(DAODatabase());
    if (!engine)
        return;
    UpdateGuard update(m_tableDefs);
    engine->transaction([&] {
        for (TableDef& table : m_tableDefs)
            table.BuildTable();
    });
}

} // namespace tenrod
