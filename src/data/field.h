// Field objects of a dataset: one per column or lookup, carrying the column's value on
// the current record, its conversions to and from text, its display settings and, for
// a lookup field, the dataset where its key is looked up. These are the plain classes
// every dataset can create for itself; the family the application declares
// (DomainIntegerField, ...) builds on them in domainfields.h.
//
// Values are read on the dataset's current record; ValueAt/DisplayTextAt read any row
// the dataset has loaded without moving it (for item models). Assigning needs the
// dataset in edit or insert state and a field that is not read-only; every assignment
// raises OnChange.
#pragma once

#include "schema/fieldtype.h"

#include <QDateTime>
#include <QFlags>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

namespace tenrod {

class Field;
class QueryDataset;

enum class FieldKind
{
    Data,
    Calculated,
    Lookup,
    InternalCalc,
    Aggregate
};
enum class AutoRefreshFlag
{
    None,
    AutoInc,
    Default
};
enum class ProviderFlag : unsigned
{
    InUpdate = 1,
    InWhere = 2,
    InKey = 4,
    Hidden = 8
};
using ProviderFlags = QFlags<ProviderFlag>;
Q_DECLARE_OPERATORS_FOR_FLAGS(ProviderFlags)

using FieldNotifyEvent = std::function<void(Field* sender)>;

class Field
{
public:
    explicit Field(FieldType dataType);
    virtual ~Field();
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    // The dataset owning the field; set when the dataset adopts it.
    QueryDataset* DataSet() const { return m_dataSet; }
    // Position in the dataset's field list.
    int Index() const;
    // Column of the dataset's rows the field reads (0-based), -1 when none.
    int ColumnIndex() const { return m_column; }
    bool IsBound() const { return m_column >= 0; }

    FieldType DataType() const { return m_dataType; }

    QString FieldName() const { return m_fieldName; }
    void setFieldName(const QString& value);
    QString DisplayLabel() const { return m_displayLabel; }
    void setDisplayLabel(const QString& value);
    // The label, or the name when there is none.
    QString DisplayName() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    FieldKind fieldKind() const { return m_fieldKind; }
    void setFieldKind(FieldKind value) { m_fieldKind = value; }
    bool IsDataField() const { return m_fieldKind == FieldKind::Data; }
    bool Lookup() const { return m_fieldKind == FieldKind::Lookup; }

    Alignment alignment() const { return m_alignment; }
    void setAlignment(Alignment value) { m_alignment = value; }
    AutoRefreshFlag AutoGenerateValue() const { return m_autoGenerateValue; }
    void setAutoGenerateValue(AutoRefreshFlag value) { m_autoGenerateValue = value; }
    QString ConstraintErrorMessage() const { return m_constraintErrorMessage; }
    void setConstraintErrorMessage(const QString& value) { m_constraintErrorMessage = value; }
    QString CustomConstraint() const { return m_customConstraint; }
    void setCustomConstraint(const QString& value) { m_customConstraint = value; }
    QString DefaultExpression() const { return m_defaultExpression; }
    void setDefaultExpression(const QString& value) { m_defaultExpression = value; }
    int DisplayWidth() const { return m_displayWidth; }
    void setDisplayWidth(int value) { m_displayWidth = value; }
    QString EditMask() const { return m_editMask; }
    void setEditMask(const QString& value) { m_editMask = value; }
    QString ImportedConstraint() const { return m_importedConstraint; }
    void setImportedConstraint(const QString& value) { m_importedConstraint = value; }
    QString Origin() const { return m_origin; }
    void setOrigin(const QString& value) { m_origin = value; }
    ProviderFlags providerFlags() const { return m_providerFlags; }
    void setProviderFlags(ProviderFlags value) { m_providerFlags = value; }
    bool ReadOnly() const { return m_readOnly; }
    void setReadOnly(bool value) { m_readOnly = value; }
    bool Required() const { return m_required; }
    void setRequired(bool value) { m_required = value; }
    bool Visible() const { return m_visible; }
    void setVisible(bool value);
    // Characters of a text column; 0 for other kinds.
    int Size() const { return m_size; }
    virtual void setSize(int value) { m_size = value; }
    bool FixedChar() const { return m_fixedChar; }
    void setFixedChar(bool value) { m_fixedChar = value; }
    // Delphi-style formats: "#,##0", "#,##0.00", "dd/mm/yyyy".
    QString DisplayFormat() const { return m_displayFormat; }
    void setDisplayFormat(const QString& value);
    QString EditFormat() const { return m_editFormat; }
    void setEditFormat(const QString& value) { m_editFormat = value; }

    // Lookup definition: the value is LookupResultField of the row of LookupDataset
    // whose LookupKeyFields equal this dataset's KeyFields (names separated by ";").
    QString KeyFields() const { return m_keyFields; }
    void setKeyFields(const QString& value);
    QueryDataset* LookupDataset() const;
    void setLookupDataset(QueryDataset* value);
    QString LookupKeyFields() const { return m_lookupKeyFields; }
    void setLookupKeyFields(const QString& value);
    QString LookupResultField() const { return m_lookupResultField; }
    void setLookupResultField(const QString& value);
    // When true, the pairs key → result are read once and kept until RefreshLookupList.
    bool LookupCache() const { return m_lookupCache; }
    void setLookupCache(bool value);
    // Drop-downs show the lookup rows sorted by the text shown (patients by number),
    // not in the lookup dataset's order.
    bool LookupSorted() const { return m_lookupSorted; }
    void setLookupSorted(bool value) { m_lookupSorted = value; }
    void RefreshLookupList();

    FieldNotifyEvent OnChange;

    // Values on the current record (null without one).
    QVariant Value() const;
    virtual void setValue(const QVariant& value);
    bool IsNull() const;
    void Clear();
    QVariant AsVariant() const { return Value(); }
    void setAsVariant(const QVariant& value) { setValue(value); }
    virtual QString AsString() const;
    virtual void setAsString(const QString& value);
    virtual qint64 AsInteger() const;
    virtual void setAsInteger(qint64 value);
    virtual double AsFloat() const;
    virtual void setAsFloat(double value);
    virtual bool AsBoolean() const;
    virtual void setAsBoolean(bool value);
    virtual QDateTime AsDateTime() const;
    virtual void setAsDateTime(const QDateTime& value);
    // The text an editor shows (EditFormat) and the text a list shows (DisplayFormat).
    QString Text() const { return textOf(Value(), false); }
    void setText(const QString& value) { setAsString(value); }
    QString DisplayText() const { return textOf(Value(), true); }

    // Values on any loaded row, without moving the dataset.
    QVariant ValueAt(int row) const;
    QString DisplayTextAt(int row) const { return textOf(ValueAt(row), true); }

    // The value as the field's kind holds it (int, double, bool, QDateTime, QString,
    // QByteArray), from any representation; null stays invalid.
    virtual QVariant convert(const QVariant& value) const;
    // Text of a value of this field, with the display or edit format.
    virtual QString textOf(const QVariant& value, bool display) const;

protected:
    // Stores a value already checked and converted (lookup fields set their keys).
    void storeValue(const QVariant& value);
    QString m_displayFormatQt; // DisplayFormat translated for Qt, when it is a date format

private:
    friend class QueryDataset;
    QVariant lookupValueAt(int row) const;
    // The fields KeyFields names, looked up once per state of the dataset's fields;
    // empty when one is missing or is this field.
    const QList<Field*>& keyFieldList() const;
    void setLookupFromResult(const QVariant& result);
    void invalidateLookup();
    void Change();

    QueryDataset* m_dataSet = nullptr;
    int m_column = -1;
    FieldType m_dataType;
    QString m_fieldName;
    QString m_displayLabel;
    FieldKind m_fieldKind = FieldKind::Data;
    Alignment m_alignment = Alignment::LeftJustify;
    AutoRefreshFlag m_autoGenerateValue = AutoRefreshFlag::None;
    QString m_constraintErrorMessage;
    QString m_customConstraint;
    QString m_defaultExpression;
    int m_displayWidth = 0;
    QString m_editMask;
    QString m_importedConstraint;
    QString m_origin;
    ProviderFlags m_providerFlags = ProviderFlag::InUpdate | ProviderFlag::InWhere;
    bool m_readOnly = false;
    bool m_required = false;
    bool m_visible = true;
    int m_size = 0;
    bool m_fixedChar = false;
    QString m_displayFormat;
    QString m_editFormat;

    QString m_keyFields;
    mutable QList<Field*> m_keyFieldList;
    mutable quint64 m_keyFieldListVersion = 0; // the dataset's fields version it was found in
    QPointer<QueryDataset> m_lookupDataset;
    QString m_lookupKeyFields;
    QString m_lookupResultField;
    bool m_lookupCache = false;
    bool m_lookupSorted = false;
    mutable bool m_lookupListLoaded = false;
    mutable QHash<QString, QVariant> m_lookupList;

    // Set by the dataset while it creates fields of its own (default fields).
    bool m_defaultField = false;
};

class StringField : public Field
{
public:
    StringField();
    // Longer texts are cut to Size characters.
    void setAsString(const QString& value) override;
    void setValue(const QVariant& value) override;
    QVariant convert(const QVariant& value) const override;
};

class MemoField : public Field
{
public:
    MemoField();
    QVariant convert(const QVariant& value) const override;
};

class NumericField : public Field
{
public:
    using Field::Field;
    QString textOf(const QVariant& value, bool display) const override;
};

// 32-bit integers. A value outside MinValue..MaxValue (or the type's range when both
// are 0) is refused through rangeError; a text that is not a decimal integer through
// conversionError. Empty text makes the field null.
class IntegerField : public NumericField
{
public:
    IntegerField();
    int MinValue() const { return m_minValue; }
    void setMinValue(int value) { m_minValue = value; }
    int MaxValue() const { return m_maxValue; }
    void setMaxValue(int value) { m_maxValue = value; }

    void setValue(const QVariant& value) override;
    void setAsString(const QString& value) override;
    void setAsInteger(qint64 value) override;
    void setAsFloat(double value) override;
    void setAsBoolean(bool value) override { setAsInteger(value ? 1 : 0); }
    QVariant convert(const QVariant& value) const override;

    // The bounds the range check uses.
    qint64 CheckedMin() const;
    qint64 CheckedMax() const;

protected:
    explicit IntegerField(FieldType dataType);
    virtual qint64 typeMin() const;
    virtual qint64 typeMax() const;
    virtual void rangeError(qint64 value, qint64 min, qint64 max);
    virtual void conversionError(const QString& text);

private:
    int m_minValue = 0;
    int m_maxValue = 0;
};

class SmallintField : public IntegerField
{
public:
    SmallintField();

protected:
    qint64 typeMin() const override { return -32768; }
    qint64 typeMax() const override { return 32767; }
};

// Doubles; the range is checked only when MinValue or MaxValue is not 0.
class FloatField : public NumericField
{
public:
    FloatField();
    double MinValue() const { return m_minValue; }
    void setMinValue(double value) { m_minValue = value; }
    double MaxValue() const { return m_maxValue; }
    void setMaxValue(double value) { m_maxValue = value; }
    int Precision() const { return m_precision; }
    void setPrecision(int value) { m_precision = value; }
    bool Currency() const { return m_currency; }
    void setCurrency(bool value) { m_currency = value; }

    void setValue(const QVariant& value) override;
    void setAsString(const QString& value) override;
    void setAsInteger(qint64 value) override { setAsFloat(double(value)); }
    void setAsFloat(double value) override;
    QVariant convert(const QVariant& value) const override;

protected:
    virtual void rangeError(double value, double min, double max);
    virtual void conversionError(const QString& text);

private:
    double m_minValue = 0;
    double m_maxValue = 0;
    int m_precision = 15;
    bool m_currency = false;
};

class BooleanField : public Field
{
public:
    BooleanField();
    // True and false texts separated by ";" ("Yes;No").
    QString DisplayValues() const { return m_displayValues; }
    void setDisplayValues(const QString& value) { m_displayValues = value; }

    void setAsString(const QString& value) override;
    QVariant convert(const QVariant& value) const override;
    QString textOf(const QVariant& value, bool display) const override;

private:
    QString m_displayValues = QStringLiteral("True;False");
};

class DateTimeField : public Field
{
public:
    DateTimeField();
    void setAsString(const QString& value) override;
    QVariant convert(const QVariant& value) const override;
    QString textOf(const QVariant& value, bool display) const override;
};

class BlobField : public Field
{
public:
    BlobField();
    QVariant convert(const QVariant& value) const override;
    QString textOf(const QVariant& value, bool display) const override;
};

namespace data {
// Delphi's FormatFloat for the patterns declarations use ("#,##0", "#,##0.00", "0.0").
QString formatFloat(const QString& pattern, double value);
// A Delphi date-time format ("dd/mm/yyyy hh:nn") in Qt's notation ("dd/MM/yyyy hh:mm").
QString qtDateFormat(const QString& delphiFormat);
// The text under which lookups file a list of key values (numbers by value, texts
// ignoring case, as the engine compares them).
QString lookupKey(const QVariantList& values);
} // namespace data

} // namespace tenrod
