// Shared fixture of the database page, grid, detail frame and editor tests: the
// dataset test database (patients, their drug lines, a code list, measures) with
// datasets declared as the clinical ones are (labels, code-list domain, column
// visibility, summaries), and helpers to fill rows and read what the grid shows.
#pragma once

#include "data/datatest.h"
#include "ui/databasepage.h"
#include "ui/datagrid.h"

#include <QApplication>
#include <QHeaderView>

using namespace tenrod;

namespace tenrod::test {

class PageTest : public DataTest
{
protected:
    PageTest()
    {
        domains.BeginLoading();
        QList<DomainValue> codes;
        for (int i = 1; i <= 12; ++i)
            codes.append(DomainValue{.Lookup = QStringLiteral("Code %1").arg(i),
                                     .LookupShort = QStringLiteral("C%1").arg(i),
                                     .Value = i});
        domains.DomainNumerics().Add({.Name = S("Code")},
                                     {.fieldType = FieldType::Smallint, .Values = codes});
        domains.Loaded();
    }

    template <typename F>
    F* column(SqlDataset& q, const char* name, const char* label, bool shown = true)
    {
        F* f = addField<F>(q, name, label);
        f->setColumnVisible(shown);
        return f;
    }

    // TbMeasure: the key (a hidden column), a name, a count summed in the footer, a
    // coded small integer, a value averaged in the footer, a date.
    std::unique_ptr<SqlDataset> measures()
    {
        auto q = newQuery("QrMeasure", "SELECT * FROM TbMeasure ORDER BY FdxReference");
        q->setAlias(S("Measure"));
        q->setDAODomains(&domains);
        q->setLabelEditPageList(S("Display or modify the list of the Measures"));
        q->setLabelEditPageForm(S("Display or modify an existing Measure"));
        q->setLabelInsertPageForm(S("New Measure"));
        column<DomainIntegerField>(*q, "FdxReference", "Primary Key", false)->setReadOnly(true);
        column<DomainStringField>(*q, "FdsName", "Name")->setSize(40);
        column<DomainIntegerField>(*q, "FdnCount", "Count")->setColumnCalc(ColumnCalc::Sum);
        auto* code = column<DomainSmallintField>(*q, "FdnCode", "Code");
        code->setNameDomain(S("Code"));
        column<DomainFloatField>(*q, "FdrValue", "Value")->setColumnCalc(ColumnCalc::Avg);
        column<DomainDateTimeField>(*q, "FddTaken", "Taken");
        return q;
    }

    // Rows "Row 0000" ... with FdnCount = their number and FdnCode = 1 + number % groups.
    void fillCoded(int rows, int groups)
    {
        engine().beginTrans();
        for (int i = 0; i < rows; ++i)
            engine().execute(S("INSERT INTO TbMeasure (FdsName, FdnCount, FdnCode, FdrValue) "
                               "VALUES (:n, :c, :g, :v)"),
                             {{S("n"), QStringLiteral("Row %1").arg(i, 4, 10, QChar(u'0'))},
                              {S("c"), i},
                              {S("g"), 1 + i % groups},
                              {S("v"), i * 0.5}});
        engine().commitTrans();
    }

    // The column of a field in a grid, -1 when none.
    static int columnOf(DataGrid* grid, const char* field)
    {
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (grid->model()->column(c)->field->FieldName() == QLatin1String(field))
                return c;
        return -1;
    }

    // Captions of the columns the header shows, in order.
    static QStringList shownCaptions(DataGrid* grid)
    {
        QStringList out;
        QHeaderView* h = grid->header();
        for (int v = 0; v < h->count(); ++v) {
            const int logical = h->logicalIndex(v);
            if (!h->isSectionHidden(logical))
                out.append(grid->model()->column(logical)->caption);
        }
        return out;
    }

    // FdnCount of the dataset's current record.
    static int currentCount(SqlDataset& q)
    {
        return int(q.FieldByName(S("FdnCount"))->AsInteger());
    }

    SchemaDomains domains;
};

} // namespace tenrod::test
