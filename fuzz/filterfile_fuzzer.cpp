// Fuzz target: filter files (.flt, JSON), read by FilterModel::LoadFromFile
// (src/data/filtermodel.cpp). The input is the file's bytes. The model has one field of
// each category (support/filterfields_seam.cpp). A file the reader cannot take must be
// refused with tenrod::Error and leave the conditions as they were; a file it takes must
// give conditions whose SQL, texts and saved copy can be made, and the saved copy must
// read back to the same conditions.
#include "app/errors.h"
#include "data/filtermodel.h"
#include "support/fuzzfile.h"

using namespace tenrod;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FilterModel* const box = [] {
        auto* b = new FilterModel;
        b->RefreshFilterFields(nullptr); // the seam's fields
        b->SplitSql(QStringLiteral("SELECT * FROM TbVisit WHERE FdnCount > 0 ORDER BY FdsName"));
        b->setToday(QDate(2024, 5, 15));
        b->setFiltered(true);
        return b;
    }();
    const QList<FilterCondition> previous = {
        {FilterJoin::And, 0, QStringLiteral("FdnGender"), QStringLiteral("equals"), {0}}};
    box->setConditions(previous);
    const QList<FilterCondition> before = box->Conditions();

    const QString path = fuzz::writeScratch("filter.flt", data, size);
    try {
        box->LoadFromFile(path);
    } catch (const Error& e) {
        if (std::getenv("TENROD_FUZZ_VERBOSE")) // why a file was refused, when replaying one
            std::fprintf(stderr, "refused: %s\n", e.what());
        FUZZ_CHECK(box->Conditions() == before, "a refused file changed the conditions");
        return 0;
    }

    if (std::getenv("TENROD_FUZZ_VERBOSE"))
        std::fprintf(stderr, "loaded %d conditions: %s\n", box->Count(),
                     qPrintable(box->FilterSql()));
    // What a box does with conditions it has loaded.
    (void)box->WhereExpression();
    (void)box->FilterSql();
    for (int i = 0; i < box->Count(); ++i) {
        const FilterCondition& c = box->Condition(i);
        (void)box->DisplayText(c);
        (void)box->ConditionSql(c);
        (void)box->CanIndent(i);
        (void)box->CanOutdent(i);
    }
    const QList<FilterCondition> loaded = box->Conditions();
    const QByteArray saved = box->SaveToJson();
    try {
        box->LoadFromJson(saved, QStringLiteral("saved copy"));
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        FUZZ_CHECK(false, "a filter the model saved cannot be read back");
    }
    FUZZ_CHECK(box->Conditions() == loaded, "a saved filter reads back different");
    return 0;
}
