// The rules every clinical dataset shares: master-first posts, permissions through
// details, code-list rows, cancel, refusals of the engine, required fields, stamps,
// new-record values and lookups.
#include "data/datamessages.h"
#include "data/datatest.h"

using namespace tenrod;

using namespace tenrod::test;
using tenrod::EngineStatement;

namespace {

// Fixture on top of DataTest that adds a patient master with its drug-line detail; the tests drive
// the datasets, answer the queued dialogs and check both the dialog texts and the engine's rows.
class Rules : public DataTest
{
protected:
    // The datasource is pointed at the master before drugs(&ds) builds the detail on it, and the
    // master is opened before the detail.
    void openPatientAndDrugs()
    {
        master = patients();
        ds.setDataSet(master.get());
        detail = drugs(&ds);
        master->Open();
        detail->Open();
    }

    // Expected message text: the body, a blank line made of two CRLF pairs, then the cancel-post
    // suffix; with an empty body only the tail is left, which the endsWith checks use.
    QString suffixed(const QString& text) const { return text + S("\r\n\r\n") + SCancelPost; }

    // Members are destroyed in reverse order, so the detail goes first, then the datasource, then
    // the master it points at.
    std::unique_ptr<SqlDataset> master;
    Datasource ds;
    std::unique_ptr<SqlDataset> detail;
};

TEST_F(Rules, NewDetailUnderNewMasterPostsTheMasterFirstAndTakesItsKey)
{
    openPatientAndDrugs();
    master->Insert();
    master->FieldByName(S("FdsId"))->setAsString(S("P-9"));
    detail->Insert();
    detail->FieldByName(S("FdxReferenceDrug"))->setAsInteger(7);
    // One answer per confirmation: the detail's question comes first and the master's second, the
    // order shown() is expected to list.
    dialogs.queueAnswer(tenrod::MsgButton::Yes);
    dialogs.queueAnswer(tenrod::MsgButton::Yes);
    detail->Post();

    EXPECT_EQ(shown(), QStringList({tenrod::Format(SConfirmInsert, S("Background drug")),
                                    tenrod::Format(SConfirmInsert, S("Patient"))}));
    EXPECT_EQ(master->State(), DatasetState::Browse);
    EXPECT_EQ(detail->State(), DatasetState::Browse);
    // A positive key means the master row reached the engine; the detail's link field and the
    // master's key field must both hold it.
    const qint64 key = patientKey(S("P-9"));
    ASSERT_GT(key, 0);
    EXPECT_EQ(detail->FieldByName(S("FdxReferencePatient"))->AsInteger(), key);
    EXPECT_EQ(master->FieldByName(S("FdxReference"))->AsInteger(), key);
    // Reads the stored row straight from the engine so the check does not rest on the detail's
    // field alone.
    EngineStatement st = engine().prepare(S("SELECT FdxReferencePatient FROM TbPatientDrug"));
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.value(0).toLongLong(), key);
    EXPECT_EQ(detail->RecordCount(), 1);
}

TEST_F(Rules, PostingTheMasterPostsItsDetailsAskingOnlyOnce)
{
    openPatientAndDrugs();
    master->Insert();
    master->FieldByName(S("FdsId"))->setAsString(S("P-9"));
    detail->Insert();
    detail->FieldByName(S("FdxReferenceDrug"))->setAsInteger(7);
    dialogs.queueAnswer(tenrod::MsgButton::Yes);
    // Only one answer is queued: posting the master writes the pending detail line without its own
    // insert question.
    master->Post();

    EXPECT_EQ(shown(), QStringList({tenrod::Format(SConfirmInsert, S("Patient"))}));
    EXPECT_EQ(master->State(), DatasetState::Browse);
    EXPECT_EQ(detail->State(), DatasetState::Browse);
    EXPECT_EQ(countRows(S("TbPatientDrug")), 1);
    EXPECT_TRUE(detail->Options().testFlag(SqlDatasetOption::ConfirmInsert))
        << "options are restored";

    // A refused master stops the detail: nothing is written.
    master->Insert();
    master->FieldByName(S("FdsId"))->setAsString(S("P-10"));
    detail->Insert();
    detail->FieldByName(S("FdxReferenceDrug"))->setAsInteger(8);
    dialogs.clear();
    dialogs.queueAnswer(tenrod::MsgButton::Yes);    // the drug line
    dialogs.queueAnswer(tenrod::MsgButton::Cancel); // the patient
    // The drug-line question is answered Yes and the patient's Cancel, so the abort leaves both
    // datasets in Insert and both tables at the single rows from the first half.
    EXPECT_THROW(detail->Post(), tenrod::SilentAbort);
    EXPECT_EQ(master->State(), DatasetState::Insert);
    EXPECT_EQ(detail->State(), DatasetState::Insert);
    EXPECT_EQ(countRows(S("TbPatient")), 1);
    EXPECT_EQ(countRows(S("TbPatientDrug")), 1);
}

TEST_F(Rules, PermissionsReachTheMasterThroughItsDetails)
{
    insertPatients({S("P-1")});
    engine().execute(S("INSERT INTO TbPatientDrug (FdxReferencePatient, FdxReferenceDrug) "
                       "VALUES (:p, 5)"),
                     {{S("p"), patientKey(S("P-1"))}});
    openPatientAndDrugs();
    // The master alone allows only delete; the checks below expect insert and edit to come from
    // the detail's options.
    master->setOptions(SqlDatasetOption::AllowDelete);
    EXPECT_TRUE(master->CanInsert()) << "the detail allows inserting";
    EXPECT_TRUE(master->CanEdit()) << "the detail allows editing";
    EXPECT_TRUE(detail->CanAddDetail());
    // Nothing is pending yet, so there is nothing to post.
    EXPECT_FALSE(master->CanPost());

    detail->Edit();
    EXPECT_TRUE(master->CanPost()) << "a detail has pending changes";
    EXPECT_TRUE(master->CanCancel());
    detail->Cancel();

    // With the detail limited to delete as well, neither dataset grants insert or edit.
    detail->setOptions(SqlDatasetOption::AllowDelete);
    EXPECT_FALSE(master->CanInsert());
    EXPECT_FALSE(master->CanEdit());

    detail->setOptions(kAllOptions);
    master->Insert();
    EXPECT_FALSE(detail->CanAddDetail()) << "the master is new";
    master->Cancel();
    EXPECT_TRUE(detail->CanAddDetail());

    // Rows are removed behind the datasets' backs; Refresh reads the now empty master.
    engine().execute(S("DELETE FROM TbPatientDrug"));
    engine().execute(S("DELETE FROM TbPatient"));
    master->Refresh();
    EXPECT_FALSE(detail->CanAddDetail()) << "the master is empty";
}

TEST_F(Rules, CodeListRowsAreCompletedBeforeTheyAreSaved)
{
    struct Case
    {
        QVariant shortLabel;
        QVariant label;
        const char* storedShort;
        const char* storedLabel;
    };
    // Traced: "farm worker " with a null label stores FARM WORKER and Farm Worker; an empty label
    // is treated like a null one; " teacher" keeps its own label, trimmed but not recased.
    const QList<Case> cases{
        {S("farm worker "), QVariant(), "FARM WORKER", "Farm Worker"},
        {S("nurse"), S(""), "NURSE", "Nurse"},
        {S(" teacher"), S("  Teaches children  "), "TEACHER", "Teaches children"},
    };
    // The list is for group KPRO, and each Insert is expected to fill that group in.
    auto q = codeList("KPRO");
    q->Open();
    int value = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedShort);
        q->Insert();
        EXPECT_EQ(q->FieldByName(S("FdsGroup"))->AsString(), S("KPRO"));
        // Values run 1, 2, 3, so the query below finds the row just posted by FdnValue alone.
        q->FieldByName(S("FdnValue"))->setAsInteger(++value);
        q->FieldByName(S("FdsLookupShort"))->setValue(c.shortLabel);
        q->FieldByName(S("FdsLookup"))->setValue(c.label);
        dialogs.queueAnswer(tenrod::MsgButton::Yes);
        q->Post();
        EngineStatement st =
            engine().prepare(S("SELECT FdsGroup, FdsLookupShort, FdsLookup, "
                               "FdbEditable FROM TbReference WHERE FdnValue = :v"));
        st.bind(S("v"), value);
        ASSERT_TRUE(st.next());
        EXPECT_EQ(st.value(0).toString(), S("KPRO"));
        EXPECT_EQ(st.value(1).toString(), S(c.storedShort));
        EXPECT_EQ(st.value(2).toString(), S(c.storedLabel));
        EXPECT_EQ(st.value(3), QVariant(true)) << "the engine's default shows in the new row";
    }
}

TEST_F(Rules, CancelSettlesDetailsFirstAndAbortsWithoutPendingChanges)
{
    insertPatients({S("P-1")});
    engine().execute(S("INSERT INTO TbPatientDrug (FdxReferencePatient, FdxReferenceDrug) "
                       "VALUES (:p, 5)"),
                     {{S("p"), patientKey(S("P-1"))}});
    openPatientAndDrugs();

    // With no pending changes Cancel aborts silently and shows no box.
    EXPECT_THROW(master->Cancel(), tenrod::SilentAbort);
    EXPECT_TRUE(dialogs.messages.isEmpty());

    detail->Edit();
    detail->FieldByName(S("FdxReferenceDrug"))->setAsInteger(99);
    // Only the detail was edited: it is cancelled, its drug key back to 5, yet the master still
    // aborts.
    EXPECT_THROW(master->Cancel(), tenrod::SilentAbort) << "the master itself had nothing";
    EXPECT_EQ(detail->State(), DatasetState::Browse);
    EXPECT_EQ(detail->FieldByName(S("FdxReferenceDrug"))->AsInteger(), 5);

    master->Edit();
    master->FieldByName(S("FdsComment"))->setAsString(S("note"));
    detail->Insert();
    // The count includes the unposted new line; cancelling the master drops it, back to 1.
    EXPECT_EQ(detail->RecordCount(), 2);
    master->Cancel();
    EXPECT_EQ(master->State(), DatasetState::Browse);
    EXPECT_EQ(detail->State(), DatasetState::Browse);
    EXPECT_EQ(detail->RecordCount(), 1);
    EXPECT_TRUE(master->FieldByName(S("FdsComment"))->IsNull());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(Rules, DeletingARecordWithDependentRowsIsRefusedOnceAndKeepsIt)
{
    insertPatients({S("P-1"), S("P-2")});
    engine().execute(S("INSERT INTO TbPatientDrug (FdxReferencePatient, FdxReferenceDrug) "
                       "VALUES (:p, 5)"),
                     {{S("p"), patientKey(S("P-1"))}});
    openPatientAndDrugs();

    dialogs.queueAnswer(tenrod::MsgButton::Yes);
    EXPECT_THROW(master->Delete(), tenrod::SilentAbort);
    // First the YesNo confirmation, then the integrity error, because P-1 has a drug line.
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[0].text, SConfirmDelete);
    EXPECT_EQ(dialogs.messages[0].buttons, tenrod::YesNo);
    EXPECT_EQ(dialogs.messages[1].kind, tenrod::MsgKind::Error);
    EXPECT_EQ(dialogs.messages[1].text, suffixed(SDeleteErrorIntegrity));
    EXPECT_EQ(countRows(S("TbPatient")), 2);
    EXPECT_EQ(master->RecordCount(), 2);
    // The refused record stays current and the dataset keeps both rows.
    EXPECT_EQ(master->FieldByName(S("FdsId"))->AsString(), S("P-1"));

    // "No" keeps the record without a further box.
    dialogs.clear();
    master->Last();
    dialogs.queueAnswer(tenrod::MsgButton::No);
    EXPECT_THROW(master->Delete(), tenrod::SilentAbort);
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(countRows(S("TbPatient")), 2);

    dialogs.queueAnswer(tenrod::MsgButton::Yes);
    // This delete succeeds, so the current row after Last is one without drug lines; afterwards
    // the cursor is on row 0.
    master->Delete();
    EXPECT_EQ(countRows(S("TbPatient")), 1);
    EXPECT_EQ(master->RecordCount(), 1);
    EXPECT_EQ(master->CurrentRow(), 0) << "the dataset is read again after a delete";
}

TEST_F(Rules, RequiredFieldsRefuseNullAndEmptyText)
{
    auto q = patients();
    // Without the insert question the required-field warning is the only box, as the size check
    // expects.
    q->setOptions(q->Options() & ~SqlDatasetOptions(SqlDatasetOption::ConfirmInsert));
    q->Open();
    // An empty string and a null id are refused the same way, naming the field by its display
    // label, with Cancel as the only button.
    for (const QVariant& id : {QVariant(S("")), QVariant()}) {
        q->Insert();
        q->FieldByName(S("FdsId"))->setValue(id);
        dialogs.clear();
        EXPECT_THROW(q->Post(), tenrod::SilentAbort);
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].kind, tenrod::MsgKind::Warning);
        EXPECT_EQ(dialogs.messages[0].buttons, tenrod::MsgButton::Cancel);
        EXPECT_EQ(dialogs.messages[0].text, suffixed(S("Fields \"Cohort ID N°\" is required.")));
        EXPECT_EQ(q->State(), DatasetState::Insert);
        q->Cancel();
    }
    EXPECT_EQ(countRows(S("TbPatient")), 0);
}

TEST_F(Rules, EveryPostStampsTheModificationDate)
{
    QDateTime now(QDate(2024, 5, 1), QTime(9, 30));
    // The clock lambda holds now by reference, so each later change to now moves the time the
    // dataset reads.
    SqlDataset::setClock([&now] { return now; });
    auto q = patients();
    bool flagged = false;
    // The handler records AfterPosting while it runs; once Post returns the flag is expected to be
    // off again.
    q->AfterPost = [&flagged](QueryDataset* d) {
        flagged = static_cast<SqlDataset*>(d)->AfterPosting();
    };
    q->Open();
    q->Insert();
    q->FieldByName(S("FdsId"))->setAsString(S("P-1"));
    dialogs.queueAnswer(tenrod::MsgButton::Yes);
    q->Post();
    EXPECT_TRUE(flagged) << "AfterPosting is set while the handlers run";
    EXPECT_FALSE(q->AfterPosting());
    Field* created = q->FieldByName(S("FddCreated"));
    Field* modified = q->FieldByName(S("FddModified"));
    EXPECT_EQ(created->AsDateTime(), now);
    EXPECT_EQ(modified->AsDateTime(), now);
    // Keeps the creation time to compare against the later stamps.
    const QDateTime first = now;

    for (int i = 1; i <= 2; ++i) {
        // Each pass adds an hour: the edits post at 10:30 and 11:30, while FddCreated keeps 9:30.
        now = now.addSecs(3600);
        q->Edit();
        dialogs.queueAnswer(tenrod::MsgButton::Yes);
        q->Post();
        EXPECT_EQ(modified->AsDateTime(), now) << "a post without changes stamps too";
        EXPECT_EQ(created->AsDateTime(), first);
    }
    EngineStatement st = engine().prepare(S("SELECT FddModified FROM TbPatient"));
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.value(0).toDateTime(), now);

    q->Edit();
    EXPECT_TRUE(modified->ReadOnly());
    // The stamp is read-only while editing: setting it throws tenrod::Error rather than a silent
    // abort, and 11:30 stays in place.
    EXPECT_THROW(modified->setAsDateTime(first), tenrod::Error);
    EXPECT_EQ(modified->AsDateTime(), now);
}

TEST_F(Rules, NewRecordsShowDefaultsAndAnUntouchedOneIsDropped)
{
    const QDateTime now(QDate(2024, 5, 1), QTime(9, 30));
    // Captured by value, as this test never moves the clock.
    SqlDataset::setClock([now] { return now; });
    insertPatients({S("P-1")});
    auto q = patients();
    // Counts OnNewRecord calls; the one Insert is expected to make exactly one.
    int newRecords = 0;
    q->OnNewRecord = [&newRecords](QueryDataset* d) {
        ++newRecords;
        d->FieldByName(S("FdsComment"))->setAsString(S("from the handler"));
    };
    q->Open();
    q->Insert();
    EXPECT_EQ(newRecords, 1);
    EXPECT_EQ(q->FieldByName(S("FdnGender"))->Value(), QVariant(99)) << "the engine's default";
    EXPECT_EQ(q->FieldByName(S("FddEntry"))->AsDateTime(), now) << "a Now() default";
    EXPECT_EQ(q->FieldByName(S("FddCreated"))->AsDateTime(), now);
    EXPECT_EQ(q->FieldByName(S("FdsComment"))->AsString(), S("from the handler"));
    // Values from the engine's defaults, the clock and the new-record handler do not count as a
    // change, so the record is untouched.
    EXPECT_FALSE(q->Modified());
    q->Next(); // an untouched new record is dropped, without a question
    EXPECT_EQ(q->State(), DatasetState::Browse);
    // Only the row from insertPatients is left.
    EXPECT_EQ(q->RecordCount(), 1);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(Rules, EngineRefusalsOnPostBecomeMessages)
{
    insertPatients({S("P-1")});
    struct Case
    {
        const char* id;
        int gender;
        QString message;
    };
    // Three refusals: a duplicate id, a sex outside the allowed codes, and an id longer than the
    // column.
    const QList<Case> cases{
        {"P-1", 1, tenrod::data::duplicateText()},
        {"P-2", 5, S("The sex is 0, 1 or 99.")},
        // Any other failure is told too, in the engine's words.
        {"P-3-with-a-number-longer-than-the-column", 1, QString()},
    };
    auto q = patients();
    // Without the insert question each post shows just the error box that the size check counts.
    q->setOptions(q->Options() & ~SqlDatasetOptions(SqlDatasetOption::ConfirmInsert));
    // Widening the field to 60 lets the 40-character id through the dataset, so the refusal
    // checked below is the engine's.
    q->FieldByName(S("FdsId"))->setSize(60);
    q->Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        q->Insert();
        q->FieldByName(S("FdsId"))->setAsString(S(c.id));
        q->FieldByName(S("FdnGender"))->setAsInteger(c.gender);
        dialogs.clear();
        EXPECT_THROW(q->Post(), tenrod::SilentAbort);
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].kind, tenrod::MsgKind::Error);
        // The engine's own text is not fixed, so only the column name and the suffix are checked.
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs.messages[0].text.contains(S("FdsId")));
            EXPECT_TRUE(dialogs.messages[0].text.endsWith(suffixed(QString())));
        } else {
            EXPECT_EQ(dialogs.messages[0].text, suffixed(c.message));
        }
        EXPECT_EQ(q->State(), DatasetState::Insert);
        q->Cancel();
    }

    // A drug line whose patient does not exist.
    auto lines = drugs(nullptr);
    lines->setOptions(lines->Options() & ~SqlDatasetOptions(SqlDatasetOption::ConfirmInsert));
    lines->Open();
    lines->Insert();
    lines->FieldByName(S("FdxReferencePatient"))->setAsInteger(999);
    dialogs.clear();
    EXPECT_THROW(lines->Post(), tenrod::SilentAbort);
    // The foreign-key message is formatted with an empty argument, and nothing reaches
    // TbPatientDrug.
    EXPECT_EQ(shown(), QStringList({suffixed(tenrod::Format(SPostErrorForeignKey, QString()))}));
    EXPECT_EQ(countRows(S("TbPatientDrug")), 0);
    lines->Cancel();

    // A required column the declaration left optional: the engine refuses, in the
    // interface language like every message.
    tenrod::loadMessageCatalogue(tenrod::Language::French);
    // Dropping the field's required flag lets the null patient link past the dataset's own check,
    // so the engine is the one to refuse it.
    lines->FieldByName(S("FdxReferencePatient"))->setRequired(false);
    lines->Insert();
    dialogs.clear();
    EXPECT_THROW(lines->Post(), tenrod::SilentAbort);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(
        S("Vous ne pouvez pas ajouter ou modifier un enregistrement car un lien avec un "
          "enregistrement de la table  est requis.")))
        << qPrintable(dialogs.messages[0].text);
    EXPECT_TRUE(dialogs.messages[0].text.endsWith(SCancelPost)) << "the suffix is translated";
    // Switches back to the English catalogue.
    useEnglish();
}

TEST_F(Rules, OptionsAndRowFlagsRefuseEditInsertAndDelete)
{
    // The row's editable and deletable flags are both False.
    engine().execute(S("INSERT INTO TbReference (FdsGroup, FdnValue, FdsLookupShort, FdsLookup, "
                       "FdbEditable, FdbDeletable) VALUES ('KPRO', 1, 'F', 'Farmer', False, "
                       "False)"));
    auto q = codeList("KPRO");
    q->Open();
    EXPECT_FALSE(q->CanEdit());
    EXPECT_FALSE(q->CanDelete());
    EXPECT_THROW(q->Edit(), tenrod::SilentAbort);
    EXPECT_THROW(q->Delete(), tenrod::SilentAbort);
    // Options now allow only edit, so insert is refused by the options rather than by the row's
    // flags.
    q->setOptions(SqlDatasetOption::AllowEdit);
    EXPECT_THROW(q->Insert(), tenrod::SilentAbort);
    // One warning per refusal, in call order: edit, delete, insert.
    EXPECT_EQ(shown(), QStringList({SEditingThisRecordIsNotAllowed, SDeletingThisRecordIsNotAllowed,
                                    SInsertingThisRecordIsNotAllowed}));
    for (const auto& m : dialogs.messages)
        EXPECT_EQ(m.kind, tenrod::MsgKind::Warning);
    EXPECT_EQ(q->State(), DatasetState::Browse);
    EXPECT_EQ(countRows(S("TbReference")), 1);
}

TEST_F(Rules, LookupFieldsFollowTheirCodeList)
{
    engine().execute(S("INSERT INTO TbReference (FdsGroup, FdnValue, FdsLookupShort, FdsLookup) "
                       "VALUES ('KDRG', 1, 'AZT', 'Zidovudine')"));
    engine().execute(S("INSERT INTO TbReference (FdsGroup, FdnValue, FdsLookupShort, FdsLookup) "
                       "VALUES ('KDRG', 2, '3TC', 'Lamivudine')"));
    insertPatients({S("P-1")});
    // The list holds only the KDRG codes.
    auto list = newQuery("QrDrug", "SELECT * FROM TbReference WHERE FdsGroup = 'KDRG'");
    list->Open();
    // The keys of the two codes are read from the list by their FdnValue, so the test needs no
    // fixed keys.
    const qint64 azt = list->Lookup(S("FdnValue"), {1}, S("FdxReference")).toLongLong();
    const qint64 lamivudine = list->Lookup(S("FdnValue"), {2}, S("FdxReference")).toLongLong();
    engine().execute(S("INSERT INTO TbPatientDrug (FdxReferencePatient, FdxReferenceDrug) "
                       "VALUES (:p, :d)"),
                     {{S("p"), patientKey(S("P-1"))}, {S("d"), azt}});
    // Key 777 matches no code, so this line's lookup is null.
    engine().execute(S("INSERT INTO TbPatientDrug (FdxReferencePatient, FdxReferenceDrug) "
                       "VALUES (:p, 777)"),
                     {{S("p"), patientKey(S("P-1"))}});

    auto lines = drugs(nullptr);
    lines->setSQL(S("SELECT * FROM TbPatientDrug ORDER BY FdxReference"));
    // Builds a lookup field: the line's FdxReferenceDrug is matched to the list's FdxReference and
    // the named result column is shown; cache decides whether values are kept until
    // RefreshLookupLists.
    auto lookup = [&](const char* name, const char* result, bool cache) {
        auto* f = lines->CreateField<DomainStringField>(S(name), FieldKind::Lookup);
        f->setKeyFields(S("FdxReferenceDrug"));
        f->setLookupDataset(list.get());
        f->setLookupKeyFields(S("FdxReference"));
        f->setLookupResultField(S(result));
        f->setLookupCache(cache);
        return f;
    };
    Field* label = lookup("FdsReferenceDrug", "FdsLookup", false);
    Field* cached = lookup("FdsReferenceDrugCached", "FdsLookup", true);
    // With ConfirmEdit off, the Post below needs no queued answer.
    lines->setOptions(lines->Options() & ~SqlDatasetOptions(SqlDatasetOption::ConfirmEdit));
    lines->Open();
    EXPECT_EQ(label->AsString(), S("Zidovudine"));
    EXPECT_EQ(cached->AsString(), S("Zidovudine"));
    EXPECT_TRUE(label->ValueAt(1).isNull()) << "a key with no code shows nothing";

    // The code list is rewritten in another language and read again.
    Spy changed;
    listen(changed, lines.get(), &QueryDataset::rowsChanged);
    engine().execute(S("UPDATE TbReference SET FdsLookup = 'Zidovudine (FR)' WHERE FdnValue = 1"));
    // Refreshing the list alone updates the uncached field and is expected to raise rowsChanged on
    // the lines.
    list->Refresh();
    EXPECT_EQ(label->AsString(), S("Zidovudine (FR)")) << "no reopening needed";
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(cached->AsString(), S("Zidovudine")) << "a cached list waits for its refresh";
    lines->RefreshLookupLists();
    EXPECT_EQ(cached->AsString(), S("Zidovudine (FR)"));

    // Choosing a text sets the key.
    lines->Edit();
    // Setting the text finds Lamivudine in the result column and writes its key into
    // FdxReferenceDrug.
    label->setAsString(S("Lamivudine"));
    EXPECT_EQ(lines->FieldByName(S("FdxReferenceDrug"))->AsInteger(), lamivudine);
    lines->Post();
    EXPECT_EQ(label->AsString(), S("Lamivudine"));

    // The key field is looked for again when the fields change: without it the lookup
    // shows nothing, and a new field of its name is the key again.
    lines->Close();
    // With the key field removed, the lookup has no key to match and shows null; a new field of
    // the same name becomes the key again.
    lines->RemoveField(lines->FieldByName(S("FdxReferenceDrug")));
    lines->Open();
    EXPECT_TRUE(label->ValueAt(0).isNull());
    lines->Close();
    lines->CreateField<DomainIntegerField>(S("FdxReferenceDrug"));
    lines->Open();
    EXPECT_EQ(label->ValueAt(0).toString(), S("Lamivudine"));
}

} // namespace
