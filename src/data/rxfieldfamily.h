// The field family the application declares: seven classes, one per value kind, that
// carry besides the plain field's behaviour what grids, forms, filters and exports
// need to present a column the same way everywhere (domain name, dBase names, two-part
// hint, grid visibility, width and summary, drop-down columns), and, for the numeric
// classes, a range whose refusal is a warning box followed by a silent abort.
//
// User-interface code asks any field through IRxField (null for a plain field), or
// through the helpers at the end (FieldHint, HasCodeList, CodeValueList, ...), which
// answer sensibly for every field.
//
//     auto* f = q.CreateField<TRxSmallIntField>("FdnGender");
//     f->setDisplayLabel("Sex");
//     f->setNameDomain("Gender");
//     f->setMinValue(0);
//     f->setMaxValue(99);
//     f->setAsInteger(100);   // warning "100 is not a valid value ...", then SilentAbort
#pragma once

#include "data/rxfield.h"

#include <QString>

// The interface shared by the seven classes.
class IRxField
{
public:
    // A virtual destructor, so deleting through an IRxField pointer runs the field's own
    // destructor.
    virtual ~IRxField() = default;

    // Getters and setters come in pairs; in TRxFieldCommon some forward to the plain field and
    // others read storage of their own, and callers cannot tell which.
    virtual TAlignment Alignment() const = 0;
    virtual TAutoRefreshFlag AutoGenerateValue() const = 0;
    virtual bool ColumnVisible() const = 0;
    virtual int ColumnWidth() const = 0;
    virtual QString ConstraintErrorMessage() const = 0;
    virtual QString CustomConstraint() const = 0;
    virtual QString DefaultExpression() const = 0;
    virtual QString DisplayLabel() const = 0;
    virtual QString DisplayLabelDBase() const = 0;
    virtual int DisplayWidth() const = 0;
    virtual QString EditMask() const = 0;
    virtual TFieldKind FieldKind() const = 0;
    virtual QString FieldName() const = 0;
    virtual QString FieldNameDBase() const = 0;
    virtual QString Hint() const = 0;
    virtual QString ImportedConstraint() const = 0;
    virtual QString KeyFields() const = 0;
    virtual bool LookupCache() const = 0;
    virtual TRxCustomQuery* LookupDataset() const = 0;
    virtual QString LookupKeyFields() const = 0;
    virtual QString LookupResultField() const = 0;
    virtual QString LookupResultFields() const = 0;
    virtual int LookupResultIndex() const = 0;
    virtual QString NameDomain() const = 0;
    virtual QString Origin() const = 0;
    virtual TProviderFlags ProviderFlags() const = 0;
    virtual bool ReadOnly() const = 0;
    virtual bool Required() const = 0;
    virtual bool Visible() const = 0;

    virtual void setAlignment(TAlignment value) = 0;
    virtual void setAutoGenerateValue(TAutoRefreshFlag value) = 0;
    virtual void setColumnVisible(bool value) = 0;
    virtual void setColumnWidth(int value) = 0;
    virtual void setConstraintErrorMessage(const QString& value) = 0;
    virtual void setCustomConstraint(const QString& value) = 0;
    virtual void setDefaultExpression(const QString& value) = 0;
    virtual void setDisplayLabel(const QString& value) = 0;
    virtual void setDisplayLabelDBase(const QString& value) = 0;
    virtual void setDisplayWidth(int value) = 0;
    virtual void setEditMask(const QString& value) = 0;
    virtual void setFieldKind(TFieldKind value) = 0;
    virtual void setFieldName(const QString& value) = 0;
    virtual void setFieldNameDBase(const QString& value) = 0;
    virtual void setHint(const QString& value) = 0;
    virtual void setImportedConstraint(const QString& value) = 0;
    virtual void setKeyFields(const QString& value) = 0;
    virtual void setLookupCache(bool value) = 0;
    virtual void setLookupDataset(TRxCustomQuery* value) = 0;
    virtual void setLookupKeyFields(const QString& value) = 0;
    virtual void setLookupResultField(const QString& value) = 0;
    virtual void setLookupResultFields(const QString& value) = 0;
    virtual void setLookupResultIndex(int value) = 0;
    virtual void setNameDomain(const QString& value) = 0;
    virtual void setOrigin(const QString& value) = 0;
    virtual void setProviderFlags(TProviderFlags value) = 0;
    virtual void setReadOnly(bool value) = 0;
    virtual void setRequired(bool value) = 0;
    virtual void setVisible(bool value) = 0;
};

// Small integer, integer and float fields.
class IRxNumericField
{
public:
    // Bounds are int for all three classes, so a float field reports its limits truncated to whole
    // numbers.
    virtual ~IRxNumericField() = default;
    virtual TRxColumnCalc ColumnCalc() const = 0;
    // DisplayFormat and EditFormat forward to the plain field in all three classes.
    virtual QString DisplayFormat() const = 0;
    virtual QString EditFormat() const = 0;
    virtual int MaxValue() const = 0;
    virtual int MinValue() const = 0;
    virtual void setColumnCalc(TRxColumnCalc value) = 0;
    virtual void setDisplayFormat(const QString& value) = 0;
    virtual void setEditFormat(const QString& value) = 0;
    virtual void setMaxValue(int value) = 0;
    virtual void setMinValue(int value) = 0;
};

// Implemented by TRxStringField, which forwards both properties to the plain field.
class IRxStringField
{
public:
    virtual ~IRxStringField() = default;
    virtual bool FixedChar() const = 0;
    virtual int Size() const = 0;
    virtual void setFixedChar(bool value) = 0;
    virtual void setSize(int value) = 0;
};

// The properties and IRxField implementation common to the seven classes.
template <typename Base> class TRxFieldCommon : public Base, public IRxField
{
public:
    using Base::Base;

    // Forwarding getters leave the value in the plain field, so code that reads Base directly sees
    // the same value; Base must offer each forwarded member for the template to compile.
    TAlignment Alignment() const override { return Base::Alignment(); }
    TAutoRefreshFlag AutoGenerateValue() const override { return Base::AutoGenerateValue(); }
    // Grid visibility, width, dBase names, hint, the list of drop-down columns, its index and the
    // domain name live only in this template; a plain field has none of them.
    bool ColumnVisible() const override { return m_columnVisible; }
    int ColumnWidth() const override { return m_columnWidth; }
    QString ConstraintErrorMessage() const override { return Base::ConstraintErrorMessage(); }
    QString CustomConstraint() const override { return Base::CustomConstraint(); }
    QString DefaultExpression() const override { return Base::DefaultExpression(); }
    QString DisplayLabel() const override { return Base::DisplayLabel(); }
    // The dBase label and field name are only stored, beside the plain label and name, for code
    // that needs dBase names.
    QString DisplayLabelDBase() const override { return m_displayLabelDBase; }
    int DisplayWidth() const override { return Base::DisplayWidth(); }
    QString EditMask() const override { return Base::EditMask(); }
    TFieldKind FieldKind() const override { return Base::FieldKind(); }
    QString FieldName() const override { return Base::FieldName(); }
    QString FieldNameDBase() const override { return m_fieldNameDBase; }
    // The hint is kept as one string; FieldHint returns it, or an empty string for other fields.
    QString Hint() const override { return m_hint; }
    QString ImportedConstraint() const override { return Base::ImportedConstraint(); }
    QString KeyFields() const override { return Base::KeyFields(); }
    bool LookupCache() const override { return Base::LookupCache(); }
    TRxCustomQuery* LookupDataset() const override { return Base::LookupDataset(); }
    QString LookupKeyFields() const override { return Base::LookupKeyFields(); }
    QString LookupResultField() const override { return Base::LookupResultField(); }
    // LookupResultFields, plural, is stored here, while LookupResultField, singular, belongs to
    // the plain field.
    QString LookupResultFields() const override { return m_lookupResultFields; }
    int LookupResultIndex() const override { return m_lookupResultIndex; }
    QString NameDomain() const override { return m_nameDomain; }
    QString Origin() const override { return Base::Origin(); }
    TProviderFlags ProviderFlags() const override { return Base::ProviderFlags(); }
    bool ReadOnly() const override { return Base::ReadOnly(); }
    bool Required() const override { return Base::Required(); }
    bool Visible() const override { return Base::Visible(); }

    void setAlignment(TAlignment value) override { Base::setAlignment(value); }
    void setAutoGenerateValue(TAutoRefreshFlag value) override
    {
        Base::setAutoGenerateValue(value);
    }
    // Setters mirror the getters: forwarded ones change the plain field, the others only assign
    // the members below, with no check of the value.
    void setColumnVisible(bool value) override { m_columnVisible = value; }
    void setColumnWidth(int value) override { m_columnWidth = value; }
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
    void setFieldKind(TFieldKind value) override { Base::setFieldKind(value); }
    void setFieldName(const QString& value) override { Base::setFieldName(value); }
    void setFieldNameDBase(const QString& value) override { m_fieldNameDBase = value; }
    void setHint(const QString& value) override { m_hint = value; }
    void setImportedConstraint(const QString& value) override
    {
        Base::setImportedConstraint(value);
    }
    void setKeyFields(const QString& value) override { Base::setKeyFields(value); }
    void setLookupCache(bool value) override { Base::setLookupCache(value); }
    void setLookupDataset(TRxCustomQuery* value) override { Base::setLookupDataset(value); }
    void setLookupKeyFields(const QString& value) override { Base::setLookupKeyFields(value); }
    void setLookupResultField(const QString& value) override { Base::setLookupResultField(value); }
    void setLookupResultFields(const QString& value) override { m_lookupResultFields = value; }
    void setLookupResultIndex(int value) override { m_lookupResultIndex = value; }
    // The domain name is only stored; codeDomain in rxfieldfamily.cpp looks it up in the query's
    // domains when a code list is asked for.
    void setNameDomain(const QString& value) override { m_nameDomain = value; }
    void setOrigin(const QString& value) override { Base::setOrigin(value); }
    void setProviderFlags(TProviderFlags value) override { Base::setProviderFlags(value); }
    void setReadOnly(bool value) override { Base::setReadOnly(value); }
    void setRequired(bool value) override { Base::setRequired(value); }
    // setVisible changes the plain field's visibility, which is separate from the ColumnVisible
    // kept here.
    void setVisible(bool value) override { Base::setVisible(value); }

    // Summary under the grid column (offered by the numeric classes).
    TRxColumnCalc ColumnCalc() const { return m_columnCalc; }
    void setColumnCalc(TRxColumnCalc value) { m_columnCalc = value; }

private:
    // Defaults: no summary, width 0, index 0, empty texts.
    TRxColumnCalc m_columnCalc = ccNone;
    // Family fields start hidden from the grid, whereas FieldColumnVisible answers true for plain
    // fields.
    bool m_columnVisible = false;
    int m_columnWidth = 0;
    QString m_displayLabelDBase;
    QString m_fieldNameDBase;
    QString m_hint;
    QString m_lookupResultFields;
    // The index is stored for every class, but FieldLookupResultIndex reads it only from
    // TRxStringField.
    int m_lookupResultIndex = 0;
    QString m_nameDomain;
};

// A text field whose Size and FixedChar are those of the plain field, with size 25 from its
// constructor.
class TRxStringField : public TRxFieldCommon<TStringField>, public IRxStringField
{
public:
    TRxStringField();
    // The TField qualifier is needed: an unqualified Size() or FixedChar() inside this class would
    // call these overrides themselves and recurse.
    bool FixedChar() const override { return TField::FixedChar(); }
    int Size() const override { return TField::Size(); }
    void setFixedChar(bool value) override { TField::setFixedChar(value); }
    // setSize forwards to TField::setSize, the same call the constructor makes with 25.
    void setSize(int value) override { TField::setSize(value); }
};

// Range and text conversion refusals of this class end in a warning and an abort, replacing the
// base class's handling.
class TRxSmallIntField : public TRxFieldCommon<TSmallintField>, public IRxNumericField
{
public:
    TRxSmallIntField() = default;
    // The TRxFieldCommon qualifier reaches the template's non-virtual member; without it the call
    // would resolve to this override.
    TRxColumnCalc ColumnCalc() const override { return TRxFieldCommon::ColumnCalc(); }
    QString DisplayFormat() const override { return TField::DisplayFormat(); }
    QString EditFormat() const override { return TField::EditFormat(); }
    // The bound is read from TIntegerField, a base of TSmallintField, so the small-integer bounds
    // live in the integer base.
    int MaxValue() const override { return TIntegerField::MaxValue(); }
    int MinValue() const override { return TIntegerField::MinValue(); }
    void setColumnCalc(TRxColumnCalc value) override { TRxFieldCommon::setColumnCalc(value); }
    void setDisplayFormat(const QString& value) override { TField::setDisplayFormat(value); }
    void setEditFormat(const QString& value) override { TField::setEditFormat(value); }
    // Setters forward to the same TIntegerField bounds the getters read, so IRxNumericField and
    // the plain field agree.
    void setMaxValue(int value) override { TIntegerField::setMaxValue(value); }
    void setMinValue(int value) override { TIntegerField::setMinValue(value); }

protected:
    // Called with the offending value and the bounds; the .cpp turns them into a warning naming
    // the field, then aborts.
    void rangeError(qint64 value, qint64 min, qint64 max) override;
    // Receives the text that could not be read as an integer.
    void conversionError(const QString& text) override;
};

// Same shape as TRxSmallIntField, over TIntegerField.
class TRxIntegerField : public TRxFieldCommon<TIntegerField>, public IRxNumericField
{
public:
    TRxIntegerField() = default;
    TRxColumnCalc ColumnCalc() const override { return TRxFieldCommon::ColumnCalc(); }
    QString DisplayFormat() const override { return TField::DisplayFormat(); }
    QString EditFormat() const override { return TField::EditFormat(); }
    int MaxValue() const override { return TIntegerField::MaxValue(); }
    int MinValue() const override { return TIntegerField::MinValue(); }
    void setColumnCalc(TRxColumnCalc value) override { TRxFieldCommon::setColumnCalc(value); }
    void setDisplayFormat(const QString& value) override { TField::setDisplayFormat(value); }
    void setEditFormat(const QString& value) override { TField::setEditFormat(value); }
    void setMaxValue(int value) override { TIntegerField::setMaxValue(value); }
    void setMinValue(int value) override { TIntegerField::setMinValue(value); }

protected:
    void rangeError(qint64 value, qint64 min, qint64 max) override;
    void conversionError(const QString& text) override;
};

// The bounds are whole numbers, as for the other numeric classes.
class TRxFloatField : public TRxFieldCommon<TFloatField>, public IRxNumericField
{
public:
    // FieldClassCode gives this class 3, while a plain TFloatField has no code of its own and
    // falls to 13.
    TRxFloatField() = default;
    TRxColumnCalc ColumnCalc() const override { return TRxFieldCommon::ColumnCalc(); }
    QString DisplayFormat() const override { return TField::DisplayFormat(); }
    QString EditFormat() const override { return TField::EditFormat(); }
    // int() truncates toward zero: a maximum of 99.9 reports 99 and a minimum of -0.5 reports 0.
    int MaxValue() const override { return int(TFloatField::MaxValue()); }
    int MinValue() const override { return int(TFloatField::MinValue()); }
    void setColumnCalc(TRxColumnCalc value) override { TRxFieldCommon::setColumnCalc(value); }
    void setDisplayFormat(const QString& value) override { TField::setDisplayFormat(value); }
    void setEditFormat(const QString& value) override { TField::setEditFormat(value); }
    // The int argument widens to the float bound, so whole-number limits are all this interface
    // can set.
    void setMaxValue(int value) override { TFloatField::setMaxValue(value); }
    void setMinValue(int value) override { TFloatField::setMinValue(value); }

protected:
    // Unlike the integer hooks, the value and bounds arrive as double.
    void rangeError(double value, double min, double max) override;
    void conversionError(const QString& text) override;
};

// MaxValue, MinValue, DisplayFormat and EditFormat are kept with the declaration and
// change nothing.
class TRxBooleanField : public TRxFieldCommon<TBooleanField>
{
public:
    TRxBooleanField() = default;
    // Both bounds are whole numbers starting at 0.
    int MaxValue() const { return m_maxValue; }
    void setMaxValue(int value) { m_maxValue = value; }
    int MinValue() const { return m_minValue; }
    void setMinValue(int value) { m_minValue = value; }

private:
    int m_maxValue = 0;
    int m_minValue = 0;
};

class TRxDateTimeField : public TRxFieldCommon<TDateTimeField>
{
public:
    TRxDateTimeField() = default;
    // Long and short descriptions ("Field Birth", "Birth"), kept with the declaration.
    QString Description() const { return m_description; }
    void setDescription(const QString& value) { m_description = value; }
    QString DescriptionShort() const { return m_descriptionShort; }
    void setDescriptionShort(const QString& value) { m_descriptionShort = value; }
    // Whether editors keep the time of day.
    bool SaveTime() const { return m_saveTime; }
    void setSaveTime(bool value) { m_saveTime = value; }

private:
    // Both descriptions start empty and SaveTime false, so editors do not keep the time of day
    // until it is set.
    QString m_description;
    QString m_descriptionShort;
    bool m_saveTime = false;
};

// Memo fields also start at size 25, set in the .cpp constructor.
class TRxMemoField : public TRxFieldCommon<TMemoField>
{
public:
    TRxMemoField();
};

// 0 TRxStringField, 1 TRxSmallIntField, 2 TRxIntegerField, 3 TRxFloatField,
// 5 TRxBooleanField, 6 TRxDateTimeField, 7 TRxMemoField, 8 TStringField,
// 9 TSmallintField, 10 TIntegerField, 11 TDateTimeField, 12 TBooleanField, 13 other.
int FieldClassCode(const TField* field);

QString FieldHint(const TField* field);               // "" for other fields
int FieldColumnWidth(const TField* field);            // 0 for other fields
bool FieldColumnVisible(const TField* field);         // true for other fields
QString FieldLookupResultFields(const TField* field); // "" for other fields
int FieldLookupResultIndex(const TField* field);      // TRxStringField only, else 0
bool FieldSaveTime(const TField* field);              // TRxDateTimeField only, else false
// A TRxIntegerField or TRxSmallIntField of a TRxDAOQuery with domains, whose domain has
// at least one code.
bool HasCodeList(const TField* field);
// The codes in list order, each in double quotes, separated by commas: "1","2","99".
QString CodeValueList(const TField* field);
// The same with each code's short label (domains with doLookupShort) or long label.
QString CodeLabelList(const TField* field);
