// Engine types of the declared field types.
#include "schema/fieldtype.h"

#include "database/engine.h"

namespace tenrod {

int EngineFieldType(FieldType type)
{
    using namespace dao;
    switch (type) {
    case FieldType::Smallint:
        return dbInteger;
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc:
        return dbLong;
    case FieldType::Boolean:
        return dbBoolean;
    case FieldType::Float:
        return dbSingle; // single precision, as the schema has always been built
    case FieldType::Currency:
    case FieldType::BCD:
        return dbCurrency;
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        return dbDate;
    case FieldType::VarBytes:
    case FieldType::Memo:
    case FieldType::FmtMemo:
        return dbMemo;
    case FieldType::Blob:
    case FieldType::Graphic:
    case FieldType::ParadoxOle:
    case FieldType::DBaseOle:
    case FieldType::TypedBinary:
        return dbLongBinary;
    default:
        return dbText;
    }
}

} // namespace tenrod
