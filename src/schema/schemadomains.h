// Domains: named value types shared by many columns (type, labels, hints,
// validation, display format and, for coded numeric columns, the list of codes).
// SchemaDomains holds four lists, one per kind; table field definitions and dataset
// fields name their domain and are completed from it; the code lists of numeric
// domains are written into the reference table "TbReference".
//
// Loading declarations (plain values; no completion runs for them, they are used
// as given):
//
//     SchemaDomains domains(module);
//     domains.DomainBooleans().Add({.Name = "Boolean", .Required = true, ...},
//                                  {.DefaultValue = BooleanDefault::False, .DisplayValues =
//                                  "Yes;No"});
//     domains.DomainDateTimes().Add({.Name = "Date", ...}, {.DisplayFormat = "dd/mm/yyyy"});
//     domains.DomainNumerics().Add({.Name = "Gender", ...},
//                                  {.fieldType = FieldType::Smallint, .DefaultValue = "99",
//                                   .Values = {{.Lookup = "Female", .LookupShort = "F",
//                                               .Value = 0}, ...},
//                                   .DomainName = "GENDER"});
//     domains.DomainStrings().Add({.Name = "Comment (255)", ...}, {.Size = 255});
//
// DomainSpec carries the properties common to the four kinds, in declaration
// order with Name first; each kind has its own struct for the rest.
//
// After loading, assigning a property of a single domain runs CompleteDomain and
// PropagateDomain for it (not while its list is in update mode or the component is
// loading). WriteCodeLists() writes the codes into the database file.
#pragma once

#include "database/database.h"
#include "schema/collection.h"
#include "schema/domainclient.h"
#include "schema/fieldtype.h"

#include <QFlags>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace tenrod {

class SchemaDomains;
class FieldDef;

enum class DomainOption
{
    AutoDescription = 0x001,
    AutoHint = 0x002,
    AutoValidateRule = 0x004,
    AutoValidateText = 0x008,
    AutoMin = 0x010,
    AutoMax = 0x020,
    AutoDisplayFormat = 0x040,
    AutoDisplayEdit = 0x080,
    AutoDisplayLabel = 0x100,
    AutoOrigin = 0x200,
};
using DomainOptions = QFlags<DomainOption>;
Q_DECLARE_OPERATORS_FOR_FLAGS(DomainOptions)
// The ten completion switches together.
constexpr DomainOptions AllDomainOptions = DomainOptions::fromInt(0x3ff);

enum class NumericDomainOption
{
    Editable = 0x1,
    LookupShort = 0x2,
    AutoInc = 0x4
};
using NumericDomainOptions = QFlags<NumericDomainOption>;
Q_DECLARE_OPERATORS_FOR_FLAGS(NumericDomainOptions)

enum class DomainValueOption
{
    Editable = 0x1,
    Deletable = 0x2,
    Default = 0x4
};
using DomainValueOptions = QFlags<DomainValueOption>;
Q_DECLARE_OPERATORS_FOR_FLAGS(DomainValueOptions)

enum class BooleanDefault
{
    Null,
    True,
    False
};

// One code of a numeric domain.
struct DomainValue
{
    QString Lookup{}; // long label
    int LookupImageIndex = 0;
    QString LookupShort{}; // short label, optionally "::" and a code text
    DomainValueOptions Options{};
    int Value = 0;

    // LookupShort, " / ", Lookup.
    QString DisplayName() const;
};

// Properties common to the four kinds, Name first, then in declaration order.
struct DomainSpec
{
    QString Name{};
    Alignment alignment = Alignment::LeftJustify;
    bool ColumnVisible = false;
    int ColumnWidth = 0;
    QString Description{};      // template ("Field %CA")
    QString DescriptionShort{}; // template ("%CA")
    QString DisplayLabel{};     // template ("%CA")
    QString DisplayLabelDBase{};
    QString EditMask{};
    QString FieldName{};      // template; trimmed once assigned
    QString FieldNameDBase{}; // template; trimmed and upper-cased once assigned
    QString Hint{};           // template: short part, "|", long part
    QString KeyFields{};
    bool LookupCache = false;
    QObject* LookupDataset = nullptr;
    QString LookupKeyFields{};
    QString LookupResultField{};
    QString LookupResultFields{};
    int LookupResultIndex = 0;
    DomainOptions Options{};
    QString Origin{}; // template ("%ADB")
    bool ReadOnly = false;
    bool Required = false;
    QString ValidationRule{}; // template; "%EMPTY" means none
    QString ValidationText{}; // template
    bool Visible = false;
};

struct BooleanDomainSpec
{
    BooleanDefault DefaultValue = BooleanDefault::Null;
    QString DisplayValues{}; // "Yes;No"
};

struct DateTimeDomainSpec
{
    QString DefaultValue{}; // "Now()" or a date, normalised once assigned
    QString DisplayFormat{};
    bool SaveTime = false;
};

struct NumericDomainSpec
{
    FieldType fieldType =
        FieldType::Integer; // FieldType::Smallint, FieldType::Integer or FieldType::Float
    ColumnCalc columnCalc = ColumnCalc::None;
    int ColumnWidthPopup = 0;
    QString DefaultValue{}; // template
    QString DisplayFormat{};
    QString EditFormat{};
    double MaxValue = 0;
    double MinValue = 0;
    NumericDomainOptions OptionNumerics{};
    int Precision = 0;
    QList<DomainValue> Values{};
    QString DomainName{}; // group of the code list in TbReference
};

struct StringDomainSpec
{
    int Size = 25;
};

class CustomDomain : public CollectionItem
{
public:
    QString Name() const { return m_name; }
    // A different name is remembered as OldName (until propagated), then the
    // change is reported.
    void setName(const QString& value);
    QString OldName() const { return m_oldName; }
    void clearOldName() { m_oldName.clear(); }
    QString DisplayName() const override { return m_name; }

protected:
    explicit CustomDomain(const QString& name) : m_name(name) {}

private:
    QString m_name;
    QString m_oldName;
};

class Domain : public CustomDomain
{
public:
    Alignment alignment() const { return m_c.alignment; }
    bool ColumnVisible() const { return m_c.ColumnVisible; }
    int ColumnWidth() const { return m_c.ColumnWidth; }
    QString Description() const { return m_c.Description; }
    QString DescriptionShort() const { return m_c.DescriptionShort; }
    QString DisplayLabel() const { return m_c.DisplayLabel; }
    QString DisplayLabelDBase() const { return m_c.DisplayLabelDBase; }
    QString EditMask() const { return m_c.EditMask; }
    QString FieldName() const { return m_c.FieldName; }
    QString FieldNameDBase() const { return m_c.FieldNameDBase; }
    virtual FieldType fieldType() const = 0;
    QString Hint() const { return m_c.Hint; }
    QString KeyFields() const { return m_c.KeyFields; }
    bool LookupCache() const { return m_c.LookupCache; }
    QObject* LookupDataset() const { return m_lookupDataset; }
    QString LookupKeyFields() const { return m_c.LookupKeyFields; }
    QString LookupResultField() const { return m_c.LookupResultField; }
    QString LookupResultFields() const { return m_c.LookupResultFields; }
    int LookupResultIndex() const { return m_c.LookupResultIndex; }
    DomainOptions Options() const { return m_c.Options; }
    QString Origin() const { return m_c.Origin; }
    bool ReadOnly() const { return m_c.ReadOnly; }
    bool Required() const { return m_c.Required; }
    QString ValidationRule() const { return m_c.ValidationRule; }
    QString ValidationText() const { return m_c.ValidationText; }
    bool Visible() const { return m_c.Visible; }

    void setAlignment(Alignment value);
    void setColumnVisible(bool value);
    void setColumnWidth(int value);
    void setDescription(const QString& value);
    void setDescriptionShort(const QString& value);
    void setDisplayLabel(const QString& value);
    void setDisplayLabelDBase(const QString& value);
    void setEditMask(const QString& value);
    void setFieldName(const QString& value);      // trimmed
    void setFieldNameDBase(const QString& value); // trimmed, upper-cased
    void setHint(const QString& value);
    void setKeyFields(const QString& value);
    void setLookupCache(bool value);
    void setLookupDataset(QObject* value);
    void setLookupKeyFields(const QString& value);
    void setLookupResultField(const QString& value);
    void setLookupResultFields(const QString& value);
    void setLookupResultIndex(int value);
    void setOptions(DomainOptions value);
    void setOrigin(const QString& value);
    void setReadOnly(bool value);
    void setRequired(bool value);
    void setValidationRule(const QString& value);
    void setValidationText(const QString& value);
    void setVisible(bool value);

    // Regenerates the texts the completion switches ask for, then propagates the
    // domain to the fields that name it.
    void CompleteDomain();
    // The component the domain belongs to, if any.
    SchemaDomains* Component() const;

protected:
    explicit Domain(const DomainSpec& decl);
    // Kind-specific completion before and after the common steps.
    virtual void completeBefore() {}
    virtual void completeAfter() {}
    // "Integer Field", "String Field of 25 char", ...
    virtual QString kindText() const;
    template <typename V> void assign(V& member, const V& value)
    {
        if (member == value)
            return;
        member = value;
        Changed();
    }
    DomainSpec m_c;

private:
    QPointer<QObject> m_lookupDataset;
};

class BooleanDomain : public Domain
{
public:
    explicit BooleanDomain(const DomainSpec& common = {}, const BooleanDomainSpec& own = {});
    FieldType fieldType() const override { return FieldType::Boolean; }
    BooleanDefault DefaultValue() const { return m_o.DefaultValue; }
    QString DisplayValues() const { return m_o.DisplayValues; }
    void setDefaultValue(BooleanDefault value) { assign(m_o.DefaultValue, value); }
    void setDisplayValues(const QString& value) { assign(m_o.DisplayValues, value); }

protected:
    void completeBefore() override;

private:
    BooleanDomainSpec m_o;
};

class DateTimeDomain : public Domain
{
public:
    explicit DateTimeDomain(const DomainSpec& common = {}, const DateTimeDomainSpec& own = {});
    FieldType fieldType() const override { return FieldType::DateTime; }
    QString DefaultValue() const { return m_o.DefaultValue; }
    QString DisplayFormat() const { return m_o.DisplayFormat; }
    bool SaveTime() const { return m_o.SaveTime; }
    // "Now()" is kept; another text is read as a date in the current locale and
    // stored as a date-time text, or as empty when it is not a date.
    void setDefaultValue(const QString& value);
    void setDisplayFormat(const QString& value) { assign(m_o.DisplayFormat, value); }
    void setSaveTime(bool value) { assign(m_o.SaveTime, value); }

    static QString NormalisedDateDefault(const QString& value);

private:
    DateTimeDomainSpec m_o;
};

class NumericDomain : public Domain
{
public:
    explicit NumericDomain(const DomainSpec& common = {}, const NumericDomainSpec& own = {});
    FieldType fieldType() const override { return m_o.fieldType; }
    ColumnCalc columnCalc() const { return m_o.columnCalc; }
    int ColumnWidthPopup() const { return m_o.ColumnWidthPopup; }
    QString DefaultValue() const { return m_o.DefaultValue; }
    QString DisplayFormat() const { return m_o.DisplayFormat; }
    QString EditFormat() const { return m_o.EditFormat; }
    double MaxValue() const { return m_o.MaxValue; }
    double MinValue() const { return m_o.MinValue; }
    NumericDomainOptions OptionNumerics() const { return m_o.OptionNumerics; }
    int Precision() const { return m_o.Precision; }
    // The codes; changing them reports nothing (the language hook relabels them).
    QList<DomainValue>& Values() { return m_o.Values; }
    const QList<DomainValue>& Values() const { return m_o.Values; }
    QString DomainName() const { return m_o.DomainName; }

    // FieldType::Smallint, FieldType::Integer or FieldType::Float; any other type becomes
    // FieldType::Integer.
    void setFieldType(FieldType value);
    void setColumnCalc(ColumnCalc value) { assign(m_o.columnCalc, value); }
    void setColumnWidthPopup(int value) { assign(m_o.ColumnWidthPopup, value); }
    void setDefaultValue(const QString& value) { assign(m_o.DefaultValue, value); }
    void setDisplayFormat(const QString& value) { assign(m_o.DisplayFormat, value); }
    void setEditFormat(const QString& value) { assign(m_o.EditFormat, value); }
    void setMaxValue(double value) { assign(m_o.MaxValue, value); }
    void setMinValue(double value) { assign(m_o.MinValue, value); }
    void setOptionNumerics(NumericDomainOptions value) { assign(m_o.OptionNumerics, value); }
    void setPrecision(int value) { assign(m_o.Precision, value); }
    void setDomainName(const QString& value) { assign(m_o.DomainName, value); }

    // Position in DomainNumerics, -1 outside a component.
    int Position() const { return Index(); }

protected:
    void completeAfter() override;

private:
    NumericDomainSpec m_o;
};

class StringDomain : public Domain
{
public:
    explicit StringDomain(const DomainSpec& common = {}, const StringDomainSpec& own = {});
    FieldType fieldType() const override { return FieldType::String; }
    int Size() const { return m_o.Size; }
    void setSize(int value) { assign(m_o.Size, value); }

protected:
    QString kindText() const override;

private:
    StringDomainSpec m_o;
};

// Runs CompleteDomain and PropagateDomain for a domain that reported a change,
// unless its component is loading.
void ReactToDomainChange(SchemaDomains* owner, Domain* domain);

class DomainList
{
public:
    virtual ~DomainList() = default;
    virtual SchemaDomains* Owner() const = 0;
};

// The list of one kind. A change of one domain completes and propagates it.
template <typename D, typename OwnDecl>
class DomainCollection : public Collection<D>, public DomainList
{
public:
    explicit DomainCollection(SchemaDomains* owner) : m_owner(owner) {}
    SchemaDomains* Owner() const override { return m_owner; }

    D& Add(const DomainSpec& common = {}, const OwnDecl& own = {})
    {
        return Collection<D>::Add(std::make_unique<D>(common, own));
    }
    // First domain of this list whose name matches, ignoring case; null if none.
    D* Find(const QString& name) const
    {
        for (D& d : *this)
            if (d.Name().compare(name, Qt::CaseInsensitive) == 0)
                return &d;
        return nullptr;
    }

protected:
    void Update(CollectionItem* item) override
    {
        if (item)
            ReactToDomainChange(m_owner, static_cast<D*>(item));
    }

private:
    SchemaDomains* m_owner;
};

using BooleanDomains = DomainCollection<BooleanDomain, BooleanDomainSpec>;
using DateTimeDomains = DomainCollection<DateTimeDomain, DateTimeDomainSpec>;
using NumericDomains = DomainCollection<NumericDomain, NumericDomainSpec>;
using StringDomains = DomainCollection<StringDomain, StringDomainSpec>;

class SchemaDomains : public QObject
{
    Q_OBJECT
public:
    explicit SchemaDomains(QObject* parent = nullptr);
    ~SchemaDomains() override;

    // Cleared when the database component is destroyed.
    Database* DAODatabase() const { return m_database.data(); }
    void setDAODatabase(Database* database) { m_database = database; }

    BooleanDomains& DomainBooleans() { return m_booleans; }
    DateTimeDomains& DomainDateTimes() { return m_dateTimes; }
    NumericDomains& DomainNumerics() { return m_numerics; }
    StringDomains& DomainStrings() { return m_strings; }
    const BooleanDomains& DomainBooleans() const { return m_booleans; }
    const DateTimeDomains& DomainDateTimes() const { return m_dateTimes; }
    const NumericDomains& DomainNumerics() const { return m_numerics; }
    const StringDomains& DomainStrings() const { return m_strings; }

    void BeginLoading() { m_loading = true; }
    void Loaded() { m_loading = false; }
    bool Loading() const { return m_loading; }

    // Booleans, date-times, numerics, then strings; names compared ignoring case.
    Domain* FindDomain(const QString& name) const;

    // The template with its macros expanded for a table field definition.
    static QString ExpandTemplate(const QString& text, const FieldDef& field);
    // Completes a table field definition from the domain it names.
    void ApplyDomain(FieldDef& field) const;
    // Carries a change of the domain into every field naming it (see
    // DomainClient), then clears its OldName.
    void PropagateDomain(Domain& domain);

    // Writes the codes of every numeric domain into TbReference; rows of editable
    // codes that exist already are left as the users made them. Only the making and the
    // upgrade of a database call it: the rows are the site's data afterwards.
    void WriteCodeLists();

    // Replaces the long label of every code by its translation under the key
    // "SRC_<DomainName>_C<Value>", when `translate` gives a non-empty text. Only the
    // labels held here change: the database's rows are the site's and stay as stored.
    void TranslateCodes(const std::function<QString(const QString& key)>& translate);
    static QString CodeTranslationKey(const NumericDomain& domain, const DomainValue& code);

    // The long label to show for a row of TbReference holding `stored`. A built-in code
    // whose stored label is still one of its built-in texts (as declared, or in any
    // language of the translation data) shows its label in the interface language; any
    // other text, which a user wrote, shows as stored.
    QString CodeLabel(const QString& group, qint64 value, const QString& stored) const;

private:
    QPointer<Database> m_database;
    BooleanDomains m_booleans{this};
    DateTimeDomains m_dateTimes{this};
    NumericDomains m_numerics{this};
    StringDomains m_strings{this};
    bool m_loading = false;
    // The declared label of each translated code, by its translation key: still a
    // built-in text when a database holds it.
    QHash<QString, QString> m_declaredLookups;
};

} // namespace tenrod
