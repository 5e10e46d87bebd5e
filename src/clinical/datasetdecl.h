// The clinical datasets, their datasources and field objects as plain values, read from
// the dataset files compiled into the program (resources/datasets/). The dataset engine
// builds its query objects and fields from these values.
//
// Each file line mirrors one declaration row (pipe-separated cells); the reader applies
// the rules shared by every dataset and field (options, automatic-field roles, display
// formats, alignment, hints from domains, date descriptions, expanded lookup kinds), so
// the values here are complete and need no further defaulting.
#pragma once

#include "clinical/declarations.h"

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tenrod {

namespace clinical {

enum class DatasetOption : unsigned
{
    AllowEdit = 1u << 0,
    AllowInsert = 1u << 1,
    AllowDelete = 1u << 2,
    AutoActive = 1u << 3,
    AutoRefresh = 1u << 4,
    AutoLabel = 1u << 5,
    ConfirmEdit = 1u << 6,
    ConfirmDelete = 1u << 7,
    ConfirmInsert = 1u << 8,
};
Q_DECLARE_FLAGS(DatasetOptions, DatasetOption)

enum class ParamsType
{
    ptStandard,
    ptUsers,
    ptMixed
};

// The seven field classes; the enumerators carry the class names.
enum class FieldClass
{
    DomainStringField,
    DomainSmallintField,
    DomainIntegerField,
    DomainFloatField,
    DomainBooleanField,
    DomainDateTimeField,
    DomainMemoField
};

enum class FieldKind
{
    fkData,
    fkLookup
};

// One field object of a dataset, with every property as declared.
struct DatasetFieldDecl
{
    int number = 0; // 1-based position in the dataset's field list
    QString fieldName;
    FieldClass fieldClass = FieldClass::DomainStringField;
    FieldKind fieldKind = FieldKind::fkData;
    QString displayLabel;
    QString nameDomain;     // as written; domain names compare ignoring case
    QString fieldNameDBase; // empty when the field has no dBase name
    QString hint;
    Alignment alignment = Alignment::Left;
    bool visible = true;
    bool columnVisible = true;
    bool required = false;
    bool readOnly = false;
    ColumnCalc columnCalc = ColumnCalc::None;
    int columnWidth = 0; // pixels, 0 for automatic
    int minValue = 0;    // numeric classes; 0 and 0: no range
    int maxValue = 0;
    int size = 0;      // string and memo classes (25 unless declared)
    int precision = 0; // float class
    QString displayFormat;
    QString displayValues;    // yes/no class: "Yes;No"
    bool saveTime = false;    // date class
    QString descriptionShort; // date class
    QString description;      // date class
    QString onChange;         // handler name, empty for none

    // Lookup fields only.
    QString keyFields;
    QString lookupDataset;
    QString lookupKeyFields;
    QString lookupResultField;
    QString lookupResultFields; // separated by ";"
    int lookupResultIndex = 0;
    bool lookupCache = false;
    bool lookupSorted = false; // patient lists: by number, whatever the list's order

    bool isLookup() const { return fieldKind == FieldKind::fkLookup; }
    bool isNumeric() const;
};

// A parameter of a dataset: of its SQL text (Params) or of its search list (ParamsUsers).
// Parameters are input parameters and start without a value.
struct DatasetParamDecl
{
    QString name;
    FieldType dataType = FieldType::Unknown;
};

// Columns that play a role in the dataset's rules; empty when the role is absent.
struct AutoFieldDecl
{
    QString categorie;
    QString lookup;
    QString lookupShort;
    QString recordDateCreated;
    QString recordDateModified;
    QString recordIsDefault;
    QString recordIsDeletable;
    QString recordIsEditable;
    QString recordReference;
    QString value;
};

struct DatasetDecl
{
    QString name;
    QString role; // what the dataset is for, in a few words
    bool requestLive = false;
    bool isCodeList = false;
    QString alias;
    QString aliasDBase;
    QString sql; // one line, single blanks
    DatasetOptions options;
    AutoFieldDecl autoField;
    QString categorie; // code-list group written into new rows

    // Master-detail link: the master datasource, the master's key column and the
    // column of this dataset that receives it. All empty without a master.
    QString masterSource;
    QString fieldMaster;
    QString fieldNameDetail;

    QList<DatasetParamDecl> params; // the ":Name" parameters of the SQL text, in order
    ParamsType paramsType = ParamsType::ptStandard;
    QList<DatasetParamDecl> paramsUsers;
    QString paramTemplate;

    QString labelEditBtn;
    QString labelEditPageForm;
    QString labelEditPageList;
    QString labelInsertBtn;
    QString labelInsertPageForm;
    QString description; // the four descriptive texts are empty for every dataset
    QString descriptionShort;
    QString hint;
    QString hintShort;

    QString afterOpen; // handler names, empty for none
    QString beforePost;

    // Declared field objects, in order. Empty for a dataset that declares none
    // (QrFollowUpDrugs): its fields are then the columns of its select list.
    QList<DatasetFieldDecl> fields;

    // Field names compare ignoring case, as column names do ("FdnReferredBY" of
    // QrPregnancy reads the column FdnReferredBy).
    const DatasetFieldDecl* field(const QString& fieldName) const;
};

struct DatasourceDecl
{
    QString name;
    QString dataset;
};

struct DatasetDeclarations
{
    QList<DatasetDecl> datasets; // the clinical datasets, then the code-list datasets
    QList<DatasourceDecl> datasources;

    const DatasetDecl* dataset(const QString& name) const;
    const DatasourceDecl* datasource(const QString& name) const;
    // The dataset behind a dataset's master datasource; null without a master.
    const DatasetDecl* master(const DatasetDecl& detail) const;
    // The datasets whose master datasource shows `master`, in declaration order.
    QList<const DatasetDecl*> details(const DatasetDecl& master) const;
};

// Gives the hint of a domain by name, or nothing when no domain has that name.
using DomainHintLookup = std::function<std::optional<QString>(const QString& nameDomain)>;

// Reads the declarations from `folder` (the compiled-in files by default), taking field
// hints from `domainHint` (without one, hints stay empty and domain names are not
// checked). Every malformed line and unresolved name is appended to `errors` as
// "file:line: problem"; the declarations that could be read are returned.
DatasetDeclarations readDatasetDeclarations(QStringList& errors,
                                            const DomainHintLookup& domainHint = {},
                                            const QString& folder = QStringLiteral(":/datasets"));

// The compiled-in declarations with the hints of the clinical domains, read on first use.
// Throws tenrod::Error listing the problems when the files cannot be read cleanly.
const DatasetDeclarations& clinicalDatasets();

} // namespace clinical

} // namespace tenrod

Q_DECLARE_OPERATORS_FOR_FLAGS(tenrod::clinical::DatasetOptions)
