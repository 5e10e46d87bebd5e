// Engine types of the declared field types.
#include "schema/fieldtype.h"

#include "database/engine.h"

namespace tenrod {

ColumnType EngineFieldType(FieldType type)
{
    // Smallint is built as the engine's Integer, while Integer, Word and AutoInc all take the
    // wider Long.
    switch (type) {
    case FieldType::Smallint:
        return ColumnType::Integer;
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc:
        return ColumnType::Long;
    case FieldType::Boolean:
        return ColumnType::Boolean;
    case FieldType::Float:
        return ColumnType::Single; // single precision, as the schema has always been built
    case FieldType::Currency:
    case FieldType::BCD:
        return ColumnType::Currency;
    // Date, Time and DateTime share one engine Date column.
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        return ColumnType::Date;
    case FieldType::VarBytes:
    case FieldType::Memo:
    case FieldType::FmtMemo:
        return ColumnType::Memo;
    case FieldType::Blob:
    case FieldType::Graphic:
    case FieldType::ParadoxOle:
    case FieldType::DBaseOle:
    case FieldType::TypedBinary:
        return ColumnType::LongBinary;
    // String, Bytes and Unknown are the members not listed above, so they become Text, as does any
    // value outside the enumeration.
    default:
        return ColumnType::Text;
    }
}

} // namespace tenrod
