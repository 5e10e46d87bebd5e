// The seam that lets the filter model run without a database: in place of
// src/data/filterfields.cpp (which reads fields from a live QueryDataset and pulls in
// the whole data layer), buildFilterFields gives a fixed set of fields, one of each
// category, the shape of a follow-up list; the QueryDataset members the model calls
// only once a dataset is attached abort, since the harness never attaches one. In
// place of src/language/languagemodule.cpp, the interface language is English.
#include "data/filterfields.h"
#include "data/querydataset.h"
#include "language/languagemodule.h"

#include <cstdio>
#include <cstdlib>

namespace tenrod {

Language activeLanguage()
{
    return Language::English;
}

// As in src/data/filterfields.cpp.
QString FilterField::SqlName() const
{
    const QString field = u'[' + SqlFieldName + u']';
    return SqlTable.isEmpty() ? field : u'[' + SqlTable + QStringLiteral("].") + field;
}

namespace filter {

QList<FilterField> buildFilterFields(const QueryDataset*)
{
    auto field = [](const char* name, const char* label, FilterCategory category,
                    FilterDataType type) {
        FilterField f;
        f.DataField = QString::fromLatin1(name);
        f.DisplayLabel = QString::fromLatin1(label);
        f.SqlTable = QStringLiteral("TbVisit");
        f.SqlFieldName = f.DataField;
        f.Category = category;
        f.DataType = type;
        f.DateDisplay = QStringLiteral("dddd dd MMMM yyyy");
        return f;
    };
    QList<FilterField> out;
    out.append(field("FdsName", "Name", FilterCategory::Text, FilterDataType::String));
    out.append(field("FdmNotes", "Notes", FilterCategory::Memo, FilterDataType::String));
    FilterField gender = field("FdnGender", "Sex", FilterCategory::Code, FilterDataType::Smallint);
    gender.PickList = {{QStringLiteral("Female"), 0},
                       {QStringLiteral("Male"), 1},
                       {QStringLiteral("Not specified"), 99}};
    out.append(gender);
    out.append(field("FdnCount", "Count", FilterCategory::Number, FilterDataType::Integer));
    FilterField active =
        field("FdbActive", "Active", FilterCategory::Boolean, FilterDataType::Boolean);
    active.BooleanTexts = QStringLiteral("Yes;No");
    out.append(active);
    out.append(field("FddVisit", "Date of Visit", FilterCategory::Date, FilterDataType::DateTime));
    out.append(field("FdtTime", "Time", FilterCategory::Time, FilterDataType::DateTime));
    FilterField program =
        field("FdsProgram", "Program", FilterCategory::Lookup, FilterDataType::Integer);
    program.SqlFieldName = QStringLiteral("FdxReferenceProgram");
    out.append(program);
    FilterField code = field("FdsCode", "Code", FilterCategory::Lookup, FilterDataType::Integer);
    code.KeyIsText = true;
    out.append(code);
    out.append(field("FdxReference", "Reference", FilterCategory::None, FilterDataType::None));
    return out;
}

} // namespace filter

[[noreturn]] static void notInTheHarness(const char* what)
{
    std::fprintf(stderr, "fuzz harness: %s called without a dataset\n", what);
    std::abort();
}

void QueryDataset::setSQL(const QString&)
{
    notInTheHarness("QueryDataset::setSQL");
}
void QueryDataset::setActive(bool)
{
    notInTheHarness("QueryDataset::setActive");
}
void QueryDataset::DisableControls()
{
    notInTheHarness("QueryDataset::DisableControls");
}
void QueryDataset::EnableControls()
{
    notInTheHarness("QueryDataset::EnableControls");
}
QVariant QueryDataset::Lookup(const QString&, const QVariantList&, const QString&)
{
    notInTheHarness("QueryDataset::Lookup");
}

} // namespace tenrod
