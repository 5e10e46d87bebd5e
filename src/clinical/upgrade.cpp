// The upgrade of database files written by earlier releases.
//
// Design notes:
//   - the original file is never written: it is copied beside itself, the copy is
//     upgraded and checked, the original takes the backup's name as a second link (or a
//     copy), and the copy replaces it in one rename; every failure, a full disk or a
//     killed process included, leaves the original at its path as it was, and the next
//     opening simply upgrades again (the copy a killed run left is removed then);
//   - the whole change list, the code lists, the stored queries and the new version
//     are one transaction on the copy; the "Upgrade Backup" mark of earlier releases'
//     interrupted runs is dropped;
//   - a step's condition is tested on the file when the step is reached, so a file that
//     already has a column skips the step that adds it, whatever its version;
//   - a step changes each table's columns with one rebuild at most: new columns go at
//     the end, where the engine adds them in place, and are put at their positions
//     together with the step's other column changes; the tables that part 2 puts in
//     order keep the changes of their largest steps for that rebuild (the visits and
//     the patients are then copied once instead of two to four times);
//   - every statement holds on rows whose optional columns are empty;
//   - the code-list steps (part 3) follow the version the file had before the upgrade;
//   - values are bound; SQL text is built only from our own constants.
//
// Where the change list left a choice, or would have damaged data, this file decides:
//   - step 15: a mother's treatment is "none" only when both old drugs were recorded
//     as not given (a mother who received one of them is never recorded as untreated);
//   - step 31: the place of delivery is not touched by the recoding of the feeding;
//   - steps 13 and 14: a birth date marked as estimated without the age it was
//     estimated from stays a birth date (there is no age to convert it to);
//   - part 3, step 5: without both diagnoses 29 and 31 nothing is exchanged;
//   - step 4: rows that existed before FdbDeletable was added start as not deletable
//     (as the older engine left them), so only the users' own entries become deletable;
//   - part 3: a 1.3 drug list, once brought to the 1.4 numbering by step 1, is carried
//     on to the current numbering by step 2; renumbered drugs take the editable flag of
//     their new code; moved-out texts are cut to their column's size;
//   - a relation whose column or table the upgrade adds is created with it.
#include "clinical/upgrade.h"

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/globals.h"
#include "app/messages.h"
#include "app/versioninfo.h"
#include "clinical/clinicaldatamodule.h"
#include "database/database.h"
#include "database/engine.h"
#include "database/fileclaim.h"
#include "database/fileops.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStorageInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <tuple>

namespace tenrod {

namespace clinical {

namespace {

namespace dao = tenrod::dao;

// A column added by the change list. Positions are the engine's ordinal positions
// (0 first); -1 appends.
struct Column
{
    QString name{};
    ColumnType type = ColumnType::Byte;
    int size = 0;
    QString defaultValue{};
    bool required = false;
    QString rule{};
    QString text{};
    int position = -1;
};

// The changes of one table's columns that a step makes together (one rebuild at most).
using ColumnChanges = QList<EngineFieldChange>;

// Records that the backup beside the file belongs to an upgrade of it still to finish.
const QString kUpgradeBackupProperty = QStringLiteral("Upgrade Backup");

// A code of a numeric domain as the code-list writer stores it.
struct StoredCode
{
    QString shortText{};
    QString longText{};
    QString code{};
    bool editable = false;
};

StoredCode storedCode(const NumericDomain& domain, int value)
{
    for (const DomainValue& v : domain.Values()) {
        if (v.Value != value)
            continue;
        StoredCode c{v.LookupShort, v.Lookup.left(100), v.LookupShort,
                     v.Options.testFlag(DomainValueOption::Editable)};
        if (const qsizetype pos = v.LookupShort.indexOf(QStringLiteral("::")); pos >= 0) {
            c.shortText = v.LookupShort.left(pos);
            c.code = v.LookupShort.mid(pos + 2, 25);
        } else if (const qsizetype colon = v.LookupShort.indexOf(u':'); colon >= 0) {
            c.shortText = v.LookupShort.left(colon);
        }
        return c;
    }
    throw Error(
        QStringLiteral("Code %1 of %2 is not declared.").arg(value).arg(domain.DomainName()));
}

const NumericDomain& numericDomain(const ClinicalDataModule& data, const QString& group)
{
    for (const NumericDomain& d : data.DAODomains.DomainNumerics()) {
        if (d.DomainName() == group)
            return d;
    }
    throw Error(QStringLiteral("Code list %1 is not declared.").arg(group));
}

// The change list on the connected file.
class Upgrade
{
public:
    Upgrade(ClinicalDataModule& data, EngineDatabase* db, qint64 fileNumber)
        : m_data(data), m_db(db), m_fileNumber(fileNumber),
          m_fileText(Database::VersionText(fileNumber))
    {
    }

    void run()
    {
        // Each rebuild of a large table rereads, and decrypts, all of its pages, and a
        // transaction whose changes outgrow the cache writes them out before it ends: a
        // page cache that holds the file twice over (a table and its rebuilt copy) makes
        // the upgrade several times faster. It only grows as pages are read.
        const QString cacheSize = readValue(QStringLiteral("PRAGMA cache_size"));
        const QString tempStore = readValue(QStringLiteral("PRAGMA temp_store"));
        const qint64 fileKiB = QFileInfo(m_db->name()).size() / 1024;
        m_db->execute(QStringLiteral("PRAGMA cache_size = -%1")
                          .arg(std::clamp<qint64>(fileKiB * 2, 131072, 1048576)));
        // The sorts that build the indexes of a rebuilt table stay in memory rather than
        // in temporary files that would be encrypted page by page.
        m_db->execute(QStringLiteral("PRAGMA temp_store = MEMORY"));
        m_db->transaction([&] {
            hook(QStringLiteral("begin"));
            part1();
            part2();
            // Part 2 made the changes left for the tables it orders; this is a guard.
            for (const QString& tableName : m_later.keys())
                alter(tableName, {});
            part3();
            step(QStringLiteral("codelists"), true, [&] {
                m_data.DAODomains.WriteCodeLists();
                m_data.DAOQueryDefs.BuildQueryDefs();
            });
            EngineProperties properties = m_db->properties();
            properties.setValue(SVersionPropertyName, QString::number(applicationVersionNumber()));
            if (properties.find(kUpgradeBackupProperty))
                properties.remove(kUpgradeBackupProperty);
            hook(QStringLiteral("version"));
        });
        hook(QStringLiteral("committed"));
        bool known = false;
        if (const int pages = cacheSize.toInt(&known); known)
            m_db->execute(QStringLiteral("PRAGMA cache_size = %1").arg(pages));
        if (const int store = tempStore.toInt(&known); known)
            m_db->execute(QStringLiteral("PRAGMA temp_store = %1").arg(store));
    }

private:
    // --- Helpers ---------------------------------------------------------------------

    bool has(const QString& table, const QString& field) const
    {
        return EngineFieldExists(m_db, table, field);
    }

    EngineTableDef table(const QString& name) const
    {
        auto t = m_db->tableDef(name);
        if (!t)
            throw EngineError(dao::errItemNotFound,
                              QStringLiteral("Item not found in this collection: '%1'.").arg(name),
                              QStringLiteral("DAO.TableDefs"));
        return *t;
    }

    EngineField field(const QString& tableName, const QString& name) const
    {
        auto f = table(tableName).field(name);
        if (!f)
            fieldNotFound(name);
        return *f;
    }

    [[noreturn]] static void fieldNotFound(const QString& name)
    {
        throw EngineError(dao::errItemNotFound,
                          QStringLiteral("Item not found in this collection: '%1'.").arg(name),
                          QStringLiteral("DAO.Fields"));
    }

    static EngineFieldSpec specOf(const Column& c)
    {
        return {.name = c.name,
                .type = c.type,
                .size = c.size,
                .ordinalPosition = c.position,
                .validationRule = c.rule,
                .validationText = c.text,
                .defaultValue = c.defaultValue,
                .required = c.required,
                .allowZeroLength = c.type == ColumnType::Text};
    }

    void add(const QString& tableName, const Column& c) { table(tableName).appendField(specOf(c)); }

    // Adds the column at the end, where the engine adds it without a rebuild, for the
    // step's statements to fill; placed() later puts it at its position.
    void addAtEnd(const QString& tableName, Column c)
    {
        c.position = -1;
        add(tableName, c);
    }

    // Adds the column at the end and puts it at its position with the table's next
    // change: each large table is rebuilt by the rules of step 30 anyway, and a copy of
    // its rows per added column would make the upgrade of a large file many times
    // slower. The columns and rows come out as the steps made one by one give them.
    void addPlacedLater(const QString& tableName, const Column& c)
    {
        addAtEnd(tableName, c);
        m_later[tableName].append(placed(c));
    }

    // Drops the column with the table's next change (see addPlacedLater).
    void dropLater(const QString& tableName, const QString& name)
    {
        m_later[tableName].append(dropped(name));
    }

    static EngineFieldChange placed(const Column& c)
    {
        return {.field = c.name, .spec = specOf(c)};
    }

    static EngineFieldChange dropped(const QString& name) { return {.field = name}; }

    // The definition the column has in `changes` so far (its current one at first, where
    // it stands when the change is made), for the caller to edit at once.
    EngineFieldSpec& edit(ColumnChanges& changes, const QString& tableName, const QString& name)
    {
        for (EngineFieldChange& c : changes) {
            if (c.spec && c.field.compare(name, Qt::CaseInsensitive) == 0)
                return *c.spec;
        }
        EngineFieldSpec current = field(tableName, name).spec();
        current.ordinalPosition = -1;
        changes.append({.field = name, .spec = current});
        return *changes.last().spec;
    }

    void setRule(ColumnChanges& changes, const QString& tableName, const QString& name,
                 const QString& rule)
    {
        edit(changes, tableName, name).validationRule = rule;
    }

    // A default and a rule; the column stays required or optional as it is.
    void setDefaultAndRule(ColumnChanges& changes, const QString& tableName, const QString& name,
                           const QString& defaultValue, const QString& rule)
    {
        EngineFieldSpec& f = edit(changes, tableName, name);
        f.defaultValue = defaultValue;
        f.validationRule = rule;
    }

    // One change of the table, rebuilt once at most, with the placements and drops
    // left for it first.
    void alter(const QString& tableName, const ColumnChanges& changes)
    {
        const ColumnChanges all = m_later.take(tableName) + changes;
        if (!all.isEmpty())
            table(tableName).alterFields(all);
    }

    // Leaves the change to the rebuild that puts the table's columns in order (part 2),
    // for a table that part 2 orders. The statements run until then hold under the
    // rules the table has before the change, and use none of the columns it drops.
    void alterWhenOrdered(const QString& tableName, const ColumnChanges& changes)
    {
        m_later[tableName].append(changes);
    }

    // The table's column names once `changes` are made, as the engine places them.
    QStringList namesAfter(const QString& tableName, const ColumnChanges& changes) const
    {
        QStringList names;
        for (const EngineField& f : table(tableName).fields())
            names.append(f.name());
        const auto put = [&](const EngineFieldSpec& spec, qsizetype at) {
            const qsizetype pos = spec.ordinalPosition;
            names.insert(pos < 0 ? at : qMin(pos, names.size()), spec.name);
        };
        for (const EngineFieldChange& c : changes) {
            if (c.field.isEmpty() && c.spec) {
                put(*c.spec, names.size());
                continue;
            }
            const qsizetype i = indexOf(names, c.field);
            if (i < 0)
                fieldNotFound(c.field);
            names.removeAt(i);
            if (c.spec)
                put(*c.spec, i);
        }
        return names;
    }

    static qsizetype indexOf(const QStringList& names, const QString& name)
    {
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (names[i].compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    // The definition of the column once `changes` are made.
    EngineFieldSpec specAfter(const QString& tableName, const ColumnChanges& changes,
                              const QString& name) const
    {
        for (auto c = changes.crbegin(); c != changes.crend(); ++c) {
            if (c->spec && c->spec->name.compare(name, Qt::CaseInsensitive) == 0)
                return *c->spec;
        }
        return field(tableName, name).spec();
    }

    void exec(const QString& sql, const EngineParams& params = {})
    {
        m_db->execute(sql, params, dao::dbFailOnError);
    }

    // The first column of the first row; Null when there is no row.
    QVariant readFirst(const QString& sql, const EngineParams& params = {})
    {
        EngineStatement st = m_db->prepare(sql);
        for (const auto& [name, value] : params)
            st.bind(name, value);
        return st.next() ? st.value(0) : QVariant();
    }

    // The first column of the first row, as text; empty when there is no row.
    QString readValue(const QString& sql, const EngineParams& params = {})
    {
        return readFirst(sql, params).toString();
    }

    void hook(const QString& name) { hookOf(m_data, name); }

public:
    static void hookOf(ClinicalDataModule& data, const QString& name)
    {
        if (data.UpgradeStepHook)
            data.UpgradeStepHook(name);
    }

private:
    template <typename F> void step(const QString& name, bool when, F&& body)
    {
        if (!when)
            return;
        body();
        hook(name);
        m_data.progress(qMin(99, ++m_stepsDone * 100 / kStepsAbout), name);
    }

    void part1Step(int number, bool when, const std::function<void()>& body)
    {
        step(QStringLiteral("part1.%1").arg(number), when, body);
    }

    // The declared relations that reach `tableName` (through `column` when given) and
    // that the file lacks; created with the column or table that the upgrade adds, so
    // an upgraded file keeps the same integrity as a new one.
    void createRelations(const QString& tableName, const QString& column = QString())
    {
        for (const RelationDef& r : m_data.DAORelations.Relations()) {
            const bool reaches = column.isEmpty()
                                     ? (r.TableFrom() == tableName || r.TableTo() == tableName)
                                     : (r.TableTo() == tableName && r.FieldTo() == column);
            if (!reaches || FindEngineRelation(m_db, r.Name()))
                continue;
            m_db->createRelation({.name = r.Name(),
                                  .table = r.TableFrom(),
                                  .foreignTable = r.TableTo(),
                                  .attributes = r.EngineAttributes(),
                                  .fields = {{.name = r.FieldFrom(), .foreignName = r.FieldTo()}}});
        }
    }

    // --- Part 1: columns and data ------------------------------------------------------
    //
    // A column added with a default holds it in every row from then on (the rows read
    // the default of a column added in place, and a rebuild writes it into them): no
    // step sets a column to the default it was just added with, which would rewrite
    // every row of the largest tables for nothing.

    void part1()
    {
        const QString TbPatient = QStringLiteral("TbPatient");
        const QString TbFollowUp = QStringLiteral("TbFollowUp");
        const QString TbPregnancy = QStringLiteral("TbPregnancy");
        const QString TbBabies = QStringLiteral("TbBabies");
        const QString TbReference = QStringLiteral("TbReference");
        const QString TbFollowUpDrug = QStringLiteral("TbFollowUpDrug");

        part1Step(1, !EngineTableExists(m_db, QStringLiteral("TbFollowUpTb")), [&] {
            TableDef* def = m_data.DAOTableDefs.tableDefs().FindTableDef("TbFollowUpTb");
            if (!def)
                throw Error(QStringLiteral("TbFollowUpTb is not declared."));
            def->BuildTable();
            table(QStringLiteral("TbFollowUpTb")); // the build reports its own failures
            createRelations(QStringLiteral("TbFollowUpTb"));
        });
        part1Step(2, !has("TbPatientDiagnosis", "FddDate"), [&] {
            add("TbPatientDiagnosis", {.name = "FddDate", .type = ColumnType::Date, .position = 5});
        });
        part1Step(3, has("TbPatientDrug", "FdxReferenceIntolerance"),
                  [&] { exec("ALTER TABLE TbPatientDrug DROP COLUMN FdxReferenceIntolerance"); });
        part1Step(4, !has(TbReference, "FdbDeletable"), [&] {
            add(TbReference, {.name = "FdbDeletable",
                              .type = ColumnType::Boolean,
                              .defaultValue = "Yes",
                              .required = true,
                              .text = "Deletable is a Yes/No Field Mandatory and Read-Only."});
            // The rows already there start as not deletable, as the older engine left
            // them; only the users' own (editable) entries become deletable.
            exec("UPDATE TbReference SET FdbDeletable=False");
            exec("UPDATE TbReference SET FdbDeletable=True WHERE FdbEditable");
        });
        part1Step(5, !has(TbReference, "FdsCode"), [&] {
            add(TbReference, {.name = "FdsCode", .type = ColumnType::Text, .size = 25});
        });
        part1Step(6, !has(TbFollowUp, "FdrLymphocyteCD4TLC"), [&] {
            add(TbFollowUp, {.name = "FdrLymphocyteCD4TLC", .type = ColumnType::Single});
        });
        part1Step(7, !has(TbFollowUp, "FdnAlat"), [&] {
            addPlacedLater(TbFollowUp, {.name = "FdnAlat",
                                        .rule = "NULL OR BETWEEN 0 AND 999",
                                        .text = "Alat is a Small Integer Field.",
                                        .position = 14});
        });
        part1Step(8, !has(TbFollowUp, "FdrCreatinine"), [&] {
            addPlacedLater(TbFollowUp, {.name = "FdrCreatinine",
                                        .type = ColumnType::Single,
                                        .rule = "NULL OR BETWEEN 0 AND 999",
                                        .text = "Creatinine is a Float Field.",
                                        .position = 15});
        });
        part1Step(9, has(TbFollowUp, "FdnCreatinine"), [&] {
            // Rows where both are empty would be rewritten unchanged.
            exec("UPDATE TbFollowUp SET FdrCreatinine=FdnCreatinine WHERE NOT "
                 "ISNULL(FdnCreatinine) OR NOT ISNULL(FdrCreatinine)");
            dropLater(TbFollowUp, QStringLiteral("FdnCreatinine"));
        });
        part1Step(10, !has(TbFollowUp, "FdnHBsAg"), [&] {
            addPlacedLater(TbFollowUp, {.name = "FdnHBsAg",
                                        .defaultValue = "99",
                                        .required = true,
                                        .rule = "1 OR 2 OR 3 OR 99",
                                        .text = "HBsAg is a Small Integer Field Mandatory.",
                                        .position = 12});
        });
        part1Step(11, !has(TbFollowUp, "FdnTB"), [&] {
            addPlacedLater(TbFollowUp, {.name = "FdnTB",
                                        .defaultValue = "99",
                                        .required = true,
                                        .rule = "1 OR 2 OR 3 OR 99",
                                        .text = "Tb Research is a Small Integer Field Mandatory.",
                                        .position = 12});
        });
        part1Step(12, !has(TbPatient, "FddAgeDate"), [&] {
            const Column ageDate{.name = "FddAgeDate",
                                 .type = ColumnType::Date,
                                 .text = "Age Date is a Datetime Field.",
                                 .position = 13};
            addAtEnd(TbPatient, ageDate);
            exec("UPDATE TbPatient SET FddAgeDate=FddBirth+FdnAgeYear*365+FdnAgeMonth*30 WHERE "
                 "NOT ISNULL(FddBirth) AND (FdbBirth) AND NOT ISNULL(FdnAgeYear) AND NOT "
                 "ISNULL(FdnAgeMonth)");
            exec("UPDATE TbPatient SET FddAgeDate=FddBirth+FdnAgeYear*365 WHERE NOT "
                 "ISNULL(FddBirth) AND (FdbBirth) AND NOT ISNULL(FdnAgeYear) AND "
                 "ISNULL(FdnAgeMonth)");
            exec("UPDATE TbPatient SET FddAgeDate=FddBirth+FdnAgeMonth*30 WHERE NOT "
                 "ISNULL(FddBirth) AND (FdbBirth) AND ISNULL(FdnAgeYear) AND NOT "
                 "ISNULL(FdnAgeMonth)");
            alterWhenOrdered(TbPatient,
                             {placed(ageDate), dropped("FdnAgeYear"), dropped("FdnAgeMonth")});
        });
        part1Step(13, !has(TbPatient, "FdnAge"), [&] {
            addPlacedLater(TbPatient, {.name = "FdnAge",
                                       .rule = "NULL OR BETWEEN 1 AND 99",
                                       .text = "Age is a Small Integer Field.",
                                       .position = 11});
            // An estimated birth date without the age it came from has no age date:
            // it stays a birth date. So does one whose age the column cannot hold (a
            // newborn's 0 days, a hundred years and more): the estimated birth date says
            // the same, and no row may stop the upgrade.
            exec("UPDATE TbPatient SET FdnAge = IIF((FddAgeDate-FddBirth)>365,"
                 "(FddAgeDate-FddBirth)/365, IIF((FddAgeDate-FddBirth)>30,"
                 "(FddAgeDate-FddBirth)/30,FddAgeDate-FddBirth)) WHERE NOT ISNULL(FddBirth) "
                 "AND (FdbBirth) AND NOT ISNULL(FddAgeDate) AND (FddAgeDate-FddBirth) >= 1 "
                 "AND (FddAgeDate-FddBirth) < 36317");
            exec("UPDATE TbPatient SET FddAgeDate = NULL WHERE ISNULL(FdnAge)");
        });
        part1Step(14, !has(TbPatient, "FdnAgeUnit"), [&] {
            const Column ageUnit{.name = "FdnAgeUnit",
                                 .defaultValue = "3",
                                 .required = true,
                                 .rule = "1 OR 2 OR 3",
                                 .text = "Age Unit is a Small Integer Field Mandatory.",
                                 .position = 12};
            addAtEnd(TbPatient, ageUnit);
            exec("UPDATE TbPatient SET FdnAgeUnit = IIF((FddAgeDate-FddBirth)>365,3, "
                 "IIF((FddAgeDate-FddBirth)>30,2,1)) WHERE NOT ISNULL(FddBirth) AND (FdbBirth) "
                 "AND NOT ISNULL(FddAgeDate)");
            exec("UPDATE TbPatient SET FddBirth=NULL WHERE NOT ISNULL(FddBirth) AND (FdbBirth) "
                 "AND NOT ISNULL(FddAgeDate)");
            alterWhenOrdered(TbPatient, {placed(ageUnit), dropped("FdbBirth")});
        });
        part1Step(15, has(TbPregnancy, "FdnNevirapine"), [&] {
            add(TbPregnancy, {.name = "FdnTreatment",
                              .defaultValue = "99",
                              .required = true,
                              .rule = "1 OR 2 OR 3 OR 4 OR 5 OR 97 OR 98 OR 99",
                              .text = "Treatment is a Small Integer Field Mandatory."});
            exec("UPDATE TbPregnancy SET FdnTreatment = 1 WHERE FdnZidovudine=1");
            exec("UPDATE TbPregnancy SET FdnTreatment = 3 WHERE FdnNevirapine=1");
            // None only when neither drug was given; the other rows keep "not specified".
            exec("UPDATE TbPregnancy SET FdnTreatment = 97 WHERE (FdnZidovudine=0) AND "
                 "(FdnNevirapine=0)");
            alter(TbPregnancy, {dropped("FdnZidovudine"), dropped("FdnNevirapine")});
        });
        part1Step(16, has(TbBabies, "FdnHIV18"), [&] {
            alter(TbBabies, {dropped("FdnHIV09"), dropped("FdnHIV18"), dropped("FdnPCR")});
        });
        part1Step(17, !has(TbPatient, "FdnHIVTest"), [&] {
            add(TbPatient, {.name = "FdnHIVTest",
                            .defaultValue = "99",
                            .required = true,
                            .rule = "0 OR 1 OR 99",
                            .text = "HIV is a Small Integer Field Mandatory."});
        });
        part1Step(18, !has(TbPatient, "FdnWho"), [&] {
            const Column who{.name = "FdnWho",
                             .defaultValue = "0",
                             .required = true,
                             .rule = "0 OR 1 OR 2 OR 3 OR 4",
                             .text = "Who Stage is a Small Integer Field Mandatory."};
            add(TbPatient, who);
            add(TbFollowUp, who);
        });
        part1Step(19, !has(TbPatient, "FdbTransfered"), [&] {
            addPlacedLater(TbPatient,
                           {.name = "FdbTransfered",
                            .type = ColumnType::Boolean,
                            .defaultValue = "No",
                            .required = true,
                            .text = "Transferred is a Yes/No Field Mandatory and Read-Only.",
                            .position = 12});
        });
        part1Step(20, !has(TbPatient, "FddTransfered"), [&] {
            addPlacedLater(TbPatient,
                           {.name = "FddTransfered", .type = ColumnType::Date, .position = 12});
        });
        part1Step(21, !has(TbPatient, "FdxReferenceDecentralizedLoc"), [&] {
            addPlacedLater(TbPatient, {.name = "FdxReferenceDecentralizedLoc",
                                       .type = ColumnType::Integer,
                                       .position = 4});
            createRelations(TbPatient, QStringLiteral("FdxReferenceDecentralizedLoc"));
        });
        part1Step(22, !has(TbPatient, "FdbDecentralized"), [&] {
            addPlacedLater(TbPatient,
                           {.name = "FdbDecentralized",
                            .type = ColumnType::Boolean,
                            .defaultValue = "No",
                            .required = true,
                            .text = "Decentralized is a Yes/No Field Mandatory and Read-Only.",
                            .position = 12});
        });
        part1Step(23, !has(TbPatient, "FddDecentralized"), [&] {
            addPlacedLater(TbPatient,
                           {.name = "FddDecentralized", .type = ColumnType::Date, .position = 12});
        });
        part1Step(24, !has(TbReference, "FdsGroup"), [&] { groupsFromCategories(); });
        part1Step(25, !has(TbPregnancy, "FdnReferredBy"), [&] { pregnancyOf15(); });
        part1Step(26, !has(TbPregnancy, "FddIssueExpected"), [&] {
            add(TbPregnancy, {.name = "FddIssueExpected",
                              .type = ColumnType::Date,
                              .text = "Expected Issue is a Datetime Field."});
        });
        part1Step(27, !has(TbFollowUp, "FdnCreatinineUnit"), [&] {
            add(TbFollowUp, {.name = "FdnCreatinineUnit",
                             .defaultValue = "99",
                             .required = true,
                             .rule = "1 OR 2 OR 99",
                             .text = "Creatinine (Unit) is a Small Integer Field Mandatory."});
        });
        part1Step(28, !has(TbFollowUpDrug, "FdxReferenceIntolerance01"), [&] {
            addPlacedLater(
                TbFollowUpDrug,
                {.name = "FdxReferenceIntolerance01", .type = ColumnType::Integer, .position = 4});
            addPlacedLater(
                TbFollowUpDrug,
                {.name = "FdxReferenceIntolerance02", .type = ColumnType::Integer, .position = 4});
            createRelations(TbFollowUpDrug, QStringLiteral("FdxReferenceIntolerance01"));
            createRelations(TbFollowUpDrug, QStringLiteral("FdxReferenceIntolerance02"));
        });
        part1Step(29, !has(TbFollowUpDrug, "FdsIntolerance01Drug"), [&] {
            add(TbFollowUpDrug,
                {.name = "FdsIntolerance01Drug", .type = ColumnType::Text, .size = 10});
            add(TbFollowUpDrug,
                {.name = "FdsIntolerance02Drug", .type = ColumnType::Text, .size = 10});
        });
        part1Step(30, true, [&] { rulesOfThisRelease(); });
        part1Step(31, !has(TbBabies, "FdnARV"), [&] { babiesArv(); });
        part1Step(32, !has(TbFollowUp, "FdnHIVChild"), [&] {
            add(TbFollowUp, {.name = "FdnHIVChild",
                             .defaultValue = "99",
                             .required = true,
                             .rule = "1 OR 2 OR 3 OR 4 OR 5 OR 99",
                             .text = "HIV Child is a Small Integer Field Mandatory."});
            add(TbFollowUp, {.name = "FdnHIVChildResult",
                             .defaultValue = "99",
                             .required = true,
                             .rule = "1 OR 2 OR 3 OR 4 OR 99",
                             .text = "Result is a Small Integer Field Mandatory."});
        });
        part1Step(33, !has(TbFollowUp, "FdnGlycosurie"), [&] {
            add(TbFollowUp, {.name = "FdnGlycosurie",
                             .defaultValue = "99",
                             .required = true,
                             .rule = "0 OR 1 OR 2 OR 3 OR 99",
                             .text = "Glycosurie is a Small Integer Field Mandatory."});
            add(TbFollowUp, {.name = "FdnProteinurie",
                             .defaultValue = "99",
                             .required = true,
                             .rule = "0 OR 1 OR 2 OR 3 OR 99",
                             .text = "Proteinurie is a Small Integer Field Mandatory."});
        });
    }

    // Step 24: code-list groups named instead of numbered.
    void groupsFromCategories()
    {
        const QString TbReference = QStringLiteral("TbReference");
        const Column group{.name = "FdsGroup", .type = ColumnType::Text, .size = 15, .position = 3};
        addAtEnd(TbReference, group);
        static const std::pair<const char*, int> groups[] = {
            {"KDIA", 2},  {"KDRG", 3},    {"KLOC", 4},   {"KSTT", 5},   {"KMDE", 6},   {"KPAT", 7},
            {"KPRO", 8},  {"KPRG", 9},    {"KORG", 10},  {"KREF", 11},  {"TDIA", 14},  {"TDRG", 15},
            {"INTV", 17}, {"GENDER", 26}, {"VISIT", 29}, {"HIV", 30},   {"YESNO", 31}, {"WHO", 33},
            {"TFUP", 41}, {"INTC", 43},   {"APPT", 44},  {"GDRUG", 47},
        };
        for (const auto& [group, category] : groups)
            exec(QStringLiteral("UPDATE TbReference SET FdsGroup=\"%1\" WHERE FdnCategorie=%2")
                     .arg(QLatin1String(group))
                     .arg(category));
        exec("DROP INDEX IdxUniqueLookup ON TbReference");
        exec("DROP INDEX IdxUniqueLookupShort ON TbReference");
        exec("DROP INDEX IdxUniqueValue ON TbReference");
        exec("CREATE UNIQUE INDEX IdxUniqueLookup ON TbReference (FdsGroup, FdsLookup)");
        exec("CREATE UNIQUE INDEX IdxUniqueLookupShort ON TbReference (FdsGroup, FdsLookupShort)");
        exec("CREATE UNIQUE INDEX IdxUniqueValue ON TbReference (FdsGroup, FdnValue)");
        alter(TbReference, {placed(group), dropped("FdnCategorie")});
        exec("DELETE * FROM TbReference WHERE FdsGroup IS NULL");
    }

    // Step 25: the pregnancy form of release 1.5. The rules change before the statements
    // that write the codes only the new rules allow.
    void pregnancyOf15()
    {
        const QString T = QStringLiteral("TbPregnancy");
        add(T, {.name = "FdnReferredBy",
                .defaultValue = "99",
                .required = true,
                .rule = "0 OR 1 OR 2 OR 98 OR 99",
                .text = "Referred By is a Small Integer Field Mandatory."});
        exec("UPDATE TbPregnancy SET FdnReferredBy = 99");
        add(T, {.name = "FddReferredBy",
                .type = ColumnType::Date,
                .text = "Admission Date is a Datetime Field."});
        add(T, {.name = "FdnFeeding",
                .defaultValue = "99",
                .required = true,
                .rule = "0 OR 1 OR 2 OR 99",
                .text = "Feeding By is a Small Integer Field Mandatory."});
        exec("UPDATE TbPregnancy SET FdnFeeding = 99");
        add(T, {.name = "FddTreatment",
                .type = ColumnType::Date,
                .text = "Initiation Date is a Datetime Field."});
        ColumnChanges changes;
        edit(changes, T, QStringLiteral("FddIssue")).required = false;
        setDefaultAndRule(changes, T, QStringLiteral("FdnType"), "99", "0 OR 1 OR 99");
        setDefaultAndRule(changes, T, QStringLiteral("FdnMaternity"), "99", "0 OR 1 OR 2 OR 99");
        setDefaultAndRule(changes, T, QStringLiteral("FdnTreatment"), "99",
                          "0 OR 1 OR 2 OR 3 OR 98 OR 97 OR 99");
        alter(T, changes);
        exec("UPDATE TbPregnancy SET FdnType = 99 WHERE FdnType > 1");
        exec("DELETE * FROM TbReference WHERE (FdsGroup=\"TPREGNACY\") AND (FdnValue=2)");
        exec("DELETE * FROM TbReference WHERE (FdsGroup=\"TPREGNACY\") AND (FdnValue=3)");
        exec("UPDATE TbPregnancy SET FdnMaternity = 99 WHERE FdnMaternity = 1");
        exec("UPDATE TbPregnancy SET FdnMaternity = 2 WHERE FdnMaternity = 0");
        exec("UPDATE TbPregnancy SET FdnTreatment = 99 WHERE FdnTreatment = 1");
        exec("UPDATE TbPregnancy SET FdnTreatment = 99 WHERE FdnTreatment = 2");
        exec("UPDATE TbPregnancy SET FdnTreatment = 2 WHERE FdnTreatment = 4");
        exec("UPDATE TbPregnancy SET FdnTreatment = 0 WHERE FdnTreatment = 5");
        exec("DELETE * FROM TbReference WHERE (FdsGroup=\"PTTT\") AND (FdnValue=4)");
        exec("DELETE * FROM TbReference WHERE (FdsGroup=\"PTTT\") AND (FdnValue=5)");
    }

    // Step 30, on every upgrade: the rules, defaults and sizes of this release, one
    // change of each table.
    void rulesOfThisRelease()
    {
        const QString TbPregnancy = QStringLiteral("TbPregnancy");
        const QString TbFollowUp = QStringLiteral("TbFollowUp");
        const QString TbReference = QStringLiteral("TbReference");
        const QString TbPatient = QStringLiteral("TbPatient");
        const auto setType = [&](ColumnChanges& changes, const QString& tableName,
                                 const QString& name, ColumnType type, int size = 0) {
            EngineFieldSpec& f = edit(changes, tableName, name);
            f.type = type;
            f.size = size;
        };

        ColumnChanges pregnancy;
        setRule(pregnancy, TbPregnancy, "FdnBabieBorn", "IS NULL OR BETWEEN 0 AND 5");
        edit(pregnancy, TbPregnancy, "FdnBabieBorn").required = false;
        edit(pregnancy, TbPregnancy, "FdnBabieBorn").defaultValue.clear();
        setRule(pregnancy, TbPregnancy, "FdnBabieAlive", "IS NULL OR BETWEEN 0 AND 5");
        edit(pregnancy, TbPregnancy, "FdnBabieAlive").required = false;
        edit(pregnancy, TbPregnancy, "FdnBabieAlive").defaultValue.clear();
        edit(pregnancy, TbPregnancy, "FddIssue").defaultValue.clear();
        setDefaultAndRule(pregnancy, TbPregnancy, "FdnMaternity", "99", "0 OR 1 OR 2 OR 3 OR 99");
        setRule(pregnancy, TbPregnancy, "FdnTreatment",
                "0 OR 1 OR 2 OR 3 OR 4 OR 5 OR 98 OR 97 OR 99");
        setRule(pregnancy, TbPregnancy, "FdnReferredBy", "0 OR 1 OR 98 OR 99");
        alter(TbPregnancy, pregnancy);

        ColumnChanges visit;
        edit(visit, TbFollowUp, "FddVisit").defaultValue.clear();
        setDefaultAndRule(visit, TbFollowUp, "FdnCreatinineUnit", "99", "1 OR 2 OR 99");
        setRule(visit, TbFollowUp, "FdnLymphocyte", "IS NULL OR BETWEEN 0 AND 20000");
        setRule(visit, TbFollowUp, "FdrWeight", "IS NULL OR BETWEEN 1 AND 200");
        setType(visit, TbFollowUp, "FdnAlat", ColumnType::Integer);
        setType(visit, TbFollowUp, "FdnLymphocyteCD4", ColumnType::Integer);
        alterWhenOrdered(TbFollowUp, visit);
        // Rows that hold 99 already are not rewritten (the column was added with it).
        exec("UPDATE TbFollowUp SET FdnCreatinineUnit = 99 WHERE ISNULL(FdrCreatinine) AND "
             "(FdnCreatinineUnit <> 99 OR ISNULL(FdnCreatinineUnit))");

        ColumnChanges drug;
        setRule(drug, "TbFollowUpDrug", "FdnPrescription",
                "0 OR 1 OR 2 OR 3 OR 4 OR 5 OR 6 OR 7 OR 8 OR 9 OR 10 OR 11");
        alterWhenOrdered("TbFollowUpDrug", drug);
        ColumnChanges tuberculosis;
        setRule(tuberculosis, "TbFollowUpTb", "FdnTbTypeExtra",
                "1 OR 2 OR 3 OR 4 OR 5 OR 6 OR 7 OR 8 OR 9 OR 98 OR 99");
        alter("TbFollowUpTb", tuberculosis);
        ColumnChanges reference;
        setType(reference, TbReference, "FdsLookupShort", ColumnType::Text, 25);
        setType(reference, TbReference, "FdsLookup", ColumnType::Text, 255);
        alter(TbReference, reference);
        ColumnChanges patient;
        setType(patient, TbPatient, "FdsId", ColumnType::Text, 25);
        alterWhenOrdered(TbPatient, patient);
    }

    // Step 31: the babies' prophylaxis from the two old drug columns, and the
    // recoding of referral and feeding.
    void babiesArv()
    {
        const QString TbBabies = QStringLiteral("TbBabies");
        add(TbBabies, {.name = "FdnARV",
                       .defaultValue = "99",
                       .required = true,
                       .rule = "1 OR 2 OR 3 OR 4 OR 97 OR 99",
                       .text = "ARV is a Small Integer Field."});
        exec("UPDATE TbBabies SET FdnARV = 99");
        exec("UPDATE TbBabies SET FdnARV = 1 WHERE (FdnNevirapine=99) AND ((FdnZidovudine=1) OR "
             "(FdnZidovudine=2))");
        exec("UPDATE TbBabies SET FdnARV = 2 WHERE (FdnNevirapine=1) AND ((FdnZidovudine=0) OR "
             "(FdnZidovudine=99))");
        exec("UPDATE TbBabies SET FdnARV = 3 WHERE (FdnNevirapine=1) AND ((FdnZidovudine=1) OR "
             "(FdnZidovudine=2))");
        exec("UPDATE TbBabies SET FdnARV = 4 WHERE (FdnNevirapine=0) AND ((FdnZidovudine=1) OR "
             "(FdnZidovudine=2))");
        exec("UPDATE TbBabies SET FdnARV = 97 WHERE (FdnNevirapine=0) AND (FdnZidovudine=0)");
        add(TbBabies, {.name = "FdnARVDuration",
                       .defaultValue = "99",
                       .required = true,
                       .rule = "1 OR 2 OR 3 OR 4 OR 5 OR 6 OR 97 OR 99",
                       .text = "ARV Duration is a Small Integer Field."});
        exec("UPDATE TbBabies SET FdnARVDuration = 99");
        exec("UPDATE TbBabies SET FdnARVDuration = 1 WHERE (FdnNevirapine=1) AND "
             "((FdnZidovudine=0) OR (FdnZidovudine=99))");
        exec("UPDATE TbBabies SET FdnARVDuration = 2 WHERE (FdnNevirapine=1) AND "
             "(FdnZidovudine=2)");
        exec("UPDATE TbBabies SET FdnARVDuration = 3 WHERE (FdnNevirapine=1) AND "
             "(FdnZidovudine=1)");
        exec("UPDATE TbBabies SET FdnARVDuration = 6 WHERE (FdnNevirapine=0) AND "
             "((FdnZidovudine=1) OR (FdnZidovudine=2))");
        exec("UPDATE TbBabies SET FdnARVDuration = 6 WHERE (FdnNevirapine=99) AND "
             "((FdnZidovudine=1) OR (FdnZidovudine=2))");
        exec("UPDATE TbBabies SET FdnARVDuration = 97 WHERE (FdnNevirapine=0) AND "
             "(FdnZidovudine=0)");
        add(TbBabies, {.name = "FddBreastFeeding", .type = ColumnType::Date});
        add(TbBabies, {.name = "FddProphylaxis", .type = ColumnType::Date});
        // The new rules of referral and feeding refuse the codes being recoded: they
        // come after the statements, in one change of the table.
        exec("UPDATE TbPregnancy SET FdnReferredBy=98 WHERE FdnReferredBy=2");
        exec("UPDATE TbPregnancy SET FdnFeeding = 2 WHERE FdnFeeding=0");
        exec("UPDATE TbPregnancy SET FdnFeeding = 0 WHERE FdnFeeding=1");
        exec("UPDATE TbPregnancy SET FdnFeeding = 1 WHERE FdnFeeding=2");
        const QString TbPregnancy = QStringLiteral("TbPregnancy");
        ColumnChanges pregnancy;
        setRule(pregnancy, TbPregnancy, "FdnReferredBy", "0 OR 1 OR 98 OR 99");
        setRule(pregnancy, TbPregnancy, "FdnFeeding", "0 OR 1 OR 99");
        alter(TbPregnancy, pregnancy);
        // The place of delivery has nothing to do with feeding: it keeps its value.
    }

    // --- Part 2: column order ----------------------------------------------------------

    // Puts the listed columns in this order; a column not listed keeps its position.
    // The changes left for the table are made in the same rebuild.
    void orderColumns(const QString& tableName, const QStringList& order)
    {
        step(QStringLiteral("part2.") + tableName, true, [&] {
            ColumnChanges changes = m_later.take(tableName);
            const QStringList current = namesAfter(tableName, changes);
            QStringList target;
            for (const QString& name : order) {
                const qsizetype i = indexOf(current, name);
                if (i < 0)
                    fieldNotFound(name);
                target.append(current[i]);
            }
            for (int i = 0; i < current.size(); ++i) {
                if (!target.contains(current[i], Qt::CaseInsensitive))
                    target.insert(qMin<qsizetype>(i, target.size()), current[i]);
            }
            // Each column in turn taken to its place: one rebuild of the table rather
            // than one per column moved.
            if (target != current) {
                for (int i = 0; i < target.size(); ++i) {
                    EngineFieldSpec spec = specAfter(tableName, changes, target[i]);
                    spec.ordinalPosition = i;
                    changes.append({.field = target[i], .spec = spec});
                }
            }
            if (!changes.isEmpty())
                table(tableName).alterFields(changes);
        });
    }

    QStringList definitionOrder(const QString& tableName) const
    {
        const TableDef* def = m_data.DAOTableDefs.tableDefs().FindTableDef(tableName);
        if (!def)
            throw Error(tableName + QStringLiteral(" is not declared."));
        QStringList names;
        for (const FieldDef& f : def->Fields())
            names.append(f.FieldName());
        return names;
    }

    static QStringList numbered(const QString& prefix, int count)
    {
        QStringList names;
        for (int i = 1; i <= count; ++i)
            names.append(prefix + QString::number(i));
        return names;
    }

    // Names separated by blanks.
    static QStringList names(const char* text)
    {
        return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
    }

    void part2()
    {
        for (const char* name : {"TbBabies", "TbPatientDiagnosis", "TbPatientDrug",
                                 "TbFollowUpDiagnosis", "TbFollowUpDrug", "TbFollowUpTb"})
            orderColumns(QLatin1String(name), definitionOrder(QLatin1String(name)));
        const QStringList comment{QStringLiteral("FdsComment")};
        orderColumns(QStringLiteral("TbPatient"),
                     names("FdxReference FddCreated FddModified FdxReferenceOrigin "
                           "FdxReferenceDecentralizedLoc FdxReferenceProfession "
                           "FdxReferenceMaritalStatus FdxReferenceModeEntry FdsId FdsIdOther "
                           "FdnGender FddBirth FdnAge FdbDecentralized FdbTransfered "
                           "FddDecentralized FddTransfered FdnAgeUnit FddAgeDate FdnWho FddHIV "
                           "FdnHIV FdnHIVDead FdnHIVTest FdbDead FddDead FdsDiagnosis01 "
                           "FdsDiagnosis02") +
                         numbered(QStringLiteral("FdsVar"), 10) + comment);
        // FdnHBsAg is not listed: it keeps the position it has.
        orderColumns(QStringLiteral("TbFollowUp"),
                     names("FdxReference FddCreated FddModified FdxReferencePatient "
                           "FdxReferenceProgram FdxReferenceLocation FdxReferenceReferred FdnType "
                           "FdnVisit FddVisit FddVisitNext FddDischarge FdnDischarge FdnTB "
                           "FddExamen FdnAlat FdrCreatinine FdnCreatinineUnit FdrHemoglobinemia "
                           "FdnHIVChild FdnHIVChildResult FdnGlycosurie FdnLymphocyte "
                           "FdnLymphocyteCD4 FdrLymphocyteCD4TLC FdnHIVLoad FdnProteinurie "
                           "FdrWeight FdnHeight FdnWho FdsDiagnosis01 FdsDiagnosis02 FdbAFB "
                           "FdnAFBCulture FdnCDCClinical FdnCDCBiological FdnPediatric FdbMTC "
                           "FdnBreastFeeding FdnAmenorhea FdbTFC FdnARVPill") +
                         numbered(QStringLiteral("FdsVar"), 12) + comment);
        orderColumns(QStringLiteral("TbPregnancy"),
                     names("FdxReference FddCreated FddModified FdxReferencePatient FdnType "
                           "FddIssue FddIssueExpected FdnFeeding FdnMaternity FdnBabieBorn "
                           "FdnBabieAlive FdnTreatment FddTreatment FdnReferredBy "
                           "FddReferredBy") +
                         numbered(QStringLiteral("FdsVar"), 10) + comment);
    }

    // --- Part 3: code lists ------------------------------------------------------------

    void part3()
    {
        const int build = static_cast<int>(m_fileNumber % 10000);
        const bool of13 = m_fileText.startsWith(QStringLiteral("v1.3.1")) ||
                          (m_fileText.startsWith(QStringLiteral("v1.3.0")) && build >= 9);
        step(QStringLiteral("part3.1"), of13, [&] { drugsOf14(); });
        // Step 1 leaves a 1.3 list in the numbering of 1.4, which step 2 carries on.
        const bool of14 = m_fileText.startsWith(QStringLiteral("v1.4.1")) ||
                          m_fileText.startsWith(QStringLiteral("v1.4.0"));
        step(QStringLiteral("part3.2"), of14 || of13, [&] { drugsOfThisRelease(); });
        step(QStringLiteral("part3.3"),
             readValue("SELECT FdsLookupShort FROM TbReference WHERE FdsGroup=\"KINT\" AND "
                       "FdnValue=36") != QStringLiteral("ALAT Gr1"),
             [&] {
                 exec("UPDATE TbReference SET FdnValue=-(FdnValue+8) WHERE FdsGroup=\"KINT\" AND "
                      "FdnValue>=36");
                 exec("UPDATE TbReference SET FdnValue=-(FdnValue) WHERE FdsGroup=\"KINT\" AND "
                      "FdnValue<0");
             });
        step(QStringLiteral("part3.4"),
             readValue("SELECT FdsLookupShort FROM TbReference WHERE FdsGroup=\"KDIA\" AND "
                       "FdnValue=55") != QStringLiteral("WS4D23"),
             [&] { diagnosesOfThisRelease(); });
        if (HasExchangedDiagnoses(m_fileNumber))
            exchangeDiagnoses29And31();
    }

    // Part 3, step 1: the drug list of 1.3 in the numbering of 1.4.
    void drugsOf14()
    {
        exec("UPDATE TbReference SET FdnValue=-(FdnValue+5) WHERE FdsGroup=\"KDRG\" AND "
             "FdnValue>16");
        exec("UPDATE TbReference SET FdnValue=-(FdnValue) WHERE FdsGroup=\"KDRG\" AND FdnValue<0");
        exec("UPDATE TbReference SET FdsLookupShort=Mid(FdsLookupShort,1,3) & \"D\" & "
             "Mid(FdsLookupShort,5,2) WHERE FdsGroup=\"KDIA\"");
        exec("UPDATE TbReference SET FdsLookupShort=\"TC3\" WHERE FdsGroup=\"KDRG\" AND "
             "FdnValue=0");
        for (int i = 1; i <= 5; ++i)
            exec("INSERT INTO TbReference (FddCreated, FddModified, FdsGroup, FdnValue, "
                 "FdsLookupShort, FdsLookup, FdbEditable, FdbDeletable, FdbDefault) VALUES "
                 "(Now(), Now(), \"KDRG\", :value, :short, :long, False, False, False)",
                 {{"value", 16 + i},
                  {"short", QStringLiteral("AA%1").arg(i)},
                  {"long", QStringLiteral("Other ARV %1").arg(i)}});
    }

    // Part 3, step 2: the drug list of 1.4 in the numbering of this release.
    void drugsOfThisRelease()
    {
        const NumericDomain& drugs = numericDomain(m_data, QStringLiteral("KDRG"));
        const QString obsolete = QStringLiteral(
            "(SELECT FdxReference FROM TbReference WHERE FdsGroup=\"KDRG\" AND FdnValue IN "
            "(2, 6, 8, 12))");
        exec("DELETE * FROM TbPatientDrug WHERE FdxReferenceDrug IN " + obsolete);
        exec("DELETE * FROM TbFollowUpDrug WHERE FdxReferenceDrug IN " + obsolete);
        exec("DELETE * FROM TbReference WHERE FdsGroup=\"KDRG\" AND FdnValue IN (2, 6, 8, 12)");
        // The users' own drugs move out of the way of the new codes and texts.
        exec("UPDATE TbReference SET FdnValue=FdnValue+1000, "
             "FdsLookupShort=Mid(\"XXX-\" & FdsLookupShort,1,25), "
             "FdsLookup=Mid(FdsLookup & \" (XXX)\",1,255), "
             "FdsCode=Mid(\"XXX-\" & FdsLookupShort & \":X1:\" & \"XXX-\" & FdsLookupShort,1,25) "
             "WHERE FdsGroup=\"KDRG\" AND FdbDeletable");
        static const std::pair<int, int> renumbering[] = {
            {0, 90},   {1, 190},  {3, 280},  {4, 130},  {5, 100},  {7, 140},  {9, 170},  {10, 240},
            {11, 230}, {13, 220}, {14, 160}, {15, 260}, {16, 270}, {17, 440}, {18, 450}, {19, 460},
            {20, 470}, {21, 480}, {22, 490}, {23, 500}, {24, 510}, {25, 520}, {26, 400}, {27, 410},
        };
        for (const auto& [from, to] : renumbering) {
            const StoredCode c = storedCode(drugs, to);
            exec("UPDATE TbReference SET FdnValue=:to, FdsLookupShort=:short, FdsLookup=:long, "
                 "FdsCode=:code, FdbEditable=:editable WHERE FdsGroup=\"KDRG\" AND FdnValue=:from",
                 {{"to", to},
                  {"short", c.shortText},
                  {"long", c.longText},
                  {"code", c.code},
                  {"editable", c.editable},
                  {"from", from}});
        }
        static const int added[] = {10,  20,  30,  40,  50,  60,  70,  80,  110, 120, 150,
                                    180, 200, 210, 250, 290, 300, 310, 320, 330, 340, 350,
                                    360, 370, 380, 390, 420, 430, 530, 540, 550};
        for (int value : added)
            insertCode(QStringLiteral("KDRG"), value, storedCode(drugs, value));
    }

    void insertCode(const QString& group, int value, const StoredCode& c)
    {
        exec("INSERT INTO TbReference (FddCreated, FddModified, FdsGroup, FdnValue, "
             "FdsLookupShort, FdsLookup, FdsCode, FdbEditable, FdbDeletable, FdbDefault) VALUES "
             "(Now(), Now(), :group, :value, :short, :long, :code, :editable, False, False)",
             {{"group", group},
              {"value", value},
              {"short", c.shortText},
              {"long", c.longText},
              {"code", c.code},
              {"editable", c.editable}});
    }

    // Part 3, step 4: the diagnosis list of this release.
    void diagnosesOfThisRelease()
    {
        const NumericDomain& diagnoses = numericDomain(m_data, QStringLiteral("KDIA"));
        const QString dropped = QStringLiteral(
            "(SELECT FdxReference FROM TbReference WHERE FdsGroup=\"KDIA\" AND FdnValue>33)");
        exec("DELETE * FROM TbPatientDiagnosis WHERE FdxReferenceDiagnosis IN " + dropped);
        exec("DELETE * FROM TbFollowUpDiagnosis WHERE FdxReferenceDiagnosis IN " + dropped);
        exec("DELETE * FROM TbReference WHERE FdsGroup=\"KDIA\" AND FdnValue>33");
        for (int value = 1; value <= 33; ++value) {
            const StoredCode c = storedCode(diagnoses, value);
            exec("UPDATE TbReference SET FdsLookup=:long, FdsCode=:code WHERE FdsGroup=\"KDIA\" "
                 "AND FdnValue=:value",
                 {{"long", c.longText}, {"code", c.code}, {"value", value}});
        }
        for (int value = 55; value >= 34; --value)
            insertCode(QStringLiteral("KDIA"), value, storedCode(diagnoses, value));
    }

    // Part 3, step 5: the records entered with diagnoses 29 and 31 exchanged.
    void exchangeDiagnoses29And31()
    {
        const QString diagnosis =
            QStringLiteral("FROM TbReference WHERE FdsGroup=\"KDIA\" AND FdnValue=:value");
        EngineStatement created = m_db->prepare("SELECT FddCreated " + diagnosis);
        created.bind("value", 34);
        const QDate since = created.next() ? calendarValue(created.value(0)).date() : QDate();
        const QVariant key29 = readFirst("SELECT FdxReference " + diagnosis, {{"value", 29}});
        const QVariant key31 = readFirst("SELECT FdxReference " + diagnosis, {{"value", 31}});
        // A list without one of the two has nothing to exchange.
        if (!key29.isValid() || !key31.isValid())
            return;
        const QVariant t29 = readFirst("SELECT FdsLookup " + diagnosis, {{"value", 29}});
        const QVariant t31 = readFirst("SELECT FdsLookup " + diagnosis, {{"value", 31}});
        const QVariant sinceValue = since.isValid() ? QVariant(calendarDateTime(since)) : QVariant();

        struct Detail
        {
            const char* table;
            const char* owner; // the patient or the visit the diagnosis belongs to
        };
        static const Detail details[] = {{"PatientDiagnosis", "FdxReferencePatient"},
                                         {"FollowUpDiagnosis", "FdxReferenceFollowUp"}};
        const auto temporary = [](const char* code, const char* table) {
            return QStringLiteral("TbTempRecode%1Of%2").arg(QLatin1String(code), table);
        };
        step(QStringLiteral("part3.5.1"), true, [&] {
            for (const auto& [code, first, second] :
                 {std::tuple{"16", key31, key29}, std::tuple{"14", key29, key31}}) {
                for (const Detail& d : details) {
                    exec(QStringLiteral(
                             "SELECT T1.FdxReference INTO %1 FROM Tb%2 AS T1 LEFT JOIN (SELECT "
                             "FdxReference, %3 FROM Tb%2 WHERE FdxReferenceDiagnosis=:second) AS "
                             "T2 ON T1.%3 = T2.%3 WHERE T1.FdxReferenceDiagnosis=:first AND "
                             "T1.FddModified >= :since AND T2.FdxReference IS NULL")
                             .arg(temporary(code, d.table), QLatin1String(d.table),
                                  QLatin1String(d.owner)),
                         {{"first", first}, {"second", second}, {"since", sinceValue}});
                }
            }
        });
        step(QStringLiteral("part3.5.2"), true, [&] {
            for (const auto& [code, key] : {std::pair{"16", key29}, std::pair{"14", key31}}) {
                for (const char* table : {"FollowUpDiagnosis", "PatientDiagnosis"}) {
                    exec(QStringLiteral("UPDATE Tb%1 SET FddModified=Now(), "
                                        "FdxReferenceDiagnosis=:key WHERE FdxReference IN "
                                        "(SELECT FdxReference FROM %2)")
                             .arg(QLatin1String(table), temporary(code, table)),
                         {{"key", key}});
                }
            }
        });
        step(QStringLiteral("part3.5.3"), true, [&] {
            const QString text =
                QStringLiteral("UPDATE TbReference SET FdsLookup=:text, FddModified=Now() WHERE "
                               "FdsGroup=\"KDIA\" AND FdnValue=:value");
            exec(text, {{"text", QString(21, u'.')}, {"value", 31}});
            exec(text, {{"text", t31}, {"value", 29}});
            exec(text, {{"text", t29}, {"value", 31}});
        });
    }

    ClinicalDataModule& m_data;
    EngineDatabase* m_db;
    qint64 m_fileNumber;
    // Per table, the placements and drops its next change makes (addPlacedLater).
    QMap<QString, ColumnChanges> m_later;
    QString m_fileText;
    int m_stepsDone = 0;
    static constexpr int kStepsAbout = 48; // for the progress shown, not a count kept
};

} // namespace

// Disconnects and connects again without the version check; the handler is put back
// whatever happens.
void reconnectWithoutCheck(Database* database)
{
    const CheckVersionEvent check = database->OnCheckVersion;
    database->OnCheckVersion = nullptr;
    try {
        database->setConnected(false);
        database->setConnected(true);
    } catch (...) {
        database->OnCheckVersion = check;
        throw;
    }
    database->OnCheckVersion = check;
}

QString UpgradeBackupPath(const QString& databasePath, const QString& versionText)
{
    const QFileInfo info(databasePath);
    const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    const QString base = info.fileName().left(info.fileName().size() - suffix.size());
    return info.dir().filePath(base + QStringLiteral(" (backup ") + versionText + ")" + suffix);
}

bool HasExchangedDiagnoses(qint64 fileNumber)
{
    return fileNumber == 1600285 || fileNumber == 1600299 || fileNumber == 1600322 ||
           fileNumber == 1600326;
}

namespace {

[[noreturn]] void failWith(const QString& what, const QString& path)
{
    throw Error(
        QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno))));
}

// The backup beside the file: the original itself under the backup's name (a second
// link, nothing copied), or a copy where the file system has no links. A backup of that
// name that is another file stays: the next free name "... (backup v1.4.0.0500) 2" is
// taken. Returns the backup's path.
QString keepOriginalAs(const QString& path, const QString& backup)
{
    QString name = backup;
    const QFileInfo info(backup);
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    const QString base = backup.left(backup.size() - suffix.size());
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n) {
        if (isSameFile(name, path))
            return name; // made by a run killed before its rename
        name = base.chopped(1) + QStringLiteral(" %1)").arg(n) + suffix;
    }
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(name).constData()) == 0) {
        syncFolder(QFileInfo(name).absolutePath());
        return name;
    }
    const QString part = name + QStringLiteral(".part");
    QFile::remove(part);
    copyFileDurably(path, part);
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(name).constData()) != 0) {
        QFile::remove(part);
        failWith(QStringLiteral("Cannot write"), name);
    }
    syncFolder(QFileInfo(name).absolutePath());
    return name;
}

// Points the component at `path` for this process alone (nothing recorded for the next
// start) and connects it without the version check.
void connectWorkingFile(Database* database, const QString& path)
{
    const bool records = database->recordsPath();
    database->setConnected(false);
    database->setRecordsPath(false);
    database->setPath(path);
    database->setRecordsPath(records);
    reconnectWithoutCheck(database);
}

} // namespace

bool UpgradeDatabase(ClinicalDataModule& data, Database* database, qint64 fileNumber)
{
    // A link keeps leading to the database: the upgraded file replaces the one it names.
    const QString shownPath = database->Path();
    const QString path = resolvedFilePath(shownPath);
    const QString backup = UpgradeBackupPath(path, Database::VersionText(fileNumber));
    const QString work = CompactionTempPath(path, QStringLiteral("upgrade"));
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    data.progressBegin();
    database->setConnected(false);
    // Held to the end: no other process may have the file open while its copy is
    // upgraded and put in its place.
    FileClaim claim;
    try {
        claim = FileClaim::exclusive(path);
    } catch (const EngineError&) {
        showMessage(MsgKind::Warning, Format(SDatabaseInUse, shownPath), OkOnly);
        data.progressEnd();
        return false;
    }
    // The original is never written: the changes go into a copy beside it, which takes
    // its place in one rename once it is complete and checked.
    QString reason;
    try {
        RemoveStaleCompactionFiles(path);
        QFile::remove(work);
        const qint64 size = QFileInfo(path).size();
        const QStorageInfo storage(QFileInfo(path).absolutePath());
        // The copy, and its journal while the tables are rebuilt.
        if (storage.isValid() && storage.bytesAvailable() < 2 * size + (1 << 20))
            throw EngineError(
                dao::errDiskFull,
                Format(SUpgradeNoSpace,
                       QStringList{shownPath, QString::number((2 * size) / 1000000 + 1),
                                   QString::number(storage.bytesAvailable() / 1000000)}),
                QStringLiteral("DAO.DBEngine"));
        copyFileDurably(path, work);
        Upgrade::hookOf(data, QStringLiteral("copied"));
        connectWorkingFile(database, work);
        if (!database->Connected())
            throw Error(QStringLiteral("Cannot open the copy %1.").arg(work));
        // The change list is Tenrod's work, not a user's: it leaves no line in the trail
        // (the backup kept beside the file holds the records as they were).
        database->EngineDatabase()->suspendTrail(true);
        Upgrade(data, database->EngineDatabase(), fileNumber).run();
        const QString check = database->EngineDatabase()->integrityCheck(true);
        if (check != QLatin1String("ok"))
            throw Error(QStringLiteral("The upgraded copy failed its check: %1")
                            .arg(check.section(u'\n', 0, 2)));
        database->setConnected(false);
        Upgrade::hookOf(data, QStringLiteral("checked"));
        keepOriginalAs(path, backup);
        Upgrade::hookOf(data, QStringLiteral("linked"));
        if (::rename(QFile::encodeName(work).constData(), QFile::encodeName(path).constData()) != 0)
            failWith(QStringLiteral("Cannot replace"), path);
        syncFolder(QFileInfo(path).absolutePath());
        Upgrade::hookOf(data, QStringLiteral("renamed"));
        claim.release();
        connectWorkingFile(database, shownPath);
        data.progressEnd();
        if (!database->Connected())
            return false;
        return true;
    } catch (const std::exception& e) {
        reason = errorMessage(e);
        if (EngineDatabase* db = database->EngineDatabase()) {
            try {
                while (db->transactionDepth() > 0)
                    db->rollback();
            } catch (const std::exception&) {
                // Closing the connection below rolls back what is left.
            }
        }
    }
    database->setConnected(false);
    QFile::remove(work);
    QFile::remove(work + QStringLiteral("-journal"));
    // The component names the original again, which is as it was before.
    const bool records = database->recordsPath();
    database->setRecordsPath(false);
    database->setPath(shownPath);
    database->setRecordsPath(records);
    data.progressEnd();
    if (ShowUpgradeDialogs)
        showMessage(
            MsgKind::Warning,
            QStringLiteral("Database update failed. Contact Korvalden if problem persist.") +
                QStringLiteral("\n\n") + Format(SUpgradeFailedKept, QStringList{shownPath, reason}),
            OkOnly);
    else
        std::fprintf(stderr, "tenrod: %s\n",
                     qPrintable(Format(SUpgradeFailedKept, QStringList{shownPath, reason})));
    return false;
}

} // namespace clinical

} // namespace tenrod
