// The clinical data model as plain values: tables with their columns and indexes,
// relations, domains and built-in codes, read from the schema files compiled into the
// program (resources/schema/). The schema components are filled from these values.
//
// The files are written so that each line mirrors one row of the model's tables
// (pipe-separated cells, same column order), which keeps them comparable line by line.
// Field definitions hold their completed values: the description and validation text
// are the domain templates expanded with the column's label.
#pragma once

#include "schema/fieldtype.h"

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>

namespace tenrod {

namespace clinical {

// The value types of the schema layer, under the names these declarations use.
using FieldType = ::tenrod::FieldType;
using ReferenceType = ::tenrod::ReferenceType;
using ColumnCalc = ::tenrod::ColumnCalc;

enum class Alignment
{
    Left,
    Right,
    Center
};
enum class DefaultBoolean
{
    dvNull,
    dvTrue,
    dvFalse
};
enum class DomainKind
{
    Boolean,
    DateTime,
    Numeric,
    String
};

enum class DomainOption : unsigned
{
    AutoDescription = 1u << 0,
    AutoHint = 1u << 1,
    AutoValidateRule = 1u << 2,
    AutoValidateText = 1u << 3,
    AutoMin = 1u << 4,
    AutoMax = 1u << 5,
    AutoDisplayFormat = 1u << 6,
    AutoDisplayEdit = 1u << 7,
    AutoDisplayLabel = 1u << 8,
    AutoOrigin = 1u << 9,
};
Q_DECLARE_FLAGS(DomainOptions, DomainOption)
constexpr unsigned AllDomainOptionBits = (1u << 10) - 1;

// One column of a table, with its values as completed from its domain.
struct FieldDecl
{
    int number = 0; // 1-based column position
    QString fieldName;
    QString fieldNameDBase; // as kept: at most 7 characters
    FieldType fieldType = FieldType::Unknown;
    int size = 0;      // characters, text columns only
    int precision = 0; // decimals
    bool required = false;
    QString defaultValue;
    QString validationRule;
    QString nameDomain;
    QString displayLabel;
    int reference = 0; // 0 with ReferenceType::Value: no Reference stored
    ReferenceType referenceType = ReferenceType::Value;
    QString description;    // "Field " and the label
    QString validationText; // "<label> is a ... Field ...."
};

struct IndexDecl
{
    QString name;
    QStringList fields;
    bool primary = false;
    bool unique = false;
    // The columns as one text separated by ";".
    QString fieldList() const { return fields.join(u';'); }
};

struct TableDecl
{
    QString name;
    QString alias;
    QString aliasDBase;
    QList<FieldDecl> fields;
    QList<IndexDecl> indexes;

    const FieldDecl* field(const QString& fieldName) const;
    const IndexDecl* index(const QString& indexName) const;
};

struct RelationDecl
{
    int number = 0; // 1-based creation order
    QString name;
    QString tableFrom; // primary table
    QString fieldFrom;
    QString tableTo; // foreign table
    QString fieldTo;
    bool autoDelete = false;
    bool autoUpdate = false;
    bool leftJoin = false;
    bool rightJoin = false;
};

// Properties every kind of domain has; the initial values are the shared ones.
struct DomainDecl
{
    DomainKind kind = DomainKind::String;
    QString name;
    Alignment alignment = Alignment::Left;
    bool columnVisible = false; // grid column shown by default
    int columnWidth = 0;
    QString description = QStringLiteral("Field %CA");
    QString descriptionShort = QStringLiteral("%CA");
    QString displayLabel = QStringLiteral("%CA");
    QString displayLabelDBase;
    QString editMask;
    QString fieldName;      // template, may end in "%INC"
    QString fieldNameDBase; // template, may hold "%TADB" and "%INC"
    FieldType fieldType = FieldType::Unknown;
    QString hint;
    QString keyFields;
    bool lookupCache = false;
    QString lookupDataset; // name of a dataset of the data module ("QrDrug")
    QString lookupKeyFields;
    QString lookupResultField;
    QString lookupResultFields;
    int lookupResultIndex = 0;
    DomainOptions options = DomainOptions::fromInt(AllDomainOptionBits);
    QString origin = QStringLiteral("%ADB");
    bool readOnly = false;
    bool required = false;
    QString validationRule = QStringLiteral("%EMPTY");
    QString validationText;
    bool visible = false;
};

struct BooleanDomainDecl : DomainDecl
{
    DefaultBoolean defaultValue = DefaultBoolean::dvNull;
    QString displayValues; // "Yes;No"
};

struct DateTimeDomainDecl : DomainDecl
{
    QString defaultValue;
    QString displayFormat;
    bool saveTime = false;
};

// One built-in code of a numeric domain.
struct CodeDecl
{
    int value = 0;
    QString lookupShort; // as declared: "WS1D1::A1:C1", "FDC1:A3:D4T30-3TC-NVP", "2HRZE4HR"
    QString lookup;      // long text, English
    int lookupImageIndex = 0;
    bool editable = false;
    bool deletable = false;
    bool isDefault = false;

    // What the code list stores: the short text before "::" or ":" (else all of it),
    QString storedLookupShort() const;
    // the code after "::" (at most 25 characters), else the whole declared short text,
    QString storedCode() const;
    // and the first 100 characters of the long text.
    QString storedLookup() const;
};

struct NumericDomainDecl : DomainDecl
{
    int position = 0;   // in the numeric list, from 0: the Reference number
    QString domainName; // group of the code list ("KDRG", "GENDER")
    ColumnCalc columnCalc = ColumnCalc::None;
    int columnWidthPopup = 0;
    QString defaultValue;
    QString displayFormat;
    QString editFormat;
    double minValue = 0;
    double maxValue = 0;
    bool editable = false;    // doEditable
    bool lookupShort = false; // doLookupShort
    bool autoInc = false;     // doAutoInc
    int precision = 0;
    QList<CodeDecl> values;
};

struct StringDomainDecl : DomainDecl
{
    int size = 25;
};

struct ClinicalDeclarations
{
    QList<TableDecl> tables; // in build order
    QList<RelationDecl> relations;
    QList<BooleanDomainDecl> booleans;
    QList<DateTimeDomainDecl> dateTimes;
    QList<NumericDomainDecl> numerics;
    QList<StringDomainDecl> strings;

    const TableDecl* table(const QString& name) const;
    // Searches yes/no, date, numeric, then text domains, ignoring case.
    const DomainDecl* findDomain(const QString& name) const;
    const NumericDomainDecl* numeric(const QString& name) const;
    // Number of built-in codes over all numeric domains.
    int codeCount() const;
};

// The key of a code's translated long text: "SRC_" group "_C" code ("SRC_GENDER_C1").
QString codeTranslationKey(const QString& group, int value);

// Kind text and qualifier of a domain's generated texts ("Small Integer Field",
// "Mandatory and Read-Only"), and the hint and validation text they give.
QString domainKindText(const DomainDecl& domain);
QString domainQualifier(const DomainDecl& domain);
QString generatedHint(const DomainDecl& domain);
QString generatedValidationText(const DomainDecl& domain);

// Reads the declarations from `folder` (the compiled-in files by default). Every
// malformed line and every unresolved name is appended to `errors` as
// "file:line: problem"; the declarations that could be read are returned.
ClinicalDeclarations readDeclarations(QStringList& errors,
                                      const QString& folder = QStringLiteral(":/schema"));

// The compiled-in declarations, read on first use. Throws tenrod::Error listing the
// problems when the files cannot be read cleanly.
const ClinicalDeclarations& clinicalDeclarations();

} // namespace clinical

} // namespace tenrod

Q_DECLARE_OPERATORS_FOR_FLAGS(tenrod::clinical::DomainOptions)
