// The live query dataset: lazy reading, navigation, locate, parameters, master-detail,
// read-only queries and the notifications item models and datasources rely on.
#include "data/datatest.h"

using namespace tenrod;

using namespace tenrod::test;

namespace {

using Dataset = DataTest;

// Expects Open on 1000 rows to read exactly kFetchBatch of them, with the cursor on row 0 and Bof
// set. ValueAt reads any loaded row by its index without moving the cursor, and it gives a null
// QVariant for a row that has not been read yet.
TEST_F(Dataset, OpeningReadsOnlyTheFirstRowsAndLoadAllReadsTheRest)
{
    fillMeasures(1000);
    auto q = newQuery("QrMeasure", "SELECT * FROM TbMeasure ORDER BY FdnCount");
    Spy inserted;
    // The spy counts rowsInserted emissions. Rows read by Open are announced by the reset, so none
    // are expected here, while rows read later by a move must each arrive as an insertion.
    listen(inserted, q.get(), &QueryDataset::rowsInserted);
    q->Open();
    EXPECT_EQ(q->RecordCount(), QueryDataset::kFetchBatch);
    EXPECT_TRUE(q->CanFetchMore());
    EXPECT_EQ(inserted.count(), 0) << "rows read by the opening come with the reset";
    EXPECT_EQ(q->CurrentRow(), 0);
    EXPECT_TRUE(q->Bof());
    Field* name = q->FieldByName(S("FdsName"));
    EXPECT_EQ(name->ValueAt(37), QVariant(S("Row 0037")));
    EXPECT_EQ(q->CurrentRow(), 0) << "reading a row does not move the cursor";
    EXPECT_TRUE(name->ValueAt(QueryDataset::kFetchBatch).isNull()) << "not read yet";

    // Moving past the loaded rows reads the next ones.
    EXPECT_EQ(q->MoveBy(150), 150);
    // MoveBy(150) needs row 150 loaded, so at least one more batch is read, but not all 1000 rows.
    // The first rowsInserted emission must start at index kFetchBatch, right after the rows the
    // opening read.
    EXPECT_EQ(name->AsString(), S("Row 0150"));
    EXPECT_GT(q->RecordCount(), 150);
    EXPECT_LT(q->RecordCount(), 1000);
    ASSERT_GE(inserted.count(), 1);
    EXPECT_EQ(inserted.first().at(0).toInt(), QueryDataset::kFetchBatch);

    // FetchMore returns how many rows it actually read. Once FetchAll has read everything,
    // CanFetchMore is false and a further FetchMore reads 0.
    EXPECT_EQ(q->FetchMore(10), 10);
    q->FetchAll();
    EXPECT_EQ(q->RecordCount(), 1000);
    EXPECT_FALSE(q->CanFetchMore());
    EXPECT_EQ(q->FetchMore(10), 0);
    EXPECT_GT(q->MemoryUsed(), 0);
}

// This walks three rows with the Eof/Next loop. Next on the last row sets Eof without moving, so
// CurrentRow stays at 2 after the loop.
TEST_F(Dataset, NavigationFlagsFollowThePlatformIdiom)
{
    fillMeasures(3);
    auto q = newQuery("QrMeasure", "SELECT * FROM TbMeasure ORDER BY FdnCount");
    q->Open();
    QStringList seen;
    while (!q->Eof()) {
        seen.append(q->FieldByName(S("FdsName"))->AsString());
        q->Next();
    }
    EXPECT_EQ(seen, QStringList({S("Row 0000"), S("Row 0001"), S("Row 0002")}));
    EXPECT_EQ(q->CurrentRow(), 2);
    EXPECT_FALSE(q->CanNext());
    EXPECT_TRUE(q->CanPrior());
    // Two Priors go from row 2 to row 0. CanPrior is then false, but Bof stays false until a third
    // Prior tries to go past the start.
    q->Prior();
    q->Prior();
    EXPECT_FALSE(q->CanPrior());
    EXPECT_FALSE(q->Bof()) << "Bof is set only by a move that hits the beginning";
    q->Prior();
    EXPECT_TRUE(q->Bof());
    // Last on a three-row set also sets Eof here, and it leaves the cursor on row 2.
    q->Last();
    EXPECT_TRUE(q->Eof());
    EXPECT_EQ(q->CurrentRow(), 2);

    // Counts run from 0 to 2, so this WHERE selects nothing. An empty open must set both Bof and
    // Eof, forbid every move, and read fields as null.
    auto empty = newQuery("QrEmpty", "SELECT * FROM TbMeasure WHERE FdnCount > 100");
    empty->Open();
    EXPECT_TRUE(empty->IsEmpty());
    EXPECT_TRUE(empty->Bof());
    EXPECT_TRUE(empty->Eof());
    EXPECT_FALSE(empty->CanFirst());
    EXPECT_FALSE(empty->CanNext());
    EXPECT_TRUE(empty->FieldByName(S("FdsName"))->IsNull());
}

// The test uses 500 numbered rows plus one row with FdnCount 900, which sorts last. Finding later
// rows makes Locate read past the first batch.
TEST_F(Dataset, LocateComparesValuesInMemoryAndReadsFurtherRows)
{
    fillMeasures(500);
    engine().execute(S("INSERT INTO TbMeasure (FdsName, FdnCount) VALUES (:n, 900)"),
                     {{S("n"), S("O'Brien \" ; DROP TABLE TbMeasure")}});
    auto q = newQuery("QrMeasure", "SELECT * FROM TbMeasure ORDER BY FdnCount");
    int located = 0;
    // The handler counts AfterLocate calls. Six Locate calls below, two of which fail, must give
    // exactly 6.
    q->AfterLocate = [&located](SqlDataset*) { ++located; };
    q->Open();

    // PartialKey with CaseInsensitive matches the key "row 034" as a prefix of "Row 0340". That is
    // the first row in count order whose name starts with it.
    EXPECT_TRUE(q->Locate(S("FdsName"), {S("row 034")},
                          LocateOption::PartialKey | LocateOption::CaseInsensitive));
    EXPECT_EQ(q->FieldByName(S("FdsName"))->AsString(), S("Row 0340"));
    // Without CaseInsensitive, the lower-case key matches no row, and the cursor stays on row 340.
    EXPECT_FALSE(q->Locate(S("FdsName"), {S("row 0341")}, LocateOption::PartialKey))
        << "case counts without loCaseInsensitive";
    EXPECT_EQ(q->CurrentRow(), 340) << "a failed locate leaves the cursor";
    // A text key given for an integer field still matches: row 477 holds FdnCount 477.
    EXPECT_TRUE(q->Locate(S("FdnCount"), {S("477")}));
    EXPECT_EQ(q->CurrentRow(), 477);
    // The stored name contains quotes and a semicolon. A prefix of it finds the row with FdnCount
    // 900, and the row count of 501 at the end shows the value was only compared.
    EXPECT_TRUE(q->Locate(S("FdsName"), {S("O'Brien \" ; DROP")}, LocateOption::PartialKey));
    EXPECT_EQ(q->FieldByName(S("FdnCount"))->AsInteger(), 900);
    // Field names joined by ";" take one value each, and every pair must match. So "Row 0002" with
    // 3 fails, while the same name with 2 succeeds.
    EXPECT_TRUE(q->Locate(S("FdsName;FdnCount"), {S("Row 0002"), 2}));
    EXPECT_FALSE(q->Locate(S("FdsName;FdnCount"), {S("Row 0002"), 3}));
    EXPECT_EQ(located, 6) << "AfterLocate follows every locate, found or not";
    EXPECT_EQ(countRows(S("TbMeasure")), 501);
}

// With Low = 15, rows 15 to 19 qualify. The bound Name value equals no stored name, so it excludes
// none of them, which gives 5 rows.
TEST_F(Dataset, ParametersAreBoundAndAnExplicitNullIsRefused)
{
    fillMeasures(20);
    auto q =
        newQuery("QrMeasure", "SELECT * FROM TbMeasure WHERE FdnCount >= :Low AND FdsName <> :Name "
                              "ORDER BY FdnCount");
    ASSERT_EQ(q->params().Count(), 2);
    q->params().ParamByName(S("Low")).setAsInteger(15);
    q->params().ParamByName(S("Name")).setAsString(S("Row 0016' OR '1'='1"));
    q->Open();
    EXPECT_EQ(q->RecordCount(), 5);
    q->Close();

    // Clear gives the parameter an explicit null. Open must then show the SParamNull box, throw
    // SilentAbort and leave the dataset closed.
    q->params().ParamByName(S("Name")).Clear();
    EXPECT_THROW(q->Open(), tenrod::SilentAbort);
    EXPECT_FALSE(q->Active());
    EXPECT_EQ(shown(), QStringList({SParamNull}));

    // A parameter that never received a value passes and reads as null.
    q->params().ParamByName(S("Name")).Unbind();
    // After Unbind the parameter passes as null. The comparison FdsName <> NULL holds for no row
    // in SQL, so the set opens empty.
    q->Open();
    EXPECT_TRUE(q->IsEmpty());
    q->Close();

    // So does a user parameter, which only an explicit null refuses.
    q->ParamsUsers().CreateParam(FieldType::String, S("PxPatient"));
    q->params().ParamByName(S("Name")).setAsString(S("x"));
    q->Open();
    q->Close();
    q->ParamsUsers().ParamByName(S("PxPatient")).Clear();
    EXPECT_THROW(q->Open(), tenrod::SilentAbort);
}

// ParamText replaces each :Name in the template with its bound value. The :PxPatient token is not
// a parameter of this dataset, so it stays as written.
TEST_F(Dataset, ParamTextAndAutomaticLabels)
{
    SqlDataset q;
    q.setSQL(
        S("SELECT * FROM TbFollowUp WHERE FdxReferencePatient = :Patient AND FdnType = :Type"));
    q.setParamTemplate(S("Seek the visits of :Patient of type :Type (:PxPatient)"));
    q.params().ParamByName(S("Patient")).setAsString(S("P-12"));
    q.params().ParamByName(S("Type")).setAsInteger(1);
    EXPECT_EQ(q.ParamText(), S("Seek the visits of P-12 of type 1 (:PxPatient)"));

    // With AutoLabel, the labels are recomputed only when setAlias is called while the option is
    // on. The declared label survives both the earlier alias and setting the option.
    q.setAlias(S("Visit"));
    EXPECT_EQ(q.LabelEditBtn(), QString()) << "labels stay as declared without qoAutoLabel";
    q.setLabelEditBtn(S("Follow-up form"));
    q.setOptions(SqlDatasetOption::AutoLabel);
    EXPECT_EQ(q.LabelEditBtn(), S("Follow-up form")) << "options alone relabel nothing";
    q.setAlias(S("Patient"));
    EXPECT_EQ(q.LabelEditBtn(), S("Modify Patient..."));
    EXPECT_EQ(q.LabelEditPageForm(), S("Display or modify an existing Patient"));
    EXPECT_EQ(q.LabelEditPageList(), S("Display or modify the list of the Patients"));
    EXPECT_EQ(q.LabelInsertBtn(), S("New Patient..."));
    EXPECT_EQ(q.LabelInsertPageForm(), S("New Patient"));

    // ProperCase puts the first letter, and each letter after a blank, hyphen, dot, semicolon,
    // question mark, exclamation mark, comma or carriage return, in upper case, and the other
    // letters in lower case. An empty string stays empty.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {{"", ""},
                 {"a", "a"},
                 {"FARM WORKER", "Farm Worker"},
                 {"jean-PIERRE d.o;x?y!z,w", "Jean-Pierre D.O;X?Y!Z,W"},
                 {"TWO\rLINES", "Two\rLines"}};
    for (const auto& c : cases)
        EXPECT_EQ(SqlDataset::ProperCase(S(c.in)), S(c.out)) << c.in;
}

TEST_F(Dataset, DetailFollowsItsMaster)
{
    // P-1 gets drugs 11 and 12, P-2 gets drug 21, and P-3 gets none.
    insertPatients({S("P-1"), S("P-2"), S("P-3")});
    const qint64 p1 = patientKey(S("P-1"));
    const qint64 p2 = patientKey(S("P-2"));
    for (int drug : {11, 12})
        engine().execute(S("INSERT INTO TbPatientDrug (FdxReferencePatient, FdxReferenceDrug) "
                           "VALUES (:p, :d)"),
                         {{S("p"), p1}, {S("d"), drug}});
    engine().execute(S("INSERT INTO TbPatientDrug (FdxReferencePatient, FdxReferenceDrug) "
                       "VALUES (:p, 21)"),
                     {{S("p"), p2}});

    // The detail is bound to the master through the datasource. Its :FdxReference parameter
    // follows the master's current key, so each master move rereads the detail.
    auto master = patients();
    Datasource ds;
    ds.setDataSet(master.get());
    auto detail = drugs(&ds);
    master->Open();
    detail->Open();
    // This reads FdxReferenceDrug of every loaded detail row by index, leaving the detail cursor
    // alone.
    auto drugsShown = [&] {
        QList<int> out;
        for (int r = 0; r < detail->RecordCount(); ++r)
            out.append(detail->FieldByName(S("FdxReferenceDrug"))->ValueAt(r).toInt());
        return out;
    };
    EXPECT_EQ(drugsShown(), QList<int>({11, 12}));
    master->Next();
    EXPECT_EQ(drugsShown(), QList<int>({21}));
    master->Next();
    EXPECT_TRUE(detail->IsEmpty());

    // Rows added behind the dataset's back show when the master moves or is refreshed.
    master->First();
    EXPECT_EQ(drugsShown(), QList<int>({11, 12}));
    // The row is inserted by the engine directly, so the open detail cannot see it yet.
    engine().execute(S("INSERT INTO TbPatientDrug (FdxReferencePatient, FdxReferenceDrug) "
                       "VALUES (:p, 13)"),
                     {{S("p"), p1}});
    // First on the row that is already current is no move, so the detail keeps its old rows.
    // Refresh of the master then rereads them and shows drug 13.
    master->First();
    EXPECT_EQ(drugsShown(), QList<int>({11, 12})) << "the master did not move";
    master->Refresh();
    EXPECT_EQ(drugsShown(), QList<int>({11, 12, 13}));

    // A new master has no details yet.
    master->Insert();
    EXPECT_TRUE(detail->IsEmpty());
    master->Cancel();
    EXPECT_EQ(drugsShown(), QList<int>({11, 12, 13}));
}

// A join makes the query read-only. Edit then throws tenrod::Error, while reading values still
// works.
TEST_F(Dataset, QueriesOverJoinsOrNotLiveAreReadOnly)
{
    insertPatients({S("P-1")});
    engine().execute(S("INSERT INTO TbPatientDrug (FdxReferencePatient, FdxReferenceDrug) "
                       "VALUES (:p, 5)"),
                     {{S("p"), patientKey(S("P-1"))}});
    auto join = newQuery("QrJoin", "SELECT TbPatientDrug.* FROM TbPatientDrug INNER JOIN "
                                   "TbPatient ON TbPatient.FdxReference = "
                                   "TbPatientDrug.FdxReferencePatient");
    join->Open();
    EXPECT_FALSE(join->CanModify());
    EXPECT_FALSE(join->CanEdit());
    EXPECT_FALSE(join->CanInsert());
    EXPECT_THROW(join->Edit(), tenrod::Error);
    EXPECT_EQ(join->FieldByName(S("FdxReferenceDrug"))->AsInteger(), 5);

    auto list = newQuery("QrList", "SELECT * FROM TbPatientDrug");
    // With RequestLive false, even a single-table query refuses changes.
    list->setRequestLive(false);
    list->Open();
    EXPECT_FALSE(list->CanModify());

    // The IN subquery names a second table, yet the query stays live and writes to TbPatientDrug.
    auto live = newQuery("QrLive", "SELECT * FROM TbPatientDrug WHERE FdxReferencePatient IN "
                                   "(SELECT FdxReference FROM TbPatient)");
    live->Open();
    EXPECT_TRUE(live->CanModify()) << "a subquery in the condition is not a join";
    EXPECT_EQ(live->UpdateTableName(), S("TbPatientDrug"));
}

TEST_F(Dataset, NotificationsForItemModelsAndDatasources)
{
    fillMeasures(5);
    auto q = newQuery("QrMeasure", "SELECT * FROM TbMeasure ORDER BY FdnCount");
    // Only ConfirmEdit and ConfirmInsert are removed; the other options of kAllOptions stay.
    q->setOptions(q->Options() & ~SqlDatasetOptions(SqlDatasetOption::ConfirmEdit |
                                                    SqlDatasetOption::ConfirmInsert));
    Datasource ds;
    ds.setDataSet(q.get());
    Spy reset;
    listen(reset, q.get(), &QueryDataset::datasetReset);
    Spy state;
    listen(state, &ds, &Datasource::stateChanged);
    QList<Field*> data;
    QObject::connect(&ds, &Datasource::dataChanged, [&data](Field* f) { data.append(f); });
    Spy aboutToInsert;
    listen(aboutToInsert, q.get(), &QueryDataset::rowsAboutToBeInserted);
    Spy removed;
    listen(removed, q.get(), &QueryDataset::rowsRemoved);
    Spy changed;
    listen(changed, q.get(), &QueryDataset::rowsChanged);
    // Open must emit datasetReset exactly once and put the datasource in Browse.
    q->Open();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(ds.State(), DatasetState::Browse);

    state.clear();
    data.clear();
    // Edit through the datasource changes its state once. Writing the field emits dataChanged with
    // that field and rowsChanged for row 0. ValueAt shows the edit buffer until Cancel brings back
    // the stored name.
    ASSERT_TRUE(ds.Edit());
    EXPECT_EQ(state.count(), 1);
    Field* name = q->FieldByName(S("FdsName"));
    name->setAsString(S("changed"));
    ASSERT_FALSE(data.isEmpty());
    EXPECT_EQ(data.last(), name);
    EXPECT_EQ(changed.last().at(0).toInt(), 0);
    EXPECT_EQ(name->ValueAt(0), QVariant(S("changed"))) << "the edit buffer shows in the row";
    q->Cancel();
    EXPECT_EQ(name->ValueAt(0), QVariant(S("Row 0000")));

    // Insert with the cursor on row 3 opens the new row at index 3, and the count grows from 5 to
    // 6. Cancel removes it with a single rowsRemoved and leaves the cursor on row 3.
    q->MoveTo(3);
    q->Insert();
    ASSERT_EQ(aboutToInsert.count(), 1);
    EXPECT_EQ(aboutToInsert.last().at(0).toInt(), 3) << "a new record goes before the current one";
    EXPECT_EQ(q->RecordCount(), 6);
    q->Cancel();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(q->RecordCount(), 5);
    EXPECT_EQ(q->CurrentRow(), 3);

    // Controls disabled: nothing reaches the datasource until they are enabled again.
    data.clear();
    // While controls are disabled, First and Next send nothing to the datasource. EnableControls
    // then sends one dataSetReset and the withheld data notice.
    Spy dsReset;
    listen(dsReset, &ds, &Datasource::dataSetReset);
    q->DisableControls();
    q->First();
    q->Next();
    EXPECT_TRUE(data.isEmpty());
    q->EnableControls();
    EXPECT_EQ(dsReset.count(), 1);
    EXPECT_FALSE(data.isEmpty());
}

TEST_F(Dataset, RowsWrittenDuringPartialReadingAreNotReadTwice)
{
    // With 400 rows, the statement is still reading when row 0 gets FdnCount 1000, which moves it
    // behind every other row. "Row 0001" is then deleted. FetchAll must keep 399 rows, all with
    // distinct names, so the edited row is not read a second time.
    fillMeasures(400);
    // The plain dataset: no refresh after a delete hides what the statement returns.
    QueryDataset q;
    q.setDatabase(&db);
    q.setSQL(S("SELECT * FROM TbMeasure ORDER BY FdnCount"));
    q.setRequestLive(true);
    q.Open();
    ASSERT_TRUE(q.CanFetchMore());
    // The first row moves to the end of the order the statement is still reading.
    q.Edit();
    q.FieldByName(S("FdnCount"))->setAsInteger(1000);
    q.Post();
    q.Next();
    q.Delete();
    q.FetchAll();
    EXPECT_EQ(q.RecordCount(), 399);
    QSet<QString> names;
    for (int r = 0; r < q.RecordCount(); ++r)
        names.insert(q.FieldByName(S("FdsName"))->ValueAt(r).toString());
    EXPECT_EQ(names.size(), 399);
    EXPECT_FALSE(names.contains(S("Row 0001")));
    EXPECT_EQ(countRows(S("TbMeasure")), 399);
}

} // namespace
