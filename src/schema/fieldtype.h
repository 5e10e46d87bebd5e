// Value types shared by the schema declarations, the datasets and their fields.
#pragma once

#include <QFlags>

namespace tenrod {

// The dataset field-type enumeration; the order of the members is fixed.
enum FieldType
{
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
};

// Summary shown under a grid column.
enum ColumnCalc
{
    ccNone,
    ccAvg,
    ccSum,
    ccMin,
    ccMax
};

// Whether the codes of a column form a fixed list or one the users may extend.
enum ReferenceType
{
    rtValue,
    rtLookup
};

// Which parameter list receives the user's search values.
enum ParamsType
{
    ptStandard,
    ptUsers,
    ptMixed
};

// Alignment of a column in grids and editors.
enum Alignment
{
    taLeftJustify,
    taRightJustify,
    taCenter
};

// The engine data type a column of the given field type is built with.
int EngineFieldType(FieldType type);

} // namespace tenrod
