// Fixture of the filter and export tests: a visit table of seven rows whose values hit
// the edge cases (a quote, an injection attempt, wildcard characters, empty and null
// texts, code 99, visits at 06:00, 12:00 and 18:00 of their day), a code-list domain for
// the sex, and a programme code list the visits look up.
#pragma once

#include "data/datatest.h"
#include "schema/schemadomains.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>

using namespace tenrod;

namespace tenrod::test {

// The "today" of the date tests: Wednesday 15 May 2024.
inline QDate fixedToday()
{
    // A fixed day makes the date-relative filters pick the same rows whatever day the tests run.
    // V1's visit falls on this day.
    return QDate(2024, 5, 15);
}

class VisitTest : public DataTest
{
protected:
    VisitTest()
    {
        // When created is false, the constructor returns at once. No table, programmes, rows or
        // domain are set up, and programA and programB stay 0.
        if (!created)
            return;
        namespace dao = tenrod::dao;
        // TbVisit has an auto-increment key with a unique primary index. FdxReferenceProgram holds
        // a TbReference row key.
        engine().createTableDef(
            {.name = S("TbVisit"),
             .fields = {{.name = S("FdxReference"),
                         .type = ColumnType::Long,
                         .attributes = dao::dbAutoIncrField},
                        {.name = S("FdsId"), .type = ColumnType::Text, .size = 10},
                        {.name = S("FdsName"), .type = ColumnType::Text, .size = 40},
                        {.name = S("FdnGender"), .type = ColumnType::Integer},
                        {.name = S("FdnCount"), .type = ColumnType::Long},
                        {.name = S("FdrWeight"), .type = ColumnType::Double},
                        {.name = S("FdbActive"), .type = ColumnType::Boolean},
                        {.name = S("FddVisit"), .type = ColumnType::Date},
                        {.name = S("FddStamp"), .type = ColumnType::Date},
                        {.name = S("FdxReferenceProgram"), .type = ColumnType::Long}},
             .indexes = {{.name = S("IdxPrimary"),
                          .fields = {S("FdxReference")},
                          .primary = true,
                          .unique = true}}});
        // The visits store the programmes' row keys returned by addProgram, not the values 1 and
        // 2.
        programA = addProgram(1, "PA", "Programme A");
        programB = addProgram(2, "PB", "Programme B");

        // A default QVariant is bound as SQL NULL wherever it is passed below.
        const QVariant null;
        const QVariant a = programA;
        const QVariant b = programB;
        // Against fixedToday, V1 is today, V2 the day before and V3 a week before. V4 is in the
        // previous month, V6 and V5 are later in the same month, and V7 falls in the next month.
        addVisit("V1", S("Ann"), 0, 5, 60.5, true, at(2024, 5, 15, 6), a);
        addVisit("V2", S("O'Brien"), 1, 10, 72.25, false, at(2024, 5, 14, 6), b);
        addVisit("V3", S("x' OR '1'='1"), 99, null, null, false, at(2024, 5, 8, 12), null);
        addVisit("V4", S("50% dose"), 0, 20, 80.0, true, at(2024, 4, 30, 6), a);
        addVisit("V5", S("Bob"), 1, 15, null, true, at(2024, 5, 31, 18), b);
        addVisit("V6", null, 99, 0, 55.125, false, at(2024, 5, 20, 6), a);
        addVisit("V7", S(""), 0, 3, 64.0, true, at(2024, 6, 3, 6), b);

        // The Gender domain has the same codes as in the fields test but no LookupShort option.
        domains.BeginLoading();
        domains.DomainNumerics().Add(
            {.Name = S("Gender")},
            {.fieldType = FieldType::Smallint,
             .Values = {{.Lookup = S("Female"), .LookupShort = S("F"), .Value = 0},
                        {.Lookup = S("Male"), .LookupShort = S("M"), .Value = 1},
                        {.Lookup = S("Not specified"), .LookupShort = S("NS"), .Value = 99}}});
        domains.Loaded();
    }

    static QDateTime at(int y, int m, int d, int hour)
    {
        // Only whole hours: the minutes and seconds are always 0.
        return QDateTime(QDate(y, m, d), QTime(hour, 0));
    }

    qint64 addProgram(int value, const char* code, const char* label)
    {
        // The row goes into the KPRG group of TbReference. lastInsertId is read straight after, so
        // no other insert may run in between.
        engine().execute(S("INSERT INTO TbReference (FdsGroup, FdnValue, FdsLookupShort, "
                           "FdsLookup) VALUES ('KPRG', :v, :s, :l)"),
                         {{S("v"), value}, {S("s"), S(code)}, {S("l"), S(label)}});
        return engine().lastInsertId();
    }

    void addVisit(const char* id, const QVariant& name, int gender, const QVariant& count,
                  const QVariant& weight, const QVariant& active, const QDateTime& visit,
                  const QVariant& program)
    {
        // FddStamp is the visit time plus 3600 + 1380 + 45 = 5025 seconds, i.e. 1:23:45 later. For
        // example, V5 at 18:00 gets 19:23:45, and every stamp stays on its visit's day.
        engine().execute(
            S("INSERT INTO TbVisit (FdsId, FdsName, FdnGender, FdnCount, FdrWeight, FdbActive, "
              "FddVisit, FddStamp, FdxReferenceProgram) VALUES (:id, :name, :g, :c, :w, :a, "
              ":v, :s, :p)"),
            {{S("id"), S(id)},
             {S("name"), name},
             {S("g"), gender},
             {S("c"), count},
             {S("w"), weight},
             {S("a"), active},
             {S("v"), visit},
             {S("s"), visit.addSecs(3600 + 23 * 60 + 45)},
             {S("p"), program}});
    }

    // The programme list the visits look their programme up in.
    std::unique_ptr<SqlDataset> programs()
    {
        auto q = newQuery("QrProgram", "SELECT * FROM TbReference WHERE FdsGroup=\"KPRG\"");
        // Names the columns the query's automatic field takes its Lookup and LookupShort texts
        // from.
        q->autoField().Lookup = S("FdsLookup");
        q->autoField().LookupShort = S("FdsLookupShort");
        return q;
    }

    template <typename F> F* shown(SqlDataset& q, const char* name, const char* label)
    {
        // Domain fields start hidden from grids, so every field meant to show goes through this
        // helper.
        F* f = addField<F>(q, name, label);
        f->setColumnVisible(true);
        return f;
    }

    // The visit list: a hidden key, visible columns of every kind, a stamp with its
    // time of day kept out of the grid, and the programme shown through a lookup of a
    // hidden key.
    std::unique_ptr<SqlDataset> visits(SqlDataset* programList)
    {
        auto q = newQuery("QrVisit", "SELECT * FROM TbVisit ORDER BY FdsId");
        q->setAlias(S("Visit"));
        q->setDAODomains(&domains);
        // The key is made invisible; the filter tests rely on it not being offered.
        auto* key = addField<DomainIntegerField>(*q, "FdxReference", "Primary Key", false, true);
        key->setVisible(false);
        shown<DomainStringField>(*q, "FdsId", "Visit ID")->setSize(10);
        shown<DomainStringField>(*q, "FdsName", "Name")->setSize(40);
        auto* gender = shown<DomainSmallintField>(*q, "FdnGender", "Sex");
        gender->setNameDomain(S("Gender"));
        gender->setFieldNameDBase(S("SEX"));
        shown<DomainIntegerField>(*q, "FdnCount", "Count")->setFieldNameDBase(S("COUNT"));
        auto* weight = shown<DomainFloatField>(*q, "FdrWeight", "Weight");
        weight->setDisplayFormat(S("#,##0.00"));
        weight->setFieldNameDBase(S("WEIGHT"));
        auto* active = shown<DomainBooleanField>(*q, "FdbActive", "Active");
        active->setDisplayValues(S("Yes;No"));
        auto* visit = shown<DomainDateTimeField>(*q, "FddVisit", "Date of Visit");
        visit->setDisplayFormat(S("dd/mm/yyyy"));
        visit->setFieldNameDBase(S("DTVISIT"));
        // The stamp is added without shown, so it stays out of grids, but it keeps its time of
        // day.
        auto* stamp = addField<DomainDateTimeField>(*q, "FddStamp", "Stamp");
        stamp->setDisplayFormat(S("dd/mm/yyyy hh:nn:ss"));
        stamp->setSaveTime(true);
        auto* programKey = addField<DomainIntegerField>(*q, "FdxReferenceProgram", "Program (Key)");
        programKey->setVisible(false);
        programKey->setFieldNameDBase(S("PROGRAM"));
        // The lookup field has no column of its own. Its text is found by matching
        // FdxReferenceProgram to FdxReference in programList and reading FdsLookupShort, so
        // programList must outlive the returned query.
        auto* program = q->CreateField<DomainStringField>(S("FdsProgram"), FieldKind::Lookup);
        program->setDisplayLabel(S("Program"));
        program->setColumnVisible(true);
        program->setKeyFields(S("FdxReferenceProgram"));
        program->setLookupDataset(programList);
        program->setLookupKeyFields(S("FdxReference"));
        program->setLookupResultField(S("FdsLookupShort"));
        return q;
    }

    // The visit ids of the rows a dataset holds, read to the end, sorted.
    static QStringList ids(QueryDataset& q)
    {
        // Fetched first so that RecordCount covers every row; the sort makes the list independent
        // of the query's order.
        q.FetchAll();
        QStringList out;
        Field* id = q.FieldByName(S("FdsId"));
        for (int row = 0; row < q.RecordCount(); ++row)
            out.append(id->ValueAt(row).toString());
        out.sort();
        return out;
    }

    SchemaDomains domains;
    qint64 programA = 0;
    qint64 programB = 0;
};

} // namespace tenrod::test
