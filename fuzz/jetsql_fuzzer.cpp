// Fuzz target: the Jet-dialect SQL translator (detail::translateJet and its
// neighbours in src/database/jetsql.cpp). The input is the statement's UTF-8 text.
// A statement the translator cannot read must be refused with an EngineError; any
// other way out (a crash, a hang, another exception) is a finding.
#include "database/engine_p.h"
#include "support/fuzzfile.h"

using namespace tenrod;
using namespace tenrod::detail;

namespace {

// A catalogue with one table of each column kind, so that INSERT and UPDATE
// statements get their values wrapped.
const Catalogue& catalogue()
{
    static const Catalogue cat = [] {
        Catalogue c;
        TableInfo visit;
        visit.name = QStringLiteral("TbVisit");
        const std::pair<const char*, ColumnType> fields[] = {
            {"FdxReference", ColumnType::Long},    {"FdsName", ColumnType::Text},
            {"FdnGender", ColumnType::Integer},    {"FdbActive", ColumnType::Boolean},
            {"FddVisit", ColumnType::Date},        {"FdrWeight", ColumnType::Double},
            {"FdnByte", ColumnType::Byte},         {"FdcAmount", ColumnType::Currency},
            {"FdrSingle", ColumnType::Single},     {"FdmNotes", ColumnType::Memo},
            {"FdoPicture", ColumnType::LongBinary}};
        for (const auto& [name, type] : fields) {
            EngineFieldSpec f;
            f.name = QString::fromLatin1(name);
            f.type = type;
            f.ordinalPosition = int(visit.fields.size());
            visit.fields.append(f);
        }
        c.tables.append(visit);
        TableInfo program;
        program.name = QStringLiteral("Tb Program");
        program.fields.append({QStringLiteral("FdxReference"), ColumnType::Long});
        program.fields.append({QStringLiteral("Fds Lookup"), ColumnType::Text});
        c.tables.append(program);
        return c;
    }();
    return cat;
}

template <typename F> void refusedOrDone(F&& f)
{
    try {
        f();
    } catch (const EngineError&) {
        // A statement refused with the engine's syntax error: sound.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString jet = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    refusedOrDone([&] { translateJet(jet, catalogue()); });
    refusedOrDone([&] { parseParameters(jet); });
    // Field rules and default values are Jet text from the database file too.
    refusedOrDone([&] { validationSql(jet, QStringLiteral("\"FdnGender\"")); });
    refusedOrDone([&] { defaultSql(jet, ColumnType(size % 13)); });
    return 0;
}
