// Engine types of the declared field types.
#include "schema/fieldtype.h"

#include "database/engine.h"

namespace tenrod {

int EngineFieldType(FieldType type)
{
    using namespace tenrod::dao;
    switch (type) {
    case ftSmallint:
        return dbInteger;
    case ftInteger:
    case ftWord:
    case ftAutoInc:
        return dbLong;
    case ftBoolean:
        return dbBoolean;
    case ftFloat:
        return dbSingle; // single precision, as the schema has always been built
    case ftCurrency:
    case ftBCD:
        return dbCurrency;
    case ftDate:
    case ftTime:
    case ftDateTime:
        return dbDate;
    case ftVarBytes:
    case ftMemo:
    case ftFmtMemo:
        return dbMemo;
    case ftBlob:
    case ftGraphic:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
        return dbLongBinary;
    default:
        return dbText;
    }
}

} // namespace tenrod
