// The field family the application declares: seven classes, one per value kind, that
// carry besides the plain field's behaviour what grids, forms, filters and exports
// need to present a column the same way everywhere (domain name, dBase names, two-part
// hint, grid visibility, width and summary, drop-down columns), and, for the numeric
// classes, a range whose refusal is a warning box followed by a silent abort.
//
// User-interface code asks any field through IDomainField (null for a plain field), or
// through the helpers at the end (FieldHint, HasCodeList, CodeValueList, ...), which
// answer sensibly for every field.
//
//     auto* f = q.CreateField<DomainSmallintField>("FdnGender");
//     f->setDisplayLabel("Sex");
//     f->setNameDomain("Gender");
//     f->setMinValue(0);
//     f->setMaxValue(99);
//     f->setAsInteger(100);   // warning "100 is not a valid value ...", then SilentAbort
#pragma once

#include "data/field.h"

#include <QString>

namespace tenrod {

// The interface shared by the seven classes.
class IDomainField
{
public:
    // The destructor is virtual so a field reached through an IDomainField pointer can be deleted
    // through that pointer.
    virtual ~IDomainField() = default;

    // These accessors and the setters below come in pairs. DomainFieldCommon answers some of them
    // from the plain field's own properties and keeps the rest in members of its own.
    virtual Alignment alignment() const = 0;
    virtual AutoRefreshFlag AutoGenerateValue() const = 0;
    virtual bool ColumnVisible() const = 0;
    virtual int ColumnWidth() const = 0;
    virtual QString ConstraintErrorMessage() const = 0;
    virtual QString CustomConstraint() const = 0;
    virtual QString DefaultExpression() const = 0;
    virtual QString DisplayLabel() const = 0;
    virtual QString DisplayLabelDBase() const = 0;
    virtual int DisplayWidth() const = 0;
    virtual QString EditMask() const = 0;
    // fieldKind, alignment and providerFlags are lower-case so that no member shares its name with
    // the type it returns. In class scope, such a member would change what that type name means.
    virtual FieldKind fieldKind() const = 0;
    virtual QString FieldName() const = 0;
    virtual QString FieldNameDBase() const = 0;
    virtual QString Hint() const = 0;
    virtual QString ImportedConstraint() const = 0;
    virtual QString KeyFields() const = 0;
    virtual bool LookupCache() const = 0;
    virtual QueryDataset* LookupDataset() const = 0;
    virtual QString LookupKeyFields() const = 0;
    virtual QString LookupResultField() const = 0;
    virtual QString LookupResultFields() const = 0;
    virtual int LookupResultIndex() const = 0;
    virtual QString NameDomain() const = 0;
    virtual QString Origin() const = 0;
    virtual ProviderFlags providerFlags() const = 0;
    virtual bool ReadOnly() const = 0;
    virtual bool Required() const = 0;
    virtual bool Visible() const = 0;

    virtual void setAlignment(Alignment value) = 0;
    virtual void setAutoGenerateValue(AutoRefreshFlag value) = 0;
    virtual void setColumnVisible(bool value) = 0;
    virtual void setColumnWidth(int value) = 0;
    virtual void setConstraintErrorMessage(const QString& value) = 0;
    virtual void setCustomConstraint(const QString& value) = 0;
    virtual void setDefaultExpression(const QString& value) = 0;
    virtual void setDisplayLabel(const QString& value) = 0;
    virtual void setDisplayLabelDBase(const QString& value) = 0;
    virtual void setDisplayWidth(int value) = 0;
    virtual void setEditMask(const QString& value) = 0;
    virtual void setFieldKind(FieldKind value) = 0;
    virtual void setFieldName(const QString& value) = 0;
    virtual void setFieldNameDBase(const QString& value) = 0;
    virtual void setHint(const QString& value) = 0;
    virtual void setImportedConstraint(const QString& value) = 0;
    virtual void setKeyFields(const QString& value) = 0;
    virtual void setLookupCache(bool value) = 0;
    virtual void setLookupDataset(QueryDataset* value) = 0;
    virtual void setLookupKeyFields(const QString& value) = 0;
    virtual void setLookupResultField(const QString& value) = 0;
    virtual void setLookupResultFields(const QString& value) = 0;
    virtual void setLookupResultIndex(int value) = 0;
    virtual void setNameDomain(const QString& value) = 0;
    virtual void setOrigin(const QString& value) = 0;
    virtual void setProviderFlags(ProviderFlags value) = 0;
    virtual void setReadOnly(bool value) = 0;
    virtual void setRequired(bool value) = 0;
    virtual void setVisible(bool value) = 0;
};

// Small integer, integer and float fields.
class IDomainNumericField
{
public:
    virtual ~IDomainNumericField() = default;
    // All three numeric classes take their bounds as int, including the float class.
    virtual ColumnCalc columnCalc() const = 0;
    virtual QString DisplayFormat() const = 0;
    virtual QString EditFormat() const = 0;
    virtual int MaxValue() const = 0;
    virtual int MinValue() const = 0;
    virtual void setColumnCalc(ColumnCalc value) = 0;
    virtual void setDisplayFormat(const QString& value) = 0;
    virtual void setEditFormat(const QString& value) = 0;
    virtual void setMaxValue(int value) = 0;
    virtual void setMinValue(int value) = 0;
};

// Only DomainStringField implements this interface, so a dynamic_cast to it gives null for every
// other field class.
class IDomainStringField
{
public:
    virtual ~IDomainStringField() = default;
    virtual bool FixedChar() const = 0;
    virtual int Size() const = 0;
    virtual void setFixedChar(bool value) = 0;
    virtual void setSize(int value) = 0;
};

// The properties and IDomainField implementation common to the seven classes.
template <typename Base> class DomainFieldCommon : public Base, public IDomainField
{
public:
    using Base::Base;

    // Each forwarding accessor calls Base:: with qualification. That turns off virtual dispatch
    // and reaches the plain field's stored value; an unqualified call would resolve to this
    // override again and recurse without end.
    Alignment alignment() const override { return Base::alignment(); }
    AutoRefreshFlag AutoGenerateValue() const override { return Base::AutoGenerateValue(); }
    // This is false by default, so a new domain field is hidden in grids until
    // setColumnVisible(true) is called. FieldColumnVisible answers true for a plain field, so the
    // export skips a domain field in this default state unless ExportHidden is set.
    bool ColumnVisible() const override { return m_columnVisible; }
    // 0 until set; FieldColumnWidth also returns 0 for plain fields, so 0 reads the same for both.
    int ColumnWidth() const override { return m_columnWidth; }
    QString ConstraintErrorMessage() const override { return Base::ConstraintErrorMessage(); }
    QString CustomConstraint() const override { return Base::CustomConstraint(); }
    QString DefaultExpression() const override { return Base::DefaultExpression(); }
    QString DisplayLabel() const override { return Base::DisplayLabel(); }
    // The dBase label lives only in this class and is independent of DisplayLabel: setting one
    // never changes the other.
    QString DisplayLabelDBase() const override { return m_displayLabelDBase; }
    int DisplayWidth() const override { return Base::DisplayWidth(); }
    QString EditMask() const override { return Base::EditMask(); }
    FieldKind fieldKind() const override { return Base::fieldKind(); }
    QString FieldName() const override { return Base::FieldName(); }
    // The export's NameDBase falls back to FieldName while this is empty.
    QString FieldNameDBase() const override { return m_fieldNameDBase; }
    // The hint is kept in m_hint and never reaches the plain field's properties.
    QString Hint() const override { return m_hint; }
    QString ImportedConstraint() const override { return Base::ImportedConstraint(); }
    QString KeyFields() const override { return Base::KeyFields(); }
    bool LookupCache() const override { return Base::LookupCache(); }
    QueryDataset* LookupDataset() const override { return Base::LookupDataset(); }
    QString LookupKeyFields() const override { return Base::LookupKeyFields(); }
    QString LookupResultField() const override { return Base::LookupResultField(); }
    // The plural LookupResultFields is stored here, while the singular LookupResultField goes to
    // Base. The two are independent values.
    QString LookupResultFields() const override { return m_lookupResultFields; }
    // 0 until set. FieldLookupResultIndex reads it only from a DomainStringField, so a value set
    // on another class is not seen through that helper.
    int LookupResultIndex() const override { return m_lookupResultIndex; }
    QString NameDomain() const override { return m_nameDomain; }
    QString Origin() const override { return Base::Origin(); }
    ProviderFlags providerFlags() const override { return Base::providerFlags(); }
    bool ReadOnly() const override { return Base::ReadOnly(); }
    bool Required() const override { return Base::Required(); }
    bool Visible() const override { return Base::Visible(); }

    void setAlignment(Alignment value) override { Base::setAlignment(value); }
    void setAutoGenerateValue(AutoRefreshFlag value) override { Base::setAutoGenerateValue(value); }
    void setColumnVisible(bool value) override { m_columnVisible = value; }
    void setColumnWidth(int value) override { m_columnWidth = value; }
    // It goes to the plain field like the other constraint properties, so whatever Base does with
    // its constraint message still applies.
    void setConstraintErrorMessage(const QString& value) override
    {
        Base::setConstraintErrorMessage(value);
    }
    void setCustomConstraint(const QString& value) override { Base::setCustomConstraint(value); }
    void setDefaultExpression(const QString& value) override { Base::setDefaultExpression(value); }
    void setDisplayLabel(const QString& value) override { Base::setDisplayLabel(value); }
    void setDisplayLabelDBase(const QString& value) override { m_displayLabelDBase = value; }
    void setDisplayWidth(int value) override { Base::setDisplayWidth(value); }
    void setEditMask(const QString& value) override { Base::setEditMask(value); }
    void setFieldKind(FieldKind value) override { Base::setFieldKind(value); }
    void setFieldName(const QString& value) override { Base::setFieldName(value); }
    void setFieldNameDBase(const QString& value) override { m_fieldNameDBase = value; }
    // It only stores the text. Grids and forms read it back through Hint() or FieldHint.
    void setHint(const QString& value) override { m_hint = value; }
    void setImportedConstraint(const QString& value) override
    {
        Base::setImportedConstraint(value);
    }
    void setKeyFields(const QString& value) override { Base::setKeyFields(value); }
    void setLookupCache(bool value) override { Base::setLookupCache(value); }
    void setLookupDataset(QueryDataset* value) override { Base::setLookupDataset(value); }
    void setLookupKeyFields(const QString& value) override { Base::setLookupKeyFields(value); }
    void setLookupResultField(const QString& value) override { Base::setLookupResultField(value); }
    // Setting this leaves Base's singular LookupResultField unchanged.
    void setLookupResultFields(const QString& value) override { m_lookupResultFields = value; }
    void setLookupResultIndex(int value) override { m_lookupResultIndex = value; }
    // It stores the domain name only; no code list or range is loaded from it here.
    void setNameDomain(const QString& value) override { m_nameDomain = value; }
    void setOrigin(const QString& value) override { Base::setOrigin(value); }
    void setProviderFlags(ProviderFlags value) override { Base::setProviderFlags(value); }
    void setReadOnly(bool value) override { Base::setReadOnly(value); }
    void setRequired(bool value) override { Base::setRequired(value); }
    void setVisible(bool value) override { Base::setVisible(value); }

    // Summary under the grid column (offered by the numeric classes).
    ColumnCalc columnCalc() const { return m_columnCalc; }
    // These are plain non-virtual members, since this template does not derive from
    // IDomainNumericField. Each numeric class overrides that interface's columnCalc pair by
    // calling these, so both paths share m_columnCalc.
    void setColumnCalc(ColumnCalc value) { m_columnCalc = value; }

private:
    // The summary defaults to ColumnCalc::None, so a column gets no summary until one is chosen.
    ColumnCalc m_columnCalc = ColumnCalc::None;
    bool m_columnVisible = false;
    int m_columnWidth = 0;
    QString m_displayLabelDBase;
    QString m_fieldNameDBase;
    QString m_hint;
    QString m_lookupResultFields;
    int m_lookupResultIndex = 0;
    QString m_nameDomain;
};

class DomainStringField : public DomainFieldCommon<StringField>, public IDomainStringField
{
public:
    DomainStringField();
    // Size and FixedChar are properties of the plain Field. The qualified call reaches that
    // storage without dispatching back into these overrides.
    bool FixedChar() const override { return Field::FixedChar(); }
    int Size() const override { return Field::Size(); }
    void setFixedChar(bool value) override { Field::setFixedChar(value); }
    void setSize(int value) override { Field::setSize(value); }
};

// The bounds are called through IntegerField::, which is therefore a base of SmallintField here.
// The small and full integer classes keep their range in the same place.
class DomainSmallintField : public DomainFieldCommon<SmallintField>, public IDomainNumericField
{
public:
    DomainSmallintField() = default;
    // columnCalc is declared in both IDomainNumericField and DomainFieldCommon. This override
    // joins them, so a caller through either one reads and writes the same m_columnCalc.
    ColumnCalc columnCalc() const override { return DomainFieldCommon::columnCalc(); }
    QString DisplayFormat() const override { return Field::DisplayFormat(); }
    QString EditFormat() const override { return Field::EditFormat(); }
    int MaxValue() const override { return IntegerField::MaxValue(); }
    int MinValue() const override { return IntegerField::MinValue(); }
    void setColumnCalc(ColumnCalc value) override { DomainFieldCommon::setColumnCalc(value); }
    void setDisplayFormat(const QString& value) override { Field::setDisplayFormat(value); }
    void setEditFormat(const QString& value) override { Field::setEditFormat(value); }
    // The bound is stored on the plain integer field, which is what checks it when a value is
    // assigned.
    void setMaxValue(int value) override { IntegerField::setMaxValue(value); }
    void setMinValue(int value) override { IntegerField::setMinValue(value); }

protected:
    // These are the hooks the plain field calls on a value outside its bounds or on text it cannot
    // convert. Overriding them is how the warning box and silent abort replace the base field's
    // own refusal.
    void rangeError(qint64 value, qint64 min, qint64 max) override;
    void conversionError(const QString& text) override;
};

class DomainIntegerField : public DomainFieldCommon<IntegerField>, public IDomainNumericField
{
public:
    DomainIntegerField() = default;
    ColumnCalc columnCalc() const override { return DomainFieldCommon::columnCalc(); }
    QString DisplayFormat() const override { return Field::DisplayFormat(); }
    QString EditFormat() const override { return Field::EditFormat(); }
    int MaxValue() const override { return IntegerField::MaxValue(); }
    int MinValue() const override { return IntegerField::MinValue(); }
    void setColumnCalc(ColumnCalc value) override { DomainFieldCommon::setColumnCalc(value); }
    void setDisplayFormat(const QString& value) override { Field::setDisplayFormat(value); }
    void setEditFormat(const QString& value) override { Field::setEditFormat(value); }
    void setMaxValue(int value) override { IntegerField::setMaxValue(value); }
    void setMinValue(int value) override { IntegerField::setMinValue(value); }

protected:
    // The values arrive as qint64, wider than the int bounds.
    void rangeError(qint64 value, qint64 min, qint64 max) override;
    void conversionError(const QString& text) override;
};

// The bounds are whole numbers, as for the other numeric classes.
class DomainFloatField : public DomainFieldCommon<FloatField>, public IDomainNumericField
{
public:
    DomainFloatField() = default;
    ColumnCalc columnCalc() const override { return DomainFieldCommon::columnCalc(); }
    QString DisplayFormat() const override { return Field::DisplayFormat(); }
    QString EditFormat() const override { return Field::EditFormat(); }
    // The stored double bound is truncated toward zero for the interface: a bound of 2.9 reads
    // back as 2 and -2.9 as -2. A bound set through setMaxValue(5) is stored as 5.0 and reads back
    // as 5.
    int MaxValue() const override { return int(FloatField::MaxValue()); }
    int MinValue() const override { return int(FloatField::MinValue()); }
    void setColumnCalc(ColumnCalc value) override { DomainFieldCommon::setColumnCalc(value); }
    void setDisplayFormat(const QString& value) override { Field::setDisplayFormat(value); }
    void setEditFormat(const QString& value) override { Field::setEditFormat(value); }
    void setMaxValue(int value) override { FloatField::setMaxValue(value); }
    void setMinValue(int value) override { FloatField::setMinValue(value); }

protected:
    // Unlike the integer classes, the float class receives the value and bounds as double.
    void rangeError(double value, double min, double max) override;
    void conversionError(const QString& text) override;
};

// MaxValue, MinValue, DisplayFormat and EditFormat are kept with the declaration and
// change nothing.
class DomainBooleanField : public DomainFieldCommon<BooleanField>
{
public:
    DomainBooleanField() = default;
    // These only store the ints, and the class does not derive from IDomainNumericField, so a
    // dynamic_cast to that interface gives null for a boolean field.
    int MaxValue() const { return m_maxValue; }
    void setMaxValue(int value) { m_maxValue = value; }
    int MinValue() const { return m_minValue; }
    void setMinValue(int value) { m_minValue = value; }

private:
    int m_maxValue = 0;
    int m_minValue = 0;
};

class DomainDateTimeField : public DomainFieldCommon<DateTimeField>
{
public:
    DomainDateTimeField() = default;
    // Long and short descriptions ("Field Birth", "Birth"), kept with the declaration.
    QString Description() const { return m_description; }
    // The descriptions are stored text only; nothing in this class reads them.
    void setDescription(const QString& value) { m_description = value; }
    QString DescriptionShort() const { return m_descriptionShort; }
    void setDescriptionShort(const QString& value) { m_descriptionShort = value; }
    // Whether editors keep the time of day.
    bool SaveTime() const { return m_saveTime; }
    // The export's kindOf reads this through FieldSaveTime when a date-time field has no
    // DisplayFormat: true exports date and time, false the day alone.
    void setSaveTime(bool value) { m_saveTime = value; }

private:
    QString m_description;
    QString m_descriptionShort;
    // False by default, which matches what FieldSaveTime answers for every other field, so such a
    // column exports as a date without time.
    bool m_saveTime = false;
};

// Adds nothing beyond the common domain properties.
class DomainMemoField : public DomainFieldCommon<MemoField>
{
public:
    DomainMemoField();
};

// 0 DomainStringField, 1 DomainSmallintField, 2 DomainIntegerField, 3 DomainFloatField,
// 5 DomainBooleanField, 6 DomainDateTimeField, 7 DomainMemoField, 8 StringField,
// 9 SmallintField, 10 IntegerField, 11 DateTimeField, 12 BooleanField, 13 other.
int FieldClassCode(const Field* field);

// Each helper answers from the IDomainField members when the field is one of the domain classes,
// and from the stated default otherwise. Callers can therefore pass any field, including a null
// dynamic_cast result's source, without checking its class.
QString FieldHint(const Field* field);               // "" for other fields
int FieldColumnWidth(const Field* field);            // 0 for other fields
// The export's sourcesOf uses this to decide whether a column is written when ExportHidden is off.
bool FieldColumnVisible(const Field* field);         // true for other fields
QString FieldLookupResultFields(const Field* field); // "" for other fields
int FieldLookupResultIndex(const Field* field);      // DomainStringField only, else 0
// The export's kindOf calls this to choose between a Date and a DateTime column.
bool FieldSaveTime(const Field* field);              // DomainDateTimeField only, else false
// A DomainIntegerField or DomainSmallintField of a SqlDataset with domains, whose domain has
// at least one code.
bool HasCodeList(const Field* field);
// The codes in list order, each in double quotes, separated by commas: "1","2","99".
QString CodeValueList(const Field* field);
// The same with each code's short label (domains with doLookupShort) or long label.
QString CodeLabelList(const Field* field);

} // namespace tenrod
