// Domains: named value types shared by many columns (type, labels, hints,
// validation, display format and, for coded numeric columns, the list of codes).
// TRxDAODomains holds four lists, one per kind; table field definitions and dataset
// fields name their domain and are completed from it; the code lists of numeric
// domains are written into the reference table "TbReference".
//
// Loading declarations (plain values; no completion runs for them, they are used
// as given):
//
//     TRxDAODomains domains(module);
//     domains.DomainBooleans().Add({.Name = "Boolean", .Required = true, ...},
//                                  {.DefaultValue = dvFalse, .DisplayValues = "Yes;No"});
//     domains.DomainDateTimes().Add({.Name = "Date", ...}, {.DisplayFormat = "dd/mm/yyyy"});
//     domains.DomainNumerics().Add({.Name = "Gender", ...},
//                                  {.FieldType = ftSmallint, .DefaultValue = "99",
//                                   .Values = {{.Lookup = "Female", .LookupShort = "F",
//                                               .Value = 0}, ...},
//                                   .DomainName = "GENDER"});
//     domains.DomainStrings().Add({.Name = "Comment (255)", ...}, {.Size = 255});
//
// TRxDomainDecl carries the properties common to the four kinds, in declaration
// order with Name first; each kind has its own struct for the rest.
//
// After loading, assigning a property of a single domain runs CompleteDomain and
// PropagateDomain for it (not while its list is in update mode or the component is
// loading). WriteCodeLists() writes the codes into the database file.
#pragma once

#include "database/rxdaodatabase.h"
#include "schema/collection.h"
#include "schema/domainclient.h"
#include "schema/fieldtype.h"

#include <QFlags>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class TRxDAODomains;
class TRxField;

enum TRxDomainOption
{
    doAutoDescription = 0x001,
    doAutoHint = 0x002,
    doAutoValidateRule = 0x004,
    doAutoValidateText = 0x008,
    doAutoMin = 0x010,
    doAutoMax = 0x020,
    doAutoDisplayFormat = 0x040,
    doAutoDisplayEdit = 0x080,
    doAutoDisplayLabel = 0x100,
    doAutoOrigin = 0x200,
};
using TRxDomainOptions = QFlags<TRxDomainOption>;
Q_DECLARE_OPERATORS_FOR_FLAGS(TRxDomainOptions)
// The ten completion switches together.
constexpr TRxDomainOptions AllDomainOptions = TRxDomainOptions::fromInt(0x3ff);

enum TRxDomainNumericOption
{
    doEditable = 0x1,
    doLookupShort = 0x2,
    doAutoInc = 0x4
};
using TRxDomainNumericOptions = QFlags<TRxDomainNumericOption>;
Q_DECLARE_OPERATORS_FOR_FLAGS(TRxDomainNumericOptions)

enum TRxValueOption
{
    coEditable = 0x1,
    coDeletable = 0x2,
    coDefault = 0x4
};
using TRxValueOptions = QFlags<TRxValueOption>;
Q_DECLARE_OPERATORS_FOR_FLAGS(TRxValueOptions)

enum TRxDefaultValueBoolean
{
    dvNull,
    dvTrue,
    dvFalse
};

// One code of a numeric domain.
struct TRxValue
{
    QString Lookup{}; // long label
    int LookupImageIndex = 0;
    QString LookupShort{}; // short label, optionally "::" and a code text
    TRxValueOptions Options{};
    int Value = 0;

    // LookupShort, " / ", Lookup.
    QString DisplayName() const;
};

// Properties common to the four kinds, Name first, then in declaration order.
struct TRxDomainDecl
{
    QString Name{};
    TAlignment Alignment = taLeftJustify;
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
    TRxDomainOptions Options{};
    QString Origin{}; // template ("%ADB")
    bool ReadOnly = false;
    bool Required = false;
    QString ValidationRule{}; // template; "%EMPTY" means none
    QString ValidationText{}; // template
    bool Visible = false;
};

struct TRxDomainBooleanDecl
{
    TRxDefaultValueBoolean DefaultValue = dvNull;
    QString DisplayValues{}; // "Yes;No"
};

struct TRxDomainDateTimeDecl
{
    QString DefaultValue{}; // "Now()" or a date, normalised once assigned
    QString DisplayFormat{};
    bool SaveTime = false;
};

struct TRxDomainNumericDecl
{
    TFieldType FieldType = ftInteger; // ftSmallint, ftInteger or ftFloat
    TRxColumnCalc ColumnCalc = ccNone;
    int ColumnWidthPopup = 0;
    QString DefaultValue{}; // template
    QString DisplayFormat{};
    QString EditFormat{};
    double MaxValue = 0;
    double MinValue = 0;
    TRxDomainNumericOptions OptionNumerics{};
    int Precision = 0;
    QList<TRxValue> Values{};
    QString DomainName{}; // group of the code list in TbReference
};

struct TRxDomainStringDecl
{
    int Size = 25;
};

class TRxCustomDomain : public TRxCollectionItem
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
    explicit TRxCustomDomain(const QString& name) : m_name(name) {}

private:
    QString m_name;
    QString m_oldName;
};

class TRxDomain : public TRxCustomDomain
{
public:
    TAlignment Alignment() const { return m_c.Alignment; }
    bool ColumnVisible() const { return m_c.ColumnVisible; }
    int ColumnWidth() const { return m_c.ColumnWidth; }
    QString Description() const { return m_c.Description; }
    QString DescriptionShort() const { return m_c.DescriptionShort; }
    QString DisplayLabel() const { return m_c.DisplayLabel; }
    QString DisplayLabelDBase() const { return m_c.DisplayLabelDBase; }
    QString EditMask() const { return m_c.EditMask; }
    QString FieldName() const { return m_c.FieldName; }
    QString FieldNameDBase() const { return m_c.FieldNameDBase; }
    virtual TFieldType FieldType() const = 0;
    QString Hint() const { return m_c.Hint; }
    QString KeyFields() const { return m_c.KeyFields; }
    bool LookupCache() const { return m_c.LookupCache; }
    QObject* LookupDataset() const { return m_lookupDataset; }
    QString LookupKeyFields() const { return m_c.LookupKeyFields; }
    QString LookupResultField() const { return m_c.LookupResultField; }
    QString LookupResultFields() const { return m_c.LookupResultFields; }
    int LookupResultIndex() const { return m_c.LookupResultIndex; }
    TRxDomainOptions Options() const { return m_c.Options; }
    QString Origin() const { return m_c.Origin; }
    bool ReadOnly() const { return m_c.ReadOnly; }
    bool Required() const { return m_c.Required; }
    QString ValidationRule() const { return m_c.ValidationRule; }
    QString ValidationText() const { return m_c.ValidationText; }
    bool Visible() const { return m_c.Visible; }

    void setAlignment(TAlignment value);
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
    void setOptions(TRxDomainOptions value);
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
    TRxDAODomains* Component() const;

protected:
    explicit TRxDomain(const TRxDomainDecl& decl);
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
    TRxDomainDecl m_c;

private:
    QPointer<QObject> m_lookupDataset;
};

class TRxDomainBoolean : public TRxDomain
{
public:
    explicit TRxDomainBoolean(const TRxDomainDecl& common = {},
                              const TRxDomainBooleanDecl& own = {});
    TFieldType FieldType() const override { return ftBoolean; }
    TRxDefaultValueBoolean DefaultValue() const { return m_o.DefaultValue; }
    QString DisplayValues() const { return m_o.DisplayValues; }
    void setDefaultValue(TRxDefaultValueBoolean value) { assign(m_o.DefaultValue, value); }
    void setDisplayValues(const QString& value) { assign(m_o.DisplayValues, value); }

protected:
    void completeBefore() override;

private:
    TRxDomainBooleanDecl m_o;
};

class TRxDomainDateTime : public TRxDomain
{
public:
    explicit TRxDomainDateTime(const TRxDomainDecl& common = {},
                               const TRxDomainDateTimeDecl& own = {});
    TFieldType FieldType() const override { return ftDateTime; }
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
    TRxDomainDateTimeDecl m_o;
};

class TRxDomainNumeric : public TRxDomain
{
public:
    explicit TRxDomainNumeric(const TRxDomainDecl& common = {},
                              const TRxDomainNumericDecl& own = {});
    TFieldType FieldType() const override { return m_o.FieldType; }
    TRxColumnCalc ColumnCalc() const { return m_o.ColumnCalc; }
    int ColumnWidthPopup() const { return m_o.ColumnWidthPopup; }
    QString DefaultValue() const { return m_o.DefaultValue; }
    QString DisplayFormat() const { return m_o.DisplayFormat; }
    QString EditFormat() const { return m_o.EditFormat; }
    double MaxValue() const { return m_o.MaxValue; }
    double MinValue() const { return m_o.MinValue; }
    TRxDomainNumericOptions OptionNumerics() const { return m_o.OptionNumerics; }
    int Precision() const { return m_o.Precision; }
    // The codes; changing them reports nothing (the language hook relabels them).
    QList<TRxValue>& Values() { return m_o.Values; }
    const QList<TRxValue>& Values() const { return m_o.Values; }
    QString DomainName() const { return m_o.DomainName; }

    // ftSmallint, ftInteger or ftFloat; any other type becomes ftInteger.
    void setFieldType(TFieldType value);
    void setColumnCalc(TRxColumnCalc value) { assign(m_o.ColumnCalc, value); }
    void setColumnWidthPopup(int value) { assign(m_o.ColumnWidthPopup, value); }
    void setDefaultValue(const QString& value) { assign(m_o.DefaultValue, value); }
    void setDisplayFormat(const QString& value) { assign(m_o.DisplayFormat, value); }
    void setEditFormat(const QString& value) { assign(m_o.EditFormat, value); }
    void setMaxValue(double value) { assign(m_o.MaxValue, value); }
    void setMinValue(double value) { assign(m_o.MinValue, value); }
    void setOptionNumerics(TRxDomainNumericOptions value) { assign(m_o.OptionNumerics, value); }
    void setPrecision(int value) { assign(m_o.Precision, value); }
    void setDomainName(const QString& value) { assign(m_o.DomainName, value); }

    // Position in DomainNumerics, -1 outside a component.
    int Position() const { return Index(); }

protected:
    void completeAfter() override;

private:
    TRxDomainNumericDecl m_o;
};

class TRxDomainString : public TRxDomain
{
public:
    explicit TRxDomainString(const TRxDomainDecl& common = {}, const TRxDomainStringDecl& own = {});
    TFieldType FieldType() const override { return ftString; }
    int Size() const { return m_o.Size; }
    void setSize(int value) { assign(m_o.Size, value); }

protected:
    QString kindText() const override;

private:
    TRxDomainStringDecl m_o;
};

// Runs CompleteDomain and PropagateDomain for a domain that reported a change,
// unless its component is loading.
void ReactToDomainChange(TRxDAODomains* owner, TRxDomain* domain);

class TRxDomainList
{
public:
    virtual ~TRxDomainList() = default;
    virtual TRxDAODomains* Owner() const = 0;
};

// The list of one kind. A change of one domain completes and propagates it.
template <typename D, typename OwnDecl>
class TRxDomains : public TRxCollection<D>, public TRxDomainList
{
public:
    explicit TRxDomains(TRxDAODomains* owner) : m_owner(owner) {}
    TRxDAODomains* Owner() const override { return m_owner; }

    D& Add(const TRxDomainDecl& common = {}, const OwnDecl& own = {})
    {
        return TRxCollection<D>::Add(std::make_unique<D>(common, own));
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
    void Update(TRxCollectionItem* item) override
    {
        if (item)
            ReactToDomainChange(m_owner, static_cast<D*>(item));
    }

private:
    TRxDAODomains* m_owner;
};

using TRxDomainBooleans = TRxDomains<TRxDomainBoolean, TRxDomainBooleanDecl>;
using TRxDomainDateTimes = TRxDomains<TRxDomainDateTime, TRxDomainDateTimeDecl>;
using TRxDomainNumerics = TRxDomains<TRxDomainNumeric, TRxDomainNumericDecl>;
using TRxDomainStrings = TRxDomains<TRxDomainString, TRxDomainStringDecl>;

class TRxDAODomains : public QObject
{
    Q_OBJECT
public:
    explicit TRxDAODomains(QObject* parent = nullptr);
    ~TRxDAODomains() override;

    // Cleared when the database component is destroyed.
    TRxDAODatabase* DAODatabase() const { return m_database.data(); }
    void setDAODatabase(TRxDAODatabase* database) { m_database = database; }

    TRxDomainBooleans& DomainBooleans() { return m_booleans; }
    TRxDomainDateTimes& DomainDateTimes() { return m_dateTimes; }
    TRxDomainNumerics& DomainNumerics() { return m_numerics; }
    TRxDomainStrings& DomainStrings() { return m_strings; }
    const TRxDomainBooleans& DomainBooleans() const { return m_booleans; }
    const TRxDomainDateTimes& DomainDateTimes() const { return m_dateTimes; }
    const TRxDomainNumerics& DomainNumerics() const { return m_numerics; }
    const TRxDomainStrings& DomainStrings() const { return m_strings; }

    void BeginLoading() { m_loading = true; }
    void Loaded() { m_loading = false; }
    bool Loading() const { return m_loading; }

    // Booleans, date-times, numerics, then strings; names compared ignoring case.
    TRxDomain* FindDomain(const QString& name) const;

    // The template with its macros expanded for a table field definition.
    static QString ExpandTemplate(const QString& text, const TRxField& field);
    // Completes a table field definition from the domain it names.
    void ApplyDomain(TRxField& field) const;
    // Carries a change of the domain into every field naming it (see
    // TRxDomainClient), then clears its OldName.
    void PropagateDomain(TRxDomain& domain);

    // Writes the codes of every numeric domain into TbReference; rows of editable
    // codes that exist already are left as the users made them.
    void WriteCodeLists();

    // Replaces the long label of every code by its translation under the key
    // "SRC_<DomainName>_C<Value>", when `translate` gives a non-empty text.
    void TranslateCodes(const std::function<QString(const QString& key)>& translate);
    static QString CodeTranslationKey(const TRxDomainNumeric& domain, const TRxValue& code);

private:
    QPointer<TRxDAODatabase> m_database;
    TRxDomainBooleans m_booleans{this};
    TRxDomainDateTimes m_dateTimes{this};
    TRxDomainNumerics m_numerics{this};
    TRxDomainStrings m_strings{this};
    bool m_loading = false;
};
