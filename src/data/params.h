// Parameters of a query: the ":Name" markers of its SQL text (Params) or a list of
// search values kept beside it (ParamsUsers). A parameter is unset until it receives a
// value; Clear() sets it explicitly to null, which opening a dataset refuses.
//
//     Params params;
//     params.ParseSQL("SELECT * FROM TbFollowUp WHERE FdxReferencePatient = :Patient");
//     params.ParamByName("Patient").setAsInteger(12);
#pragma once

#include "schema/fieldtype.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace tenrod {

enum class ParamType
{
    Unknown,
    Input,
    Output,
    InputOutput,
    Result
};

class Param
{
public:
    Param(const QString& name = QString(), FieldType dataType = FieldType::Unknown,
          ParamType paramType = ParamType::Input)
        : m_name(name), m_dataType(dataType), m_paramType(paramType)
    {
    }

    QString Name() const { return m_name; }
    void setName(const QString& value) { m_name = value; }
    FieldType DataType() const { return m_dataType; }
    void setDataType(FieldType value) { m_dataType = value; }
    ParamType paramType() const { return m_paramType; }
    void setParamType(ParamType value) { m_paramType = value; }

    // True once a value (null included) was given.
    bool Bound() const { return m_bound; }
    // Null when unset or cleared.
    bool IsNull() const { return !m_value.isValid() || m_value.isNull(); }
    // Explicitly null: refused when a dataset opens.
    bool IsExplicitNull() const { return m_bound && IsNull(); }

    QVariant Value() const { return m_value; }
    // Stores the value converted to the parameter's data type; an invalid QVariant is
    // an explicit null.
    void setValue(const QVariant& value);
    void Clear();
    // Back to "never given a value".
    void Unbind();

    // The value as the user reads it: empty when null, "True"/"False", whole numbers,
    // reals in the locale without grouping, dates in the locale's short format with a
    // four-digit year (the time too when it is not midnight, only the time for FieldType::Time).
    QString AsString() const;
    void setAsString(const QString& value) { setValue(value); }
    int AsInteger() const { return m_value.toInt(); }
    void setAsInteger(int value) { setValue(value); }
    double AsFloat() const { return m_value.toDouble(); }
    void setAsFloat(double value) { setValue(value); }
    bool AsBoolean() const { return m_value.toBool(); }
    void setAsBoolean(bool value) { setValue(value); }
    QDateTime AsDateTime() const { return m_value.toDateTime(); }
    void setAsDateTime(const QDateTime& value) { setValue(value); }

    // Name, type and value.
    void Assign(const Param& other);

private:
    QString m_name;
    FieldType m_dataType;
    ParamType m_paramType;
    QVariant m_value;
    bool m_bound = false;
};

class Params
{
public:
    Params() = default;
    Params(const Params& other) { Assign(other); }
    Params& operator=(const Params& other)
    {
        if (this != &other)
            Assign(other);
        return *this;
    }

    int Count() const { return int(m_items.size()); }
    Param& Items(int index) { return *m_items[index]; }
    const Param& Items(int index) const { return *m_items[index]; }
    Param& operator[](int index) { return Items(index); }

    // Names compare ignoring case, as the engine binds them.
    Param* FindParam(const QString& name) const;
    // Throws Error when there is none.
    Param& ParamByName(const QString& name) const;
    Param& CreateParam(FieldType dataType, const QString& name,
                       ParamType paramType = ParamType::Input);
    void Clear() { m_items.clear(); }

    // Copies every parameter (names, types and values).
    void Assign(const Params& other);
    // Copies the values of the parameters of the same name.
    void AssignValues(const Params& other);

    // Replaces the list by the ":Name" markers of an SQL text, in order of first
    // appearance; a parameter that existed already keeps its type and value. Markers
    // inside quotes or brackets, and "::", are not parameters.
    void ParseSQL(const QString& sql);
    static QStringList ParameterNames(const QString& sql);

    // The text with every colon followed by a parameter's name (exact letter case)
    // replaced by that parameter's AsString(). Where several names fit, the longest
    // wins (":PxPatient" is not read as ":Px" and "Patient"), and inserted values are
    // not searched again, so a value holding ":Name" stays as typed.
    QString ReplaceNames(const QString& text) const;

private:
    QList<std::shared_ptr<Param>> m_items;
};

} // namespace tenrod
