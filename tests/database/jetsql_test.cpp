// Jet-dialect statements and the results Jet gives them, on a small clinical fixture.
#include "database/engine.h"
#include "database/server/serverdatabase.h"
#include "support/pgcluster.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace tenrod;

namespace {

// One statement and its expected result. When check is empty, the statement itself is read and
// rendered. Otherwise the statement is executed and check is read instead. name also keys the
// server's ServerDifference entries and labels the traces.
struct JetCase
{
    const char* name;
    QString sql;         // the Jet statement under test
    // On the file, each pair is bound with EngineStatement::bind. On the server, the whole list is
    // passed to execute.
    EngineParams params; // bound by name
    QString check;       // for action statements: a query whose result is compared
    QString expected;    // rows joined by ";", columns by ","
};

// Turns a value into the text the expected strings use. Invalid or null gives NULL, and a Bool
// gives True or False. A date at midnight shows only its day (2020-03-05); any other date shows
// day and time (2020-01-10 09:30:00). Values of other types use toString, so Yes/No results that
// come back as numbers print as 1 and 0, as the cases expect.
QString render(const QVariant& v)
{
    // Invalid and null both print NULL, so an unset value and a stored Null look the same in the
    // expected text.
    if (!v.isValid() || v.isNull())
        return QStringLiteral("NULL");
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool() ? "True" : "False";
    case QMetaType::QDateTime: {
        const QDateTime d = v.toDateTime();
        return d.time() == QTime(0, 0) ? d.toString("yyyy-MM-dd")
                                       : d.toString("yyyy-MM-dd hh:mm:ss");
    }
    case QMetaType::Double:
        // 'g' with 12 significant digits drops trailing zeros. StDevP over 3, 4 and 5 prints
        // 0.816496580928, and 1024.0 prints 1024.
        return QString::number(v.toDouble(), 'g', 12);
    default:
        return v.toString();
    }
}

// Renders server results in the same form: rows joined by ';', columns by ','. A result with no
// rows gives an empty string.
QString rows(const PgResult& r)
{
    QStringList out;
    for (const QVariantList& row : r.rows) {
        QStringList cols;
        for (const QVariant& v : row)
            cols.append(render(v));
        out.append(cols.join(','));
    }
    return out.join(';');
}

// Steps st to its end, so the statement is used up afterwards. The column count is read from the
// statement for each row.
QString rows(EngineStatement& st)
{
    QStringList out;
    while (st.next()) {
        QStringList cols;
        for (int i = 0; i < st.columnCount(); ++i)
            cols.append(render(st.value(i)));
        out.append(cols.join(','));
    }
    return out.join(';');
}

// One file database is shared by the whole suite through the static s_db. Each write made here is
// either rolled back or expected to be refused, so every test starts from the rows inserts() put
// in.
class JetSql : public ::testing::Test
{
protected:
    // Runs once before the suite's first test. The unique_ptr from createDatabase is released to
    // the static, and TearDownTestSuite deletes it.
    static void SetUpTestSuite()
    {
        const QString path = test::freshFolder("jet") + "/fixture.tenrod";
        s_db = dbEngine().createDatabase(path, connectText("pw")).release();
        build(*s_db);
    }
    static void TearDownTestSuite()
    {
        delete s_db;
        s_db = nullptr;
    }

    // The table specs are shared by the file fixture and the server schema, so both backends start
    // from the same definitions. FdnAge admits Null or 1 to 99, and as a Byte it cannot hold 300.
    // IdxUniqueValue makes each (FdsGroup, FdnValue) pair unique, and IdxUnique makes FdsId
    // unique.
    static QList<EngineTableSpec> tables()
    {
        const EngineFieldSpec key{
            .name = "FdxReference", .type = ColumnType::Long, .attributes = dao::dbAutoIncrField};
        // The same primary index spec is reused for every table, each time on its FdxReference
        // key.
        const EngineIndexSpec primary{
            .name = "IdxPrimary", .fields = {"FdxReference"}, .primary = true, .unique = true};
        return {
            {.name = "TbReference",
             .fields = {key,
                        {.name = "FddCreated", .type = ColumnType::Date, .defaultValue = "Now()"},
                        {.name = "FddModified", .type = ColumnType::Date, .defaultValue = "Now()"},
                        {.name = "FdsGroup", .type = ColumnType::Text, .size = 15},
                        {.name = "FdnValue", .type = ColumnType::Integer},
                        {.name = "FdsCode", .type = ColumnType::Text, .size = 25},
                        {.name = "FdsLookupShort", .type = ColumnType::Text, .size = 25},
                        {.name = "FdsLookup", .type = ColumnType::Text, .size = 255},
                        {.name = "FdbEditable", .type = ColumnType::Boolean},
                        {.name = "FdbDeletable", .type = ColumnType::Boolean}},
             .indexes = {
                 primary,
                 {.name = "IdxUniqueValue", .fields = {"FdsGroup", "FdnValue"}, .unique = true}}},
            {.name = "TbPatient",
             .fields = {key,
                        {.name = "FdsId", .type = ColumnType::Text, .size = 25},
                        {.name = "FddBirth", .type = ColumnType::Date},
                        {.name = "FdbBirth", .type = ColumnType::Boolean},
                        {.name = "FddAgeDate", .type = ColumnType::Date},
                        {.name = "FdnAge",
                         .type = ColumnType::Byte,
                         .validationRule = "NULL OR BETWEEN 1 AND 99"},
                        {.name = "FdnAgeUnit", .type = ColumnType::Byte}},
             .indexes = {primary, {.name = "IdxUnique", .fields = {"FdsId"}, .unique = true}}},
            {.name = "TbFollowUp",
                           .fields = {key,
                                      {.name = "FdxReferencePatient", .type = ColumnType::Long},
                                      {.name = "FddVisit", .type = ColumnType::Date},
                                      {.name = "FddModified", .type = ColumnType::Date}},
                           .indexes = {primary}},
            {.name = "TbFollowUpDrug",
             .fields = {key,
                        {.name = "FdxReferenceFollowUp", .type = ColumnType::Long},
                        {.name = "FdxReferenceDrug", .type = ColumnType::Long},
                        {.name = "FdnPrescription", .type = ColumnType::Byte},
                        {.name = "FdsIntolerance", .type = ColumnType::Text, .size = 50},
                        {.name = "FdsComment", .type = ColumnType::Text, .size = 50}},
             .indexes = {primary}}};
    }

    // Builds in this order: tables, then relations, then rows, then stored queries. The rows
    // therefore go in with the relations already in place, and each follow-up and drug row names a
    // parent that exists.
    static void build(EngineDatabase& db)
    {
        for (const EngineTableSpec& t : tables())
            db.createTableDef(t);
        for (const EngineRelationSpec& r : relations())
            db.createRelation(r);

        for (const char* sql : inserts())
            db.execute(sql);
        for (const auto& [name, sql] : queries())
            db.createQueryDef(name, sql);
    }

    // Only the follow-up-to-drug relation cascades. Deleting follow-up 2 takes its three drug
    // rows, leaving one of four. Deleting patient 1, who has visits, is refused.
    static QList<EngineRelationSpec> relations()
    {
        return {{.name = "TbPatientTbFollowUp",
                 .table = "TbPatient",
                 .foreignTable = "TbFollowUp",
                 .fields = {{"FdxReference", "FdxReferencePatient"}}},
                {.name = "TbFollowUpTbFollowUpDrug",
                 .table = "TbFollowUp",
                 .foreignTable = "TbFollowUpDrug",
                 .attributes = dao::dbRelationDeleteCascade,
                 .fields = {{"FdxReference", "FdxReferenceFollowUp"}}}};
    }

    // The auto-increment numbers follow this order: references 1 to 7, patients 1 to 4 (O'Brien is
    // 4), follow-ups 1 to 4 and drug rows 1 to 4. FddAgeDate lies 912.5 and 1277.5 days after
    // birth; divided by 365 these are 2.5 and 3.5, which the age update rounds half to even to 2
    // and 4. P-003 has FdbBirth False and O'Brien has no birth date, so both keep a Null age.
    static QList<const char*> inserts()
    {
        return {
            // drugs 1..4, diagnoses 5..7
            "INSERT INTO TbReference (FdsGroup, FdnValue, FdsCode, FdsLookupShort, FdsLookup, "
            "FdbEditable) "
            "VALUES (\"KDRG\", 1, \"3TC:N1:Lamivudine\", \"3TC\", \"Lamivudine\", False)",
            "INSERT INTO TbReference (FdsGroup, FdnValue, FdsCode, FdsLookupShort, FdsLookup, "
            "FdbEditable) "
            "VALUES (\"KDRG\", 2, NULL, \"ZDV\", \"Zidovudine\", True)",
            "INSERT INTO TbReference (FdsGroup, FdnValue, FdsCode, FdsLookupShort, FdsLookup, "
            "FdbEditable) "
            "VALUES (\"KDRG\", 17, NULL, \"NVP\", \"nevirapine\", True)",
            "INSERT INTO TbReference (FdsGroup, FdnValue, FdsCode, FdsLookupShort, FdsLookup, "
            "FdbEditable) "
            "VALUES (\"KDRG\", 20, NULL, \"EFV\", \"Éfavirenz\", False)",
            "INSERT INTO TbReference (FdsGroup, FdnValue, FdsLookupShort, FdsLookup) "
            "VALUES (\"KDIA\", 3, \"WS1A01\", \"Weight loss\")",
            "INSERT INTO TbReference (FdsGroup, FdnValue, FdsLookupShort, FdsLookup) "
            "VALUES (\"KDIA\", 4, \"WS1B02\", \"zoster\")",
            "INSERT INTO TbReference (FdsGroup, FdnValue, FdsLookupShort, FdsLookup) "
            "VALUES (\"KDIA\", 5, \"WS2C03\", \"Anaemia\")",
            // patients: birth dates and an estimation date 2.5, 3.5 and 0.5 years on
            "INSERT INTO TbPatient (FdsId, FddBirth, FdbBirth, FddAgeDate) VALUES (\"P-001\", "
            "#2000-01-01#, True, #2000-01-01# + 912.5)",
            "INSERT INTO TbPatient (FdsId, FddBirth, FdbBirth, FddAgeDate) VALUES (\"P-002\", "
            "#2000-01-01#, True, #2000-01-01# + 1277.5)",
            "INSERT INTO TbPatient (FdsId, FddBirth, FdbBirth, FddAgeDate) VALUES (\"P-003\", "
            "#2010-06-15#, False, #2010-06-15# + 45)",
            "INSERT INTO TbPatient (FdsId) VALUES (\"O'Brien\")",
            // visits of patient 1 and their drugs
            "INSERT INTO TbFollowUp (FdxReferencePatient, FddVisit, FddModified) VALUES (1, "
            "#2020-01-10 09:30:00#, #2020-01-10#)",
            "INSERT INTO TbFollowUp (FdxReferencePatient, FddVisit, FddModified) VALUES (1, "
            "#2020-01-31 15:00:00#, #2020-02-01#)",
            "INSERT INTO TbFollowUp (FdxReferencePatient, FddVisit, FddModified) VALUES (1, "
            "#2020-03-05#, #2020-03-05#)",
            "INSERT INTO TbFollowUp (FdxReferencePatient, FddVisit) VALUES (2, #2020-02-20#)",
            "INSERT INTO TbFollowUpDrug (FdxReferenceFollowUp, FdxReferenceDrug, FdnPrescription, "
            "FdsComment) VALUES (2, 1, 0, \"first\")",
            "INSERT INTO TbFollowUpDrug (FdxReferenceFollowUp, FdxReferenceDrug, FdnPrescription) "
            "VALUES (2, 2, 2)",
            "INSERT INTO TbFollowUpDrug (FdxReferenceFollowUp, FdxReferenceDrug, FdnPrescription) "
            "VALUES (2, 3, 4)",
            "INSERT INTO TbFollowUpDrug (FdxReferenceFollowUp, FdxReferenceDrug, FdnPrescription) "
            "VALUES (1, 4, 1)",
        };
    }

    // Stored queries, as name and statement text. TbDrug reuses its own aliases within one select
    // list. For ZDV, whose FdsCode is Null, Code is "ZDV" & ":F1:" & "ZDV" = ZDV:F1:ZDV. From
    // that, Sep1 is 4 and Sep2 is 7, Type is MID(Code,5,1) = F, Regimen is ZDV, and Count is
    // CINT("1") = 1. "Clone Last Drug" is an action query that begins with PARAMETERS.
    static QList<std::pair<QString, QString>> queries()
    {
        return {
            {"TbDrug",
            "SELECT FdxReference, FdsGroup, FdnValue, FdsCode, FdsLookupShort, FdsLookup, "
            "IIF(ISNULL(FdsCode), MID(FdsLookupShort,1,6) & \":F1:\" & FdsLookupShort, FdsCode) AS "
            "Code, "
            "INSTR(1,Code,':') AS Sep1, INSTR(Sep1+1,Code,':') AS Sep2, "
            "IIF(Sep1>0,MID(Code,Sep1+1,1),'') AS Type, IIF(Sep1>0,MID(Code, 1, Sep1-1),'') AS "
            "RegimenShort, "
            "IIF(Sep1>0,MID(Code, Sep2+1, 50),'') AS Regimen, "
            "IIF(Sep1>0,CINT(MID(Code,Sep1+2,1)),0) AS Count "
            "FROM TbReference WHERE FdsGroup=\"KDRG\" ORDER BY FdnValue"},
            {"QrLastVisit", "SELECT FdxReferencePatient, Max(FddVisit) AS LastVisit "
                            "FROM TbFollowUp GROUP BY FdxReferencePatient"},
            {"Clone Last Drug",
            "PARAMETERS FdxFollowUp Long, FdxPatient Long, FdxVisit DateTime; INSERT INTO "
            "TbFollowUpDrug ( "
            "FdxReferenceFollowUp, FdxReferenceDrug, FdnPrescription, FdsIntolerance, FdsComment ) "
            "SELECT "
            "[FdxFollowUp], TbFollowUpDrug.FdxReferenceDrug, SWITCH( "
            "TbFollowUpDrug.FdnPrescription=0,1, "
            "TbFollowUpDrug.FdnPrescription=1,1, TbFollowUpDrug.FdnPrescription=2,2, "
            "TbFollowUpDrug.FdnPrescription=3,1), TbFollowUpDrug.FdsIntolerance, "
            "TbFollowUpDrug.FdsComment "
            "FROM (SELECT TOP 1 FdxReference FROM TbFollowUp WHERE "
            "(TbFollowUp.FddVisit<[FdxVisit]) AND "
            "(TbFollowUp.FdxReferencePatient=[FdxPatient]) ORDER BY TbFollowUp.FddVisit DESC) AS "
            "Source LEFT "
            "JOIN TbFollowUpDrug ON Source.FdxReference = TbFollowUpDrug.FdxReferenceFollowUp "
            "WHERE "
            "(TbFollowUpDrug.FdnPrescription<=3) AND (TbFollowUpDrug.FdxReferenceDrug<>NULL) AND "
            "(TbFollowUpDrug.FdxReferenceDrug NOT IN (SELECT FdxReferenceDrug FROM TbFollowUpDrug "
            "WHERE "
            "FdxReferenceFollowUp=[FdxFollowUp]))"}};
    }

    // The SQLite text of a statement, or why there is none.
    static QString translation(const QString& sql)
    {
        // Used only to report failures. A statement that cannot be translated yields the error's
        // message in place of SQLite text, so reporting a failure does not itself throw an
        // EngineError.
        try {
            return s_db->translate(sql);
        } catch (const EngineError& e) {
            return e.message();
        }
    }

    // Set in SetUpTestSuite; deleted and reset to null in TearDownTestSuite.
    static EngineDatabase* s_db;
};

EngineDatabase* JetSql::s_db = nullptr;

// Built once, on the first call, as a function-local static, and shared by the file run and the
// server run.
const QList<JetCase>& cases()
{
    // Each case runs in its own transaction that is rolled back afterwards. Writes such as the
    // renumbering or the deletes therefore never reach a later case, and every expectation is
    // against the fixture as inserted. Worked examples: 7/2 gives 3.5, not 3. CINT(2.5) is 2 and
    // CINT(3.5) is 4, halves going to the even number. DateAdd('m', 1, #2020-01-31#) gives
    // 2020-02-29, the day held to the month's end. DateDiff('yyyy') from 2019-12-31 to 2020-01-01
    // is 1, one year boundary crossed.
    static const QList<JetCase> list = {
        // Literals, comparisons and order ignore letter case; accents sort with their letter.
        {"double-quoted literal",
         "SELECT FdsLookupShort FROM TbReference WHERE FdsGroup=\"KDRG\" ORDER BY FdnValue",
         {},
         {},
         "3TC;ZDV;NVP;EFV"},
        {"comparison ignores case",
         "SELECT count(*) FROM TbReference WHERE FdsGroup = 'kdrg'",
         {},
         {},
         "4"},
        {"order by ignores case and accents",
         "SELECT FdsLookup FROM TbReference WHERE FdsGroup=\"KDRG\" ORDER BY FdsLookup",
         {},
         {},
         "Éfavirenz;Lamivudine;nevirapine;Zidovudine"},
        {"like with * and ?",
         "SELECT FdsLookupShort FROM TbReference WHERE FdsLookup LIKE \"*VIR*\" ORDER BY FdnValue",
         {},
         {},
         "NVP;EFV"},
        {"like ? is one character",
         "SELECT FdsLookupShort FROM TbReference WHERE FdsLookupShort LIKE 'z?v'",
         {},
         {},
         "ZDV"},
        {"like # is a digit",
         "SELECT FdsLookupShort FROM TbReference WHERE FdsLookupShort LIKE 'WS#C*'",
         {},
         {},
         "WS2C03"},
        {"like: % and _ match only themselves",
         "SELECT (SELECT count(*) FROM TbReference WHERE FdsLookup LIKE '%vir%'), "
         "'50%' LIKE '50%', 'a_c' LIKE 'a_c', 'abc' LIKE 'a_c', 'abc' LIKE 'a%'",
         {},
         {},
         "0,1,1,0,0"},
        {"text results of functions group and compare ignoring case",
         "SELECT (SELECT count(*) FROM (SELECT DISTINCT Left(FdsLookup, 1) FROM TbReference)), "
         "(SELECT count(*) FROM TbReference WHERE UCase(FdsLookup) = LCase(FdsLookup)), "
         "(SELECT max(n) FROM (SELECT count(*) AS n FROM TbReference GROUP BY Left(FdsLookup, 1) "
         "& ''))",
         {},
         {},
         "6,7,2"},
        // Functions SQLite spells differently or lacks.
        {"ISNULL is a function",
         "SELECT FdsLookupShort FROM TbReference WHERE NOT ISNULL(FdsCode)",
         {},
         {},
         "3TC"},
        {"MID and INSTR with a start",
         "SELECT MID('abcdef',2,3), MID('abc',2), INSTR(1,'a:b:c',':'), INSTR(3,'a:b:c',':'), "
         "INSTR('ABC','b'), INSTR(1,'abc',':')",
         {},
         {},
         "bcd,bc,2,4,2,0"},
        {"SWITCH without a true condition is Null",
         "SELECT SWITCH(1=2, 'a', 2=3, 'b'), SWITCH(1=2, 'a', 2=2, 'b')",
         {},
         {},
         "NULL,b"},
        {"IIF takes the false branch on a Null condition",
         "SELECT IIF(NULL, 1, 2), IIF(1>0, 'y', 'n'), IIF(0, 'y', 'n'), IIF(NULL > 3, 'y', 'n')",
         {},
         {},
         "2,y,n,n"},
        {"& treats Null as empty and binds looser than +",
         "SELECT 'a' & NULL & 'b', 1 + 2 & 'x', NULL & NULL",
         {},
         {},
         "ab,3x,NULL"},
        {"division is always real", "SELECT 7/2, 6/3", {}, {}, "3.5,2"},
        {"+ joins two texts, adds the rest, and Null stays Null",
         "SELECT 'a' + 'b', 1 + 2, '1' + 2, 'a' + NULL, FdsGroup + FdsLookupShort, "
         "FdnValue + 1 FROM TbReference WHERE FdnValue = 17",
         {},
         {},
         "ab,3,3,NULL,KDRGNVP,18"},
        {"\\, ^ and MOD, with Jet's precedence and rounding",
         "SELECT 7 \\ 2, -7 \\ 2, 7.5 \\ 2, 2 ^ 10, -2 ^ 2, 2 ^ -1, 7.5 MOD 2, -7 MOD 3, "
         "10 - 2 ^ 3 * 2, 8 \\ 2 * 2, 7 MOD 3 * 2, 5 + 7 MOD 3",
         {},
         {},
         "3,-3,4,1024,-4,0.5,0,-1,-6,2,1,6"},
        {"XOR, EQV and IMP bind looser than OR, with Null unknown",
         "SELECT (1=1) XOR (1=2), (1=1) XOR (2=2), (1=1) EQV (2=2), (1=2) EQV (1=1), "
         "(1=2) IMP NULL, (1=1) IMP NULL, NULL IMP (1=1), NULL XOR (1=1), 1=1 OR 1=2 XOR 1=1",
         {},
         {},
         "1,0,1,0,1,NULL,1,NULL,0"},
        {"Yes, No, On and Off are the Yes/No values",
         "SELECT Yes, No, On, Off, (SELECT count(*) FROM TbReference WHERE FdbEditable = On), "
         "(SELECT count(*) FROM TbReference WHERE FdbEditable = No)",
         {},
         {},
         "1,0,1,0,2,5"},
        {"& takes its operands from the expression, before Asc( and DESC alike",
         "SELECT FdsLookupShort & Asc(FdsLookupShort) FROM TbReference WHERE FdsGroup = 'KDRG' "
         "ORDER BY FdsLookupShort & '' DESC",
         {},
         {},
         "ZDV90;NVP78;EFV69;3TC51"},
        {"Val ignores blanks and reads &H and &O",
         "SELECT Val(' 1 2 '), Val('12abc'), Val('&H10'), Val('&O17'), Val('&HFFFF'), "
         "Val(' -3.5e1x'), Val('abc')",
         {},
         {},
         "12,12,16,15,-1,-35,0"},
        {"Sgn, Chr and Asc",
         "SELECT Sgn(-2.5), Sgn(0), Sgn(3), Sgn(NULL), Chr(65) & Chr(233) & Chr(128), Asc('abc'), "
         "Asc(Chr(128))",
         {},
         {},
         "-1,0,1,NULL,A\u00e9\u20ac,97,128"},
        {"First, Last, StDev and Var",
         "SELECT First(FdnValue), Last(FdnValue), StDev(FdnValue), Var(FdnValue), "
         "StDevP(FdnValue), VarP(FdnValue), (SELECT StDev(FdnValue) FROM TbReference WHERE "
         "FdnValue = 3) FROM TbReference WHERE FdsGroup = 'KDIA'",
         {},
         {},
         "3,5,1,1,0.816496580928,0.666666666667,NULL"},
        {"CINT rounds halves to even",
         "SELECT CINT(2.5), CINT(3.5), CINT(-2.5), CINT('7')",
         {},
         {},
         "2,4,-2,7"},
        {"MOD", "SELECT 7 MOD 3", {}, {}, "1"},
        {"True and False", "SELECT True, False", {}, {}, "1,0"},
        // The stored view: aliases reused in the same select list.
        {"stored query TbDrug",
         "SELECT FdnValue, Code, Sep1, Sep2, Type, RegimenShort, Regimen, Count FROM TbDrug",
         {},
         {},
         "1,3TC:N1:Lamivudine,4,7,N,3TC,Lamivudine,1;2,ZDV:F1:ZDV,4,7,F,ZDV,ZDV,1;17,NVP:F1:NVP,4,"
         "7,F,NVP,NVP,1;"
         "20,EFV:F1:EFV,4,7,F,EFV,EFV,1"},
        // Dates: #...# literals, CDATE of the filter box's dd/mm/yyyy, and date arithmetic.
        {"date literal",
         "SELECT FdxReference FROM TbFollowUp WHERE FddVisit >= #2020-01-31# AND FddVisit < "
         "#2020-03-01#",
         {},
         {},
         "2;4"},
        {"US order in # literals",
         "SELECT count(*) FROM TbFollowUp WHERE FddVisit >= #01/31/2020# AND FddVisit < #3/1/2020#",
         {},
         {},
         "2"},
        {"filter box: is on",
         "SELECT [TbFollowUp].[FdxReference] FROM TbFollowUp WHERE (([TbFollowUp].[FddVisit] >= "
         "CDATE('31/01/2020')) and ([TbFollowUp].[FddVisit] < CDATE('31/01/2020')+1))",
         {},
         {},
         "2"},
        {"filter box: between",
         "SELECT count(*) FROM TbFollowUp WHERE ((FddVisit >= CDATE('11/01/2020')) and (FddVisit "
         "<= CDATE('2020-03-05')))",
         {},
         {},
         "3"},
        {"filter box: is not empty",
         "SELECT count(*) FROM TbReference WHERE [TbReference].[FdsCode] <> NULL",
         {},
         {},
         "1"},
        {"filter box: blank or empty",
         "SELECT count(*) FROM TbReference WHERE ([TbReference].[FdsCode] = '' or "
         "[TbReference].[FdsCode] IS NULL)",
         {},
         {},
         "6"},
        {"filter box: text contains",
         "SELECT FdsId FROM TbPatient WHERE [TbPatient].[FdsId] LIKE :Value",
         {{"Value", "*brie*"}},
         {},
         "O'Brien"},
        {"date literals in Jet's other forms",
         "SELECT #March 4, 2020# = #2020-03-04#, #4-Mar-2020# = #3/4/2020#, "
         "#3/4/2020 13:45# = #2020-03-04 13:45:00#, #1:30 PM# = #13:30#, #12:05 AM# = #00:05#, "
         "#Mar 4 2020#",
         {},
         {},
         "1,1,1,1,1,2020-03-04"},
        {"computed dates come back as dates",
         "SELECT Min(FddVisit), Max(FddVisit), CDate('31/01/2020'), DateSerial(2020, 2, 30), "
         "#2020-03-01# - 1, Last(FddVisit), (SELECT m FROM (SELECT Max(FddModified) AS m FROM "
         "TbFollowUp) AS S) FROM TbFollowUp WHERE FdxReferencePatient = 1",
         {},
         {},
         "2020-01-10 09:30:00,2020-03-05,2020-01-31,2020-03-01,2020-02-29,2020-03-05,"
         "2020-03-05"},
        {"a date compared with a bound day number, date or nothing",
         "SELECT (SELECT count(*) FROM TbFollowUp WHERE FddVisit < :n), (SELECT count(*) FROM "
         "TbFollowUp WHERE :d > FddVisit), (SELECT count(*) FROM TbFollowUp WHERE FddVisit < :x)",
         {{"n", 43869.0}, {"d", QDateTime(QDate(2020, 2, 8), QTime(0, 0))}, {"x", QVariant()}},
         {},
         "2,2,0"},
        {"Int and Fix of a date keep its day, to compare with dates",
         "SELECT count(*) FROM TbFollowUp WHERE Int(FddVisit) = #2020-01-10# AND "
         "Fix(FddVisit) < Date() AND Int(FddVisit) > #2020-01-09 23:00#",
         {},
         {},
         "1"},
        {"a date through a subquery and a stored query",
         "SELECT S.*, Q.LastVisit FROM (SELECT Max(FddModified) AS LastChange, "
         "Max(FddModified) - Min(FddModified) AS Span FROM TbFollowUp) AS S, QrLastVisit AS Q "
         "WHERE Q.FdxReferencePatient = 2",
         {},
         {},
         "2020-03-05,55,2020-02-20"},
        {"DateAdd",
         "SELECT DateAdd('m', 1, #2020-01-31#), DateAdd('yyyy', 1, #2020-02-29#), "
         "DateAdd('d', -1.5, #2020-03-01#), DateAdd('h', 30, #2020-03-01 12:00#), "
         "DateAdd('ww', 1, #2020-03-01#), DateAdd('q', 1, #2019-11-30#), "
         "DateAdd('n', -90, #2020-03-01#)",
         {},
         {},
         "2020-02-29,2021-02-28,2020-02-28,2020-03-02 18:00:00,2020-03-08,2020-02-29,"
         "2020-02-29 22:30:00"},
        {"DateDiff counts the boundaries crossed",
         "SELECT DateDiff('yyyy', #2019-12-31#, #2020-01-01#), DateDiff('m', #2020-01-31#, "
         "#2020-02-01#), DateDiff('q', #2020-03-31#, #2020-04-01#), DateDiff('d', #2020-01-01 "
         "23:00#, #2020-01-02 01:00#), DateDiff('h', #2020-01-01 01:59#, #2020-01-01 02:00#), "
         "DateDiff('n', #10:00#, #09:58:30#), DateDiff('s', #10:00#, #10:01:05#), "
         "DateDiff('w', #2020-03-02#, #2020-03-15#), DateDiff('ww', #2020-03-07#, #2020-03-08#), "
         "DateDiff('ww', #2020-03-08#, #2020-03-14#), DateDiff('d', #2020-03-10#, #2020-03-01#), "
         "DateDiff('ww', #2020-03-08#, #2020-03-09#, 2)",
         {},
         {},
         "1,1,1,1,1,-2,65,1,1,0,-9,1"},
        {"DatePart and Weekday",
         "SELECT DatePart('yyyy', #2020-03-04#), DatePart('q', #2020-03-04#), DatePart('m', "
         "#2020-03-04#), DatePart('y', #2020-03-04#), DatePart('d', #2020-03-04#), "
         "DatePart('w', #2020-03-04#), DatePart('w', #2020-03-04#, 2), DatePart('ww', "
         "#2020-01-04#), DatePart('ww', #2020-01-05#), DatePart('ww', #2021-01-01#, 2, 2), "
         "DatePart('h', #2020-03-04 13:45:10#), DatePart('n', #2020-03-04 13:45:10#), "
         "DatePart('s', #2020-03-04 13:45:10#), Weekday(#2020-03-04#, 2), DatePart('d', NULL)",
         {},
         {},
         "2020,1,3,64,4,4,3,1,2,53,13,45,10,3,NULL"},
        {"Format of dates",
         "SELECT Format(#2020-03-04 13:05:09#, 'yyyy-mm-dd hh:nn:ss'), Format(#2020-03-04#, "
         "'dddd d mmmm yy'), Format(#2020-03-04 13:05#, 'h:mm AM/PM'), Format(FddVisit, "
         "'Short Date'), Format(FddVisit), Format(#2020-03-04#, 'ddd, mmm d \\w\\e\\e\\k "
         "ww, \"q\"q'), Format(43894, 'dd/mm/yyyy') FROM TbFollowUp WHERE FdxReference = 2",
         {},
         {},
         "2020-03-04 13:05:09,Wednesday 4 March 20,1:05 PM,31/01/2020,31/01/2020 15:00:00,"
         "Wed, Mar 4 week 10, q1,04/03/2020"},
        {"Format of numbers and texts",
         "SELECT Format(1234.5, '#,##0.00'), Format(0.5, '0%'), Format(-3, '0;(0)'), "
         "Format(0, '0;-0;\\Z\\e\\r\\o'), Format(5, '#.##'), Format(1234.5, '0.00E+00'), "
         "Format(2.5, '0'), Format('abc', '>'), Format(NULL), Format(1234, '00000'), "
         "Format(3, 'Yes/No'), Format(1234.567, 'Standard'), Format(-0.5, 'Fixed'), "
         "Format('12345', '@@@-@@'), Format(NULL, '0;0;0;\"none\"')",
         {},
         {},
         "1,234.50,50%,(3),Zero,5.,1.23E+03,3,ABC,NULL,01234,Yes,1,234.57,-0.50,123-45,none"},
        {"& and CStr write a date as Jet does",
         "SELECT 'Visit ' & FddVisit, CStr(FddModified), #13:30# & '' FROM TbFollowUp WHERE "
         "FdxReference = 2",
         {},
         {},
         "Visit 31/01/2020 15:00:00,01/02/2020,13:30:00"},
        {"date functions",
         "SELECT YEAR(#2020-03-05#), MONTH(#2020-03-05#), DAY(#2020-03-05#), DATESERIAL(2020, 14, "
         "1) = #2021-02-01#",
         {},
         {},
         "2020,3,5,1"},
        // Datasets with parameters.
        {"detail dataset",
         "SELECT * FROM TbFollowUpDrug WHERE FdxReferenceFollowUp = :FdxReference ORDER BY "
         "FdxReferenceDrug",
         {{"FdxReference", 2}},
         {},
         "1,2,1,0,NULL,first;2,2,2,2,NULL,NULL;3,2,3,4,NULL,NULL"},
        {"join dataset",
         "SELECT FdxReferenceFollowUp, FddVisit, FdxReferenceDrug, FdnPrescription FROM TbFollowUp "
         "INNER JOIN TbFollowUpDrug ON TbFollowUp.FdxReference = "
         "TbFollowUpDrug.FdxReferenceFollowUp WHERE (FdxReferencePatient = :FdxReferencePatient) "
         "ORDER BY FddVisit DESC, FdxReferenceDrug",
         {{"FdxReferencePatient", 1}},
         {},
         "2,2020-01-31 15:00:00,1,0;2,2020-01-31 15:00:00,2,2;2,2020-01-31 "
         "15:00:00,3,4;1,2020-01-10 09:30:00,4,1"},
        {"NOT IN a subquery",
         "SELECT FdsLookupShort FROM TbReference WHERE (FdsGroup=\"KDIA\") AND (FdnValue NOT IN "
         "(3,6,11,16,22)) ORDER BY FdsLookup",
         {},
         {},
         "WS2C03;WS1B02"},
        {"bracketed parameter in a filter",
         "SELECT FdsId FROM TbPatient WHERE FdsId = :PxPatient",
         {{"PxPatient", "o'brien"}},
         {},
         "O'Brien"},
        {"TOP in a subquery",
         "SELECT FdxReference FROM (SELECT TOP 2 FdxReference FROM TbFollowUp ORDER BY FddVisit "
         "DESC) AS S ORDER BY FdxReference",
         {},
         {},
         "3;4"},
        // Writes: Jet conversions into typed columns.
        {"age as days / 365 is a whole number, halves to even",
         "UPDATE TbPatient SET FdnAge = IIF((FddAgeDate-FddBirth)>365,(FddAgeDate-FddBirth)/365, "
         "IIF((FddAgeDate-FddBirth)>30,(FddAgeDate-FddBirth)/30,FddAgeDate-FddBirth)) WHERE NOT "
         "ISNULL(FddBirth) AND (FdbBirth)",
         {},
         "SELECT FdsId, FdnAge, typeof(FdnAge) FROM TbPatient ORDER BY FdsId",
         "O'Brien,NULL,null;P-001,2,integer;P-002,4,integer;P-003,NULL,null"},
        {"True is stored as 1",
         "UPDATE TbReference SET FdbDeletable=True WHERE FdbEditable",
         {},
         "SELECT FdsLookupShort, FdbDeletable FROM TbReference WHERE FdbDeletable = 1 ORDER BY "
         "FdnValue",
         "ZDV,True;NVP,True"},
        {"concatenation in an update",
         "UPDATE TbReference SET FdsLookupShort=Mid(FdsLookupShort,1,3) & \"D\" & "
         "Mid(FdsLookupShort,5,2) WHERE FdsGroup=\"KDIA\"",
         {},
         "SELECT FdsLookupShort FROM TbReference WHERE FdsGroup = 'KDIA' ORDER BY FdnValue",
         "WS1D01;WS1D02;WS2D03"},
        {"renumbering through negative values",
         "UPDATE TbReference SET FdnValue=-(FdnValue+5) WHERE FdsGroup=\"KDRG\" AND FdnValue>16",
         {},
         "SELECT FdnValue FROM TbReference WHERE FdsGroup = 'KDRG' ORDER BY FdnValue",
         "-25;-22;1;2"},
        {"DELETE * FROM",
         "DELETE * FROM TbFollowUpDrug WHERE FdnPrescription > 1",
         {},
         "SELECT count(*) FROM TbFollowUpDrug",
         "2"},
        {"cascade on delete",
         "DELETE FROM TbFollowUp WHERE FdxReference = 2",
         {},
         "SELECT count(*) FROM TbFollowUpDrug",
         "1"},
        {"stored action query with declared parameters",
         "PARAMETERS FdxFollowUp Long, FdxPatient Long, FdxVisit DateTime; INSERT INTO "
         "TbFollowUpDrug ( FdxReferenceFollowUp, FdxReferenceDrug, FdnPrescription, "
         "FdsIntolerance, FdsComment ) SELECT [FdxFollowUp], TbFollowUpDrug.FdxReferenceDrug, "
         "SWITCH( TbFollowUpDrug.FdnPrescription=0,1, TbFollowUpDrug.FdnPrescription=1,1, "
         "TbFollowUpDrug.FdnPrescription=2,2, TbFollowUpDrug.FdnPrescription=3,1), "
         "TbFollowUpDrug.FdsIntolerance, TbFollowUpDrug.FdsComment FROM (SELECT TOP 1 FdxReference "
         "FROM TbFollowUp WHERE (TbFollowUp.FddVisit<[FdxVisit]) AND "
         "(TbFollowUp.FdxReferencePatient=[FdxPatient]) ORDER BY TbFollowUp.FddVisit DESC) AS "
         "Source LEFT JOIN TbFollowUpDrug ON Source.FdxReference = "
         "TbFollowUpDrug.FdxReferenceFollowUp WHERE (TbFollowUpDrug.FdnPrescription<=3) AND "
         "(TbFollowUpDrug.FdxReferenceDrug<>NULL) AND (TbFollowUpDrug.FdxReferenceDrug NOT IN "
         "(SELECT FdxReferenceDrug FROM TbFollowUpDrug WHERE FdxReferenceFollowUp=[FdxFollowUp]))",
         {{"FdxFollowUp", 3},
          {"FdxPatient", 1},
          {"FdxVisit", QDateTime(QDate(2020, 3, 5), QTime(0, 0))}},
         "SELECT FdxReferenceDrug, FdnPrescription, FdsComment FROM TbFollowUpDrug WHERE "
         "FdxReferenceFollowUp = 3 ORDER BY FdxReferenceDrug",
         "1,1,first;2,2,NULL"},
        {"SELECT ... INTO a temporary table",
         "SELECT T1.FdxReference INTO TbTempRecode FROM TbFollowUp AS T1 LEFT JOIN TbFollowUp AS "
         "T2 ON (T1.FdxReferencePatient = T2.FdxReferencePatient) AND (T2.FddVisit > T1.FddVisit) "
         "WHERE T1.FddModified >= #2020-02-01# AND T2.FdxReference IS NULL",
         {},
         "SELECT FdxReference FROM TbTempRecode",
         "3"},
        {"SELECT ... INTO keeps a computed date a date",
         "SELECT Max(FddVisit) AS LastVisit INTO TbTempLast FROM TbFollowUp",
         {},
         "SELECT LastVisit FROM TbTempLast",
         "2020-03-05"},
        {"DDL of the upgrade",
         "DROP INDEX IdxUniqueValue ON TbReference",
         {},
         "SELECT count(*) FROM MSysIndexes WHERE TableName = 'TbReference'",
         "1"},
        {"ALTER COLUMN keeps the rows",
         "ALTER TABLE TbReference ALTER COLUMN FdsLookupShort TEXT(10)",
         {},
         "SELECT Size FROM MSysFields WHERE TableName = 'TbReference' AND Name = 'FdsLookupShort'",
         "10"},
        {"DROP COLUMN",
         "ALTER TABLE TbPatient DROP COLUMN FdbBirth",
         {},
         "SELECT count(*) FROM MSysFields WHERE TableName = 'TbPatient'",
         "6"},
    };
    return list;
}

} // namespace

// Cases the server answers otherwise, and why; a check replaces the file's where the
// file's uses SQLite's own functions, and no check skips the case.
struct ServerDifference
{
    // Must equal a JetCase name exactly; an entry whose name matches no case changes nothing.
    const char* name;
    const char* reason;
    // Left empty, the case is skipped on the server. Otherwise this query and expected replace the
    // case's own check and result, while the case's statement still runs.
    QString check{};
    QString expected{};
};

// The age update is checked on the server without typeof(), and the three DDL cases have no check,
// so they are skipped there.
const QList<ServerDifference>& serverDifferences()
{
    static const QList<ServerDifference> list = {
        {"age as days / 365 is a whole number, halves to even", "typeof() is SQLite's",
         "SELECT FdsId, FdnAge FROM TbPatient ORDER BY FdsId",
         "O'Brien,NULL;P-001,2;P-002,4;P-003,NULL"},
        {"DDL of the upgrade", "the server does not run Jet DDL on its catalogue yet"},
        {"ALTER COLUMN keeps the rows", "the server does not run Jet DDL on its catalogue yet"},
        {"DROP COLUMN", "the server does not run Jet DDL on its catalogue yet"},
    };
    return list;
}

// The parameter of JetStatements: the same cases run on the file database and on a server
// database.
enum class Backend
{
    File,
    Server
};

// Parameterised over Backend. The file run uses JetSql's s_db, created by the inherited
// SetUpTestSuite. The server run builds its own database on demand in server().
class JetStatements : public JetSql, public ::testing::WithParamInterface<Backend>
{
protected:
    // This hides JetSql's TearDownTestSuite, so it must call it to delete the file database as
    // well.
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        JetSql::TearDownTestSuite();
    }

    // The fixture on a fresh server database, built once; null, with why, without a server.
    static ServerDatabase* server(QString* why)
    {
        // Built on the first server run and cached; later calls return it without touching why.
        if (s_server)
            return s_server;
        // An empty URI means no server database is available. why is passed along so the skip can
        // give its reason.
        const QString uri = test::pgDatabaseUri("jetsql", why);
        if (uri.isEmpty())
            return nullptr;
        // Uses the same tables, relations and queries as the file fixture, followed by the same
        // inserts, so both backends hold the same rows and the same ids.
        auto db = ServerDatabase::createSchema(
            PgConnection::createDatabase(uri),
            {.tables = tables(), .relations = relations(), .queries = queries()});
        for (const char* sql : inserts())
            db->execute(sql);
        // The stored queries a case reads as tables become views.
        for (const auto& [name, sql] : queries()) {
            // Only stored queries that begin with SELECT become views, under their stored name and
            // with the server's translation. "Clone Last Drug" begins with PARAMETERS, so it is
            // not made a view.
            if (sql.startsWith("SELECT"))
                db->connection().execScript(QStringLiteral("CREATE VIEW \"%1\" AS %2")
                                                .arg(name, db->translate(sql)));
        }
        // Ownership moves to the static, which TearDownTestSuite frees.
        s_server = db.release();
        return s_server;
    }

    static ServerDatabase* s_server;
};

ServerDatabase* JetStatements::s_server = nullptr;

TEST_P(JetStatements, GiveJetsResults)
{
    // Server run. When no server is available, GTEST_SKIP ends the test.
    if (GetParam() == Backend::Server) {
        QString why;
        ServerDatabase* db = server(&why);
        if (!db)
            GTEST_SKIP() << why.toStdString();
        for (const JetCase& c : cases()) {
            // Adds the case name to every failure reported inside this loop body.
            SCOPED_TRACE(c.name);
            QString check = c.check, expected = c.expected;
            // A case listed in serverDifferences() is either skipped or checked with that entry's
            // query and result.
            const auto differs =
                std::find_if(serverDifferences().begin(), serverDifferences().end(),
                             [&](const ServerDifference& d) { return c.name == QLatin1String(d.name); });
            if (differs != serverDifferences().end()) {
                // No replacement check: the case does not run on the server at all.
                if (differs->check.isEmpty())
                    continue;
                check = differs->check;
                expected = differs->expected;
            }
            // Each case runs between BEGIN and ROLLBACK, so the server fixture stays as built. The
            // ROLLBACK follows the catch, so it also runs after an EngineError.
            db->connection().exec("BEGIN");
            try {
                const PgResult r = db->execute(c.sql, c.params);
                // Without a check, the statement's own result is compared. With one, the
                // statement's result is discarded and the check is read inside the same
                // transaction, where it sees the writes.
                const QString got = check.isEmpty() ? rows(r) : rows(db->execute(check));
                EXPECT_EQ(got, expected) << c.name << "\n" << db->translate(c.sql).toStdString();
            } catch (const EngineError& e) {
                QString sql;
                // Translation may fail as well; the failure is then reported with an empty SQL
                // text.
                try {
                    sql = db->translate(c.sql);
                } catch (const EngineError&) {
                }
                ADD_FAILURE() << c.name << ": " << e.message().toStdString() << "\n"
                              << sql.toStdString();
            }
            db->connection().exec("ROLLBACK");
        }
        return;
    }
    // File run, with the same per-case rollback through beginTrans and rollback on s_db.
    for (const JetCase& c : cases()) {
        SCOPED_TRACE(c.name);
        s_db->beginTrans();
        try {
            QString got;
            // Read cases are prepared and each parameter is bound by name. Action cases run
            // through execute with the parameter list, and then their check is prepared and read.
            if (c.check.isEmpty()) {
                EngineStatement st = s_db->prepare(c.sql);
                for (const auto& [name, value] : c.params)
                    st.bind(name, value);
                got = rows(st);
            } else {
                s_db->execute(c.sql, c.params);
                EngineStatement st = s_db->prepare(c.check);
                got = rows(st);
            }
            // On a mismatch, the case's SQLite translation is printed alongside it.
            EXPECT_EQ(got, c.expected) << c.name << "\n" << translation(c.sql).toStdString();
        } catch (const EngineError& e) {
            ADD_FAILURE() << c.name << ": " << e.message().toStdString() << "\n"
                          << translation(c.sql).toStdString();
        }
        s_db->rollback();
    }
}

// Runs every case on both backends. The naming lambda makes the test names end in File and Server.
INSTANTIATE_TEST_SUITE_P(Backends, JetStatements, ::testing::Values(Backend::File, Backend::Server),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::File ? "File" : "Server";
                         });

// Translating the same text twice gives the same result, and the translation of a number assigned
// to the Byte FdnAgeUnit contains jet_cv. Making the column Text inside a transaction changes the
// translation, and after the rollback it matches the first one again. Cached translations thus
// follow schema changes both when made and when undone.
TEST_F(JetSql, TranslationIsCachedAndFollowsSchemaChanges)
{
    const QString sql = "UPDATE TbPatient SET FdnAgeUnit = 2.5";
    const QString first = s_db->translate(sql);
    EXPECT_EQ(s_db->translate(sql), first);
    EXPECT_TRUE(first.contains("jet_cv")) << first.toStdString();
    s_db->beginTrans();
    // setType on the live definition changes the schema inside the open transaction.
    s_db->tableDef("TbPatient")->field("FdnAgeUnit")->setType(ColumnType::Text);
    EXPECT_NE(s_db->translate(sql), first);
    s_db->rollback();
    EXPECT_EQ(s_db->translate(sql), first);
}

// Each statement must throw an EngineError with the listed code, and its message must contain
// names. For example, 300 overflows the Byte FdnAge, while 0 breaks its rule of Null or 1 to 99.
// P-001 is already taken in the unique FdsId. No patient 99 exists. Patient 1 has follow-ups, and
// that relation does not cascade.
TEST_F(JetSql, RefusedStatementsNameTheProblem)
{
    struct Bad
    {
        const char* sql;
        int code;
        // Left empty, the message check passes whatever the text.
        const char* names = ""; // what the message must name
    };
    const QList<Bad> bad = {
        {"SELECT * FROM TbNothing", dao::errNoSuchTable},
        {"SELECT FdnNothing FROM TbPatient", dao::errTooFewParameters},
        {"SELECT * FROM TbPatient WHERE FddBirth > #2020-13-45#", dao::errSyntax},
        {"SELECT 'unterminated FROM TbPatient", dao::errSyntax},
        {"UPDATE TbPatient SET FdnAge = 300", dao::errOverflow},
        {"UPDATE TbPatient SET FdsId = 'P-001' WHERE FdsId = 'P-002'", dao::errKeyViolation},
        {"UPDATE TbPatient SET FdnAge = 0", dao::errValidationRule},
        {"INSERT INTO TbFollowUp (FdxReferencePatient) VALUES (99)", dao::errMasterMissing},
        {"DELETE FROM TbPatient WHERE FdxReference = 1", dao::errDetailsExist},
        {"SELECT DatePart('x', FddBirth) FROM TbPatient", dao::errSyntax, "interval 'x'"},
        {"TRANSFORM Count(*) SELECT FdsGroup FROM TbReference GROUP BY FdsGroup PIVOT FdnValue",
         dao::errSyntax, "TRANSFORM"},
        {"UPDATE TbFollowUp INNER JOIN TbPatient ON TbFollowUp.FdxReferencePatient = "
         "TbPatient.FdxReference SET FdnAge = 1",
         dao::errSyntax, "UPDATE over a JOIN"},
        {"SELECT TOP 10 PERCENT * FROM TbPatient", dao::errSyntax, "PERCENT"},
        {"SELECT FdsId + 1 FROM TbPatient", dao::errTypeMismatch, "mismatch"},
        {"SELECT 7 \\ (FdnValue - FdnValue) FROM TbReference WHERE FdnValue = 1", dao::errGeneric,
         "Division by zero"},
        {"SELECT Chr(300)", dao::errGeneric, "Invalid procedure call"},
        {"SELECT #March 44, 2020#", dao::errSyntax, "March 44, 2020"},
    };
    // These run on s_db outside any transaction. Each is expected to be refused, which leaves the
    // shared fixture unchanged.
    for (const Bad& b : bad) {
        try {
            s_db->execute(b.sql);
            // Reached only when execute returned without throwing.
            ADD_FAILURE() << b.sql << " was accepted";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), b.code) << b.sql << ": " << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QLatin1String(b.names)))
                << b.sql << ": " << e.message().toStdString();
        }
    }
}

// Statements built to cost too much: each must fail translation with errSyntax instead of
// consuming exponential time, memory or stack.
TEST_F(JetSql, HostileStatementsAreRefusedOrTranslatedInLinearTime)
{
    // Each alias doubles the one before: exponential once substituted.
    QString chain = "SELECT 1 AS a0";
    // i runs to 40, and each step adds aN as a(N-1) + a(N-1). Substituting the aliases into one
    // another would give a40 2^40 copies of a0, about 1.1 × 10^12.
    for (int i = 1; i <= 40; ++i)
        chain += QString(", a%1 + a%1 AS a%2").arg(i - 1).arg(i);
    // "DISTINCTROW" alone was read past the end of the empty statement it leaves; deep
    // nesting would exhaust the stack of the translator, which reads it recursively.
    const QString nested = "SELECT " + QString(100000, '(') + "1" + QString(100000, ')');
    // 100000 NOTs here and 100000 minus signs below nest as deep as the brackets do, but without
    // any bracket.
    const QString negated = "SELECT " + QStringList(100000, "NOT").join(' ') + " 1";
    const QString signs = "SELECT " + QStringList(100000, "-").join(' ') + "1";
    // "DISTINCTROW", with and without a semicolon, leaves an empty statement after the keyword;
    // both forms must be refused.
    for (const QString& sql :
         {QString("DISTINCTROW"), QString("DISTINCTROW;"), chain, nested, negated, signs}) {
        try {
            s_db->translate(sql);
            ADD_FAILURE() << sql.left(40).toStdString() << " was accepted";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), dao::errSyntax) << e.message().toStdString();
        }
    }

    // Long statements, which took from seconds to minutes when every rewrite inserted
    // one word at a time into the whole statement.
    struct Long
    {
        QString sql;
        // The piece is counted in the translation and must appear exactly count times.
        QString piece; // in the translation once for each repeated part
        qsizetype count;
    };
    // 20000 operands joined by & or / give 19999 operators, each becoming jet_concat( or "* 1.0
    // /". The 10000 "<> NULL" tests each become IS NOT NULL. The 3000 TOP 1 selects give 3000
    // LIMIT 1. The alias a, reused 2000 times, is written as (1) each time. The 10000 literals
    // each get COLLATE JETTEXT.
    const QList<Long> statements = {
        {"SELECT " + QStringList(20000, "FdsId").join(" & ") + " FROM TbPatient", "jet_concat(",
         19999},
        {"SELECT " + QStringList(20000, "FdnAge").join(" / ") + " FROM TbPatient", "* 1.0 /",
         19999},
        {"SELECT FdsId FROM TbPatient WHERE " + QStringList(10000, "FdsId <> NULL").join(" OR "),
         "IS NOT NULL", 10000},
        {QStringList(3000, "SELECT TOP 1 FdsId FROM TbPatient").join(" UNION "), "LIMIT 1", 3000},
        {"SELECT 1 AS a, " + QStringList(2000, "a").join(", ") + " FROM TbPatient", "(1)", 2000},
        {"SELECT " + QStringList(10000, "'x'").join(", ") + " FROM TbPatient", "COLLATE JETTEXT",
         10000},
    };
    // One timer runs over all six translations, so the 10-second bound applies to their total.
    QElapsedTimer timer;
    timer.start();
    for (const Long& l : statements) {
        const QString translated = s_db->translate(l.sql);
        EXPECT_EQ(translated.count(l.piece), l.count) << l.sql.left(40).toStdString();
    }
    EXPECT_LT(timer.elapsed(), 10000) << "the translations take quadratic time";
    // & groups from the left: (FdsId & 'a') & FdnAge becomes one jet_concat nested in another. The
    // literal and each concatenation's result get the JETTEXT collation.
    EXPECT_EQ(s_db->translate("SELECT FdsId & 'a' & FdnAge FROM TbPatient"),
              "SELECT (jet_concat((jet_concat(FdsId, 'a' COLLATE JETTEXT) COLLATE JETTEXT), "
              "FdnAge) COLLATE JETTEXT) FROM TbPatient");
}
