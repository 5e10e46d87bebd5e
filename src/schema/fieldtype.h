// Value types shared by the schema declarations, the datasets and their fields.
#pragma once

#include <QFlags>

namespace tenrod {

enum class ColumnType : int;

// The dataset field-type enumeration; the order of the members is fixed.
enum class FieldType
{
    Unknown,
    String,
    Smallint,
    Integer,
    Word,
    Boolean,
    Float,
    Currency,
    BCD,
    Date,
    Time,
    DateTime,
    Bytes,
    VarBytes,
    AutoInc,
    Blob,
    Memo,
    Graphic,
    FmtMemo,
    ParadoxOle,
    DBaseOle,
    TypedBinary,
};

// Summary shown under a grid column.
enum class ColumnCalc
{
    None,
    Avg,
    Sum,
    Min,
    Max
};

// Whether the codes of a column form a fixed list or one the users may extend.
enum class ReferenceType
{
    Value,
    Lookup
};

// Which parameter list receives the user's search values.
enum class ParamsType
{
    Standard,
    Users,
    Mixed
};

// Alignment of a column in grids and editors.
enum class Alignment
{
    LeftJustify,
    RightJustify,
    Center
};

// The engine data type a column of the given field type is built with.
ColumnType EngineFieldType(FieldType type);

} // namespace tenrod
