// Database files as earlier releases wrote them (see olderfiles.h).
#include "clinical/olderfiles.h"

#include "clinical/clinicaldatamodule.h"
#include "database/engine.h"
#include "schema/fieldtype.h"

#include <QDate>
#include <QHash>
#include <QMap>

#include <algorithm>
#include <stdexcept>
#include <string>

using namespace tenrod;

namespace tenrod::test {

namespace {

using R = OlderRelease;
namespace dao = tenrod::dao;

// A fixture that names something the schema does not have is a fault of the fixture.
void need(bool condition, const QString& what)
{
    // Every lookup in this fixture reports a missing table, column, code or value through this
    // helper, so a mismatch between the edits below and the current schema fails the test at once
    // with a logic_error naming the part that was not found.
    if (!condition)
        throw std::logic_error("older file fixture: " + what.toStdString());
}

// --- Tables ------------------------------------------------------------------------------

EngineFieldSpec fromDefinition(const FieldDef& f)
{
    // The engine field type is converted directly from the definition's type, and the name and
    // size are copied unchanged; all further settings depend on whether the column is an
    // auto-increment key.
    EngineFieldSpec spec{
        .name = f.FieldName(), .type = EngineFieldType(f.fieldType()), .size = f.Size()};
    // Auto-increment columns return early without a validation rule, default or required flag,
    // because the engine fills them itself.
    if (f.fieldType() == FieldType::AutoInc) {
        spec.attributes = dao::dbAutoIncrField;
        spec.allowZeroLength = false;
        return spec;
    }
    // Boolean defaults are stored in the definitions as the literals "Oui" and "Non"; they are
    // rewritten to "Yes" and "No" before reaching the engine, and any other default passes through
    // unchanged.
    QString dflt = f.DefaultValue();
    if (dflt == QStringLiteral("Oui"))
        dflt = QStringLiteral("Yes");
    else if (dflt == QStringLiteral("Non"))
        dflt = QStringLiteral("No");
    spec.validationRule = f.ValidationRule();
    spec.validationText = f.ValidationText();
    spec.defaultValue = dflt;
    spec.required = f.Required();
    // Zero-length values are allowed only for string columns; every other type refuses them.
    spec.allowZeroLength = f.fieldType() == FieldType::String;
    return spec;
}

// A table as a release built it: this release's definition, then the edits.
struct Shape
{
    // Starts as a copy of the current definition and is then edited in place by releaseShapes
    // until it matches the older release's layout.
    EngineTableSpec spec;

    // Linear search by exact column name; returns -1 when absent, which has() and the throwing
    // helpers below rely on.
    int indexOf(const QString& name) const
    {
        for (int i = 0; i < spec.fields.size(); ++i)
            if (spec.fields[i].name == name)
                return i;
        return -1;
    }
    bool has(const QString& name) const { return indexOf(name) >= 0; }
    // Returns a reference into spec.fields, so callers can change size, type or default directly;
    // it throws instead of returning when the column is missing.
    EngineFieldSpec& field(const QString& name)
    {
        const int i = indexOf(name);
        need(i >= 0, "no column " + name);
        return spec.fields[i];
    }
    // Names are removed one at a time in the given order, and each is looked up again after the
    // previous removal; a missing name stops the fixture rather than being ignored.
    void remove(const QStringList& names)
    {
        for (const QString& n : names) {
            const int i = indexOf(n);
            need(i >= 0, "no column " + n);
            spec.fields.removeAt(i);
        }
    }
    // Inserts the new fields right after the anchor column, keeping their order: inserting {a, b}
    // after X gives X, a, b. An unknown anchor yields -1 + 1 = 0, which the check rejects.
    void insertAfter(const QString& after, const QList<EngineFieldSpec>& fields)
    {
        int at = indexOf(after) + 1;
        need(at > 0, "no column " + after);
        for (const EngineFieldSpec& f : fields)
            spec.fields.insert(at++, f);
    }
    // The default "?" marks "keep the column's current default"; any other value, including an
    // empty string, replaces it.
    void rule(const QString& name, const QString& rule, const QString& dflt = QStringLiteral("?"))
    {
        field(name).validationRule = rule;
        if (dflt != QStringLiteral("?"))
            field(name).defaultValue = dflt;
    }
};

// Builds one table's layout as this release defines it, the starting point that the release edits
// are applied to.
Shape currentShape(const ClinicalDataModule& data, const QString& table)
{
    // The name must be a table known to the current definitions; releaseShapes only passes names
    // taken from that same list.
    const TableDef* def = data.DAOTableDefs.tableDefs().FindTableDef(table);
    need(def != nullptr, "no table " + table);
    Shape s;
    s.spec.name = def->Name();
    bool hasKey = false;
    for (const FieldDef& f : def->Fields()) {
        s.spec.fields.append(fromDefinition(f));
        hasKey = hasKey || f.FieldName() == QStringLiteral("FdxReference");
    }
    // When the definition has no FdxReference column, a Long column of that name is put in first
    // place, so every table has one.
    if (!hasKey) // as the table builder does
        s.spec.fields.prepend({.name = "FdxReference", .type = ColumnType::Long});
    // Indexes are copied with their field lists and only the primary and unique flags; the R131
    // branch of releaseShapes later renames fields inside these lists.
    for (const IndexDef& i : def->Indexes())
        s.spec.indexes.append({.name = i.Name(),
                               .fields = i.FieldNames(),
                               .primary = i.Options().testFlag(IndexOption::Primary),
                               .unique = i.Options().testFlag(IndexOption::Unique)});
    return s;
}

// A required integer code column with the given validation rule and a default of "99" unless
// another is given; older releases used this form for the prophylaxis and test columns.
EngineFieldSpec coded(const QString& name, const QString& rule, const QString& dflt = "99")
{
    return {.name = name,
            .type = ColumnType::Integer,
            .validationRule = rule,
            .defaultValue = dflt,
            .required = true,
            .allowZeroLength = false};
}

// An optional column of the given type; only Text columns allow zero-length values.
EngineFieldSpec plain(const QString& name, ColumnType type)
{
    return {.name = name, .type = type, .allowZeroLength = type == ColumnType::Text};
}

// Rebuilds every table of an older release by taking the current layout and undoing later changes.
// Conditions use release order, so an edit under "r < R::R160" applies to every release before
// R160, and an edit under "r == R::R131" applies to that release alone; within one table the edits
// run top to bottom.
QList<Shape> releaseShapes(const ClinicalDataModule& data, R r)
{
    QList<Shape> shapes;
    for (const TableDef& def : data.DAOTableDefs.tableDefs()) {
        // TbFollowUpTb is left out entirely before R150, so writeOlderFile creates no such table,
        // relation or rows for those releases.
        if (def.Name() == QStringLiteral("TbFollowUpTb") && r < R::R150)
            continue;
        shapes.append(currentShape(data, def.Name()));
    }
    for (Shape& s : shapes) {
        const QString& t = s.spec.name;
        if (t == QStringLiteral("TbPatient")) {
            if (r < R::R150)
                s.remove({"FdxReferenceDecentralizedLoc", "FdbTransfered", "FddTransfered",
                          "FdbDecentralized", "FddDecentralized"});
            // In R131 the age columns did not exist yet; the birth-estimate flag and the year and
            // month columns go right after FddBirth, and the patient id column is given a size of
            // 15.
            if (r == R::R131) {
                s.remove({"FddAgeDate", "FdnAge", "FdnAgeUnit", "FdnHIVTest", "FdnWho"});
                s.insertAfter("FddBirth", {{.name = "FdbBirth",
                                            .type = ColumnType::Boolean,
                                            .defaultValue = "No",
                                            .required = true,
                                            .allowZeroLength = false},
                                           plain("FdnAgeYear", ColumnType::Integer),
                                           plain("FdnAgeMonth", ColumnType::Integer)});
                s.field("FdsId").size = 15;
            }
        } else if (t == QStringLiteral("TbFollowUp")) {
            if (r == R::R131) {
                s.remove({"FdrLymphocyteCD4TLC", "FdnAlat", "FdrCreatinine", "FdnHBsAg", "FdnTB",
                          "FdnWho"});
                s.insertAfter("FddExamen", {plain("FdnCreatinine", ColumnType::Integer)});
            } else {
                // Every release after R131 keeps FdnAlat but stores it as Byte instead of the
                // current type.
                s.field("FdnAlat").type = ColumnType::Byte;
            }
            if (r < R::R150) {
                s.remove({"FdnCreatinineUnit"});
                // Before R150 the visit date defaulted to the expression "Now()" instead of the
                // current default.
                s.field("FddVisit").defaultValue = "Now()";
            }
            if (r < R::R160) {
                s.remove({"FdnHIVChild", "FdnHIVChildResult"});
                s.rule("FdnLymphocyte", "NULL OR BETWEEN 0 AND 10000");
            }
            // These two columns are removed for every release, so no older file written here has
            // them.
            s.remove({"FdnGlycosurie", "FdnProteinurie"});
        } else if (t == QStringLiteral("TbPregnancy")) {
            if (r < R::R150) {
                s.remove({"FddTreatment", "FdnReferredBy", "FddReferredBy", "FdnFeeding",
                          "FddIssueExpected"});
                // Before R150 the issue date was required and the type and maternity codes had
                // shorter rules with a default of 0.
                s.field("FddIssue").required = true;
                s.rule("FdnType", "0 OR 1 OR 2 OR 3", "0");
                s.rule("FdnMaternity", "0 OR 1 OR 2", "0");
            }
            if (r == R::R131) {
                s.remove({"FdnTreatment"});
                // R131 recorded the prophylaxis as two coded columns after FdnMaternity instead of
                // a single treatment column.
                s.insertAfter("FdnMaternity", {coded("FdnZidovudine", "0 OR 1 OR 99"),
                                               coded("FdnNevirapine", "0 OR 1 OR 99")});
            } else if (r == R::R140) {
                s.rule("FdnTreatment", "0 OR 1 OR 2 OR 3 OR 4 OR 5 OR 97 OR 98 OR 99");
            } else if (r == R::R150) {
                s.rule("FdnReferredBy", "0 OR 1 OR 2 OR 98 OR 99");
                s.rule("FdnFeeding", "0 OR 1 OR 2 OR 99");
                s.rule("FdnTreatment", "0 OR 1 OR 2 OR 3 OR 98 OR 97 OR 99");
            }
            if (r < R::R160) {
                // Before R160 both baby counts are required, limited to 0 through 5, and default
                // to 0.
                for (const char* n : {"FdnBabieBorn", "FdnBabieAlive"}) {
                    s.rule(n, "BETWEEN 0 AND 5", "0");
                    s.field(n).required = true;
                }
            }
        } else if (t == QStringLiteral("TbBabies")) {
            if (r < R::R160) {
                s.remove({"FdnARV", "FdnARVDuration", "FddBreastFeeding", "FddProphylaxis"});
                // Before R160 the ARV columns are replaced by the two older coded columns; R131's
                // test columns are then inserted after FdnNevirapine, which only exists because of
                // this insertion, so the order of the two steps matters.
                s.insertAfter("FddModified", {coded("FdnZidovudine", "0 OR 1 OR 2 OR 99"),
                                              coded("FdnNevirapine", "0 OR 1 OR 99")});
            }
            if (r == R::R131)
                s.insertAfter("FdnNevirapine",
                              {coded("FdnHIV09", "0 OR 1 OR 99"), coded("FdnHIV18", "0 OR 1 OR 99"),
                               coded("FdnPCR", "0 OR 1 OR 99")});
        } else if (t == QStringLiteral("TbPatientDiagnosis")) {
            if (r == R::R131)
                s.remove({"FddDate"});
        } else if (t == QStringLiteral("TbPatientDrug")) {
            if (r == R::R131)
                s.insertAfter("FdxReferenceDrug",
                              {plain("FdxReferenceIntolerance", ColumnType::Long)});
        } else if (t == QStringLiteral("TbFollowUpDrug")) {
            if (r < R::R150)
                s.remove({"FdxReferenceIntolerance01", "FdxReferenceIntolerance02"});
            if (r < R::R160) {
                s.remove({"FdsIntolerance01Drug", "FdsIntolerance02Drug"});
                // Before R160 the prescription rule allowed only the values 0 through 10.
                s.rule("FdnPrescription", "0 OR 1 OR 2 OR 3 OR 4 OR 5 OR 6 OR 7 OR 8 OR 9 OR 10");
            }
        } else if (t == QStringLiteral("TbFollowUpTb")) {
            if (r == R::R150)
                s.rule("FdnTbTypeExtra", "1 OR 2 OR 3 OR 4 OR 5 OR 6 OR 7 OR 8 OR 9 OR 99");
        } else if (t == QStringLiteral("TbReference")) {
            // R131 grouped codes by an integer category instead of a group name, and had no code
            // or deletable column; any index that named FdsGroup is changed to name FdnCategorie
            // so it still refers to an existing column.
            if (r == R::R131) {
                s.remove({"FdsGroup", "FdsCode", "FdbDeletable"});
                s.insertAfter("FddModified", {{.name = "FdnCategorie",
                                               .type = ColumnType::Integer,
                                               .required = true,
                                               .allowZeroLength = false}});
                // The text columns of R131 were shorter, and releaseCodes cuts the long texts of
                // that release to 50 characters to fit.
                s.field("FdsLookupShort").size = 10;
                s.field("FdsLookup").size = 50;
                for (EngineIndexSpec& i : s.spec.indexes)
                    i.fields.replaceInStrings(QStringLiteral("FdsGroup"),
                                              QStringLiteral("FdnCategorie"));
            }
        }
    }
    return shapes;
}

// --- Code lists ------------------------------------------------------------------------

struct Code
{
    // The group name; for R131 it is turned into a category number through kCategories when the
    // row is written.
    QString group;
    int value = 0;
    QString shortText;
    QString longText;
    // Written as NULL in FdsCode when empty; R131 has no such column, so the value is dropped
    // there.
    QString code; // empty: none
    bool editable = false;
    bool deletable = false;
    bool isDefault = false;
    // Left invalid for most codes; Story::codes then stamps the row with its fixed default
    // creation date.
    QDateTime created{};
};

// The category numbers of the groups in files of 1.3.
const QHash<QString, int> kCategories = {
    {"KDIA", 2},    {"KDRG", 3}, {"KLOC", 4},   {"TDIA", 14}, {"TDRG", 15},
    {"GENDER", 26}, {"HIV", 30}, {"YESNO", 31}, {"OLD", 12},
};

// Finds the numeric code list whose name equals the group; an unknown group throws instead of
// returning a reference.
const NumericDomain& domainOf(const ClinicalDataModule& data, const QString& group)
{
    for (const NumericDomain& d : data.DAODomains.DomainNumerics())
        if (d.DomainName() == group)
            return d;
    throw std::logic_error("older file fixture: no code list " + group.toStdString());
}

// A built-in code as this release writes it.
Code declared(const ClinicalDataModule& data, const QString& group, int value)
{
    // Scans the list for the given value; the first match is used, and a value that is not in the
    // list throws below.
    for (const DomainValue& v : domainOf(data, group).Values()) {
        if (v.Value != value)
            continue;
        // To begin with, the short text and the code both take the full LookupShort; the long text
        // is cut to 100 characters, and built-in codes are never deletable.
        Code c{group,         value,
               v.LookupShort, v.Lookup.left(100),
               v.LookupShort, v.Options.testFlag(DomainValueOption::Editable),
               false,         v.Options.testFlag(DomainValueOption::Default)};
        // A "::" separator splits LookupShort into short text and code, and the code is capped at
        // 25 characters: "ABC::X1" gives short text "ABC" and code "X1". When there is only a
        // single colon, the short text loses everything from the colon on, but the code keeps the
        // full string.
        if (const qsizetype pos = v.LookupShort.indexOf(QStringLiteral("::")); pos >= 0) {
            c.shortText = v.LookupShort.left(pos);
            c.code = v.LookupShort.mid(pos + 2, 25);
        } else if (const qsizetype colon = v.LookupShort.indexOf(u':'); colon >= 0) {
            c.shortText = v.LookupShort.left(colon);
        }
        return c;
    }
    throw std::logic_error("older file fixture: no code " + std::to_string(value));
}

// Every value of the group in list order, except the values given in except; each one is rebuilt
// through declared, so the list is searched again for every entry.
QList<Code> declaredList(const ClinicalDataModule& data, const QString& group,
                         QList<int> except = {})
{
    QList<Code> codes;
    for (const DomainValue& v : domainOf(data, group).Values())
        if (!except.contains(v.Value))
            codes.append(declared(data, group, v.Value));
    return codes;
}

// A code of an older list, with the texts it had then.
Code listed(const QString& group, int value, const QString& shortText, const QString& longText,
            bool isDefault = false)
{
    // Older codes carry no code text, are neither editable nor deletable, and get the default
    // creation stamp.
    return {group, value, shortText, longText, QString(), false, false, isDefault, {}};
}

Code userCode(const QString& group, int value, const QString& shortText, const QString& longText,
              bool deletable = true)
{
    // A code added by users: it is always editable and, unless the caller says otherwise,
    // deletable.
    return {group, value, shortText, longText, QString(), true, deletable, false, {}};
}

// The drug list of 1.4: old code -> code of this release (the drugs 2, 6, 8 and 12
// no longer exist).
const QMap<int, int> kDrugs14 = {
    {0, 90},   {1, 190},  {3, 280},  {4, 130},  {5, 100},  {7, 140},  {9, 170},  {10, 240},
    {11, 230}, {13, 220}, {14, 160}, {15, 260}, {16, 270}, {17, 440}, {18, 450}, {19, 460},
    {20, 470}, {21, 480}, {22, 490}, {23, 500}, {24, 510}, {25, 520}, {26, 400}, {27, 410},
};
// The four old drug numbers that kDrugs14 has no entry for are written with the short and long
// texts given here.
const QMap<int, std::pair<const char*, const char*>> kObsoleteDrugs = {
    {2, {"CBV", "Combivir"}},
    {6, {"DDC", "Zalcitabine"}},
    {8, {"DLV", "Delavirdine"}},
    {12, {"TZV", "Trizivir"}},
};

// Builds the 1.4 drug list under the old numbers 0 through 27. Mapped drugs take their current
// texts but keep the old number and lose the default flag; the four obsolete numbers come from
// kObsoleteDrugs. Number 28 is the users' own drug.
QList<Code> drugs14(const ClinicalDataModule& data)
{
    QList<Code> codes;
    for (int old = 0; old <= 27; ++old) {
        Code c;
        if (kObsoleteDrugs.contains(old)) {
            c = listed("KDRG", old, kObsoleteDrugs[old].first, kObsoleteDrugs[old].second);
        } else {
            // Every number from 0 to 27 that is not obsolete must have an entry in kDrugs14,
            // otherwise the default 0 would be looked up as a current code.
            c = declared(data, "KDRG", kDrugs14[old]);
            c.value = old;
            c.isDefault = false;
        }
        c.code = c.shortText; // 1.4 kept the short text as the code
        codes.append(c);
    }
    codes.append(userCode("KDRG", 28, "LOCAL1", "Local drug"));
    return codes;
}

// Turns the 1.4 list into 1.3 numbering: old 17 to 21 and 28 are dropped, and 22 to 27 move down
// five places, so old 22 (current 490) becomes 17. Codes are cleared, nothing is editable, and the
// user drug takes number 23.
QList<Code> drugs13(const ClinicalDataModule& data)
{
    QList<Code> codes;
    for (const Code& c14 : drugs14(data)) {
        if (c14.value >= 17 && c14.value <= 21)
            continue; // the five "Other ARV" came with 1.4
        if (c14.value == 28)
            continue;
        Code c = c14;
        // The same shift is made in Story::drug for R131, so that both sides agree on the number
        // of a drug.
        c.value = c14.value > 21 ? c14.value - 5 : c14.value;
        c.code.clear();
        c.editable = false;
        codes.append(c);
    }
    codes.append(userCode("KDRG", 23, "MYARV", "My local ARV"));
    return codes;
}

QList<Code> releaseCodes(const ClinicalDataModule& data, R r)
{
    QList<Code> codes;
    // KDIA codes numbered 34 and above get this creation stamp in R150 and R160, so diagnoses
    // entered before and after the list can be told apart.
    const QDateTime listOf15(QDate(2009, 3, 1), QTime(12, 0));
    if (r == R::R131) {
        // R131 has only KDIA codes up to 33, with long texts cut to fit its 50-character column
        // and no code text.
        for (Code c : declaredList(data, "KDIA")) {
            if (c.value > 33)
                continue;
            c.shortText[3] = u'-'; // "WS3D10" was written "WS3-10"
            c.longText = c.longText.left(50);
            c.code.clear();
            codes.append(c);
        }
        codes += drugs13(data);
        // TDRG code 11 is left out in R131 and kept from R140 on.
        codes += declaredList(data, "TDRG", {11});
    } else if (r == R::R140) {
        for (Code c : declaredList(data, "KDIA")) {
            if (c.value > 33)
                continue;
            c.code.clear();
            codes.append(c);
        }
        codes += drugs14(data);
        codes += declaredList(data, "TDRG");
        // R140 has its own delivery and prophylaxis lists, with texts and numbers that differ from
        // the current lists; only "Not specified" is the default.
        codes += {listed("TPREGNACY", 0, "V", "Vaginal"),
                  listed("TPREGNACY", 1, "C", "Caesarean section"),
                  listed("TPREGNACY", 2, "E", "Emergency caesarean"),
                  listed("TPREGNACY", 3, "F", "Forceps"),
                  listed("PTTT", 1, "ZDV", "Zidovudine"),
                  listed("PTTT", 2, "ZDV+NVP", "Zidovudine + Nevirapine"),
                  listed("PTTT", 3, "NVPsd", "NVPsd"),
                  listed("PTTT", 4, "NVP+CBV", "NVPsd + Combivir"),
                  listed("PTTT", 5, "HAART", "Triple therapy"),
                  listed("PTTT", 97, "N", "None"),
                  listed("PTTT", 98, "O", "Other"),
                  listed("PTTT", 99, "NS", "Not specified", true)};
    } else {
        for (Code c : declaredList(data, "KDIA")) {
            if (c.value >= 34)
                c.created = listOf15;
            codes.append(c);
        }
        // The long texts are read in a first pass and swapped in a second, so the code numbers and
        // keys stay unchanged and only the texts trade places.
        if (r == R::R160) {
            // This release showed the texts of 29 and 31 the wrong way round.
            QString t29, t31;
            for (const Code& c : codes) {
                if (c.value == 29)
                    t29 = c.longText;
                if (c.value == 31)
                    t31 = c.longText;
            }
            for (Code& c : codes) {
                if (c.value == 29)
                    c.longText = t31;
                else if (c.value == 31)
                    c.longText = t29;
            }
            codes += declaredList(data, "KDRG");
            codes += declaredList(data, "KINT");
        } else {
            // R150 lacks these current drug and intolerance codes; intolerance 36 is taken by a
            // user code instead, and Story::write refers to it by that number.
            codes += declaredList(data, "KDRG", {85, 87, 88, 89, 255, 282, 284, 286});
            codes += declaredList(data, "KINT", {36, 37, 38, 39, 40, 41, 42, 43});
            codes.append(userCode("KINT", 36, "MYINT", "My intolerance"));
        }
        codes += declaredList(data, "TDRG");
        codes += declaredList(data, "TPREGNACY");
        codes += declaredList(data, "PTTT");
        codes += declaredList(data, "KREG");
    }
    codes += declaredList(data, "GENDER");
    codes += declaredList(data, "TDIA");
    codes += declaredList(data, "YESNO");
    // Both sites are user codes; they are deletable in every release except R131, whose table has
    // no deletable column.
    codes.append(userCode("KLOC", 1, "SITEA", "Site A", r != R::R131));
    codes.append(userCode("KLOC", 2, "SITEB", "Site B", r != R::R131));
    // Only R131 still has the category with no use; it appears in kCategories as 12.
    if (r == R::R131)
        codes.append(listed("OLD", 1, "X", "A list no longer used"));
    return codes;
}

// --- Rows --------------------------------------------------------------------------------

using Values = QList<std::pair<QString, QVariant>>;

// Inserts rows, preparing each column set once.
class Writer
{
public:
    // Holds a reference only, so the database must outlive the writer and every statement it has
    // prepared.
    explicit Writer(EngineDatabase& db) : m_db(db) {}

    // Inserts one row and returns the key the engine reports for it. Statements are cached by
    // table and ordered column list, so rows with the same columns reuse one prepared INSERT,
    // while listing the same columns in another order prepares a new one.
    qint64 insert(const QString& table, const Values& values)
    {
        QStringList names;
        for (const auto& v : values)
            names.append(v.first);
        const QString key = table + u'|' + names.join(u',');
        auto it = m_statements.find(key);
        if (it == m_statements.end()) {
            QStringList params;
            // Parameters are named :p0, :p1, … in column order and bound by position below, so
            // names and values have to stay paired in the same list.
            for (int i = 0; i < names.size(); ++i)
                params.append(QStringLiteral(":p%1").arg(i));
            it = m_statements
                     .emplace(key, m_db.prepare("INSERT INTO " + table + " (" + names.join(", ") +
                                                ") VALUES (" + params.join(", ") + ")"))
                     .first;
        }
        EngineStatement& st = it->second;
        for (int i = 0; i < values.size(); ++i)
            st.bind(i, values[i].second);
        st.execute();
        // Resetting after each execution lets the cached statement be bound again for the next row
        // of the same shape.
        st.reset();
        return m_db.lastInsertId();
    }

private:
    EngineDatabase& m_db;
    // Keyed by "table|col1,col2,…"; entries live as long as the writer.
    std::map<QString, EngineStatement> m_statements;
};

// A midnight timestamp; every date column here is written as a full date and time.
QVariant date(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

// Writes the rows of one release into an open database, using that release's columns and code
// numbers. codes() has to run first: key(), drug() and every row that points at a code read the
// keys it records, and patient() records the patient keys that visits, pregnancies and drug lines
// use.
class Story
{
public:
    Story(const ClinicalDataModule& data, EngineDatabase& db, R r) : m_data(data), m_w(db), m_r(r)
    {
    }

    void codes()
    {
        for (const Code& c : releaseCodes(m_data, m_r)) {
            Values v;
            // Codes without their own creation stamp get a fixed default, used for both the
            // created and the modified column.
            const QVariant created = c.created.isValid() ? QVariant(c.created) : date(2007, 1, 1);
            v << std::pair{"FddCreated", created} << std::pair{"FddModified", created};
            // kCategories.value returns 0 for a group it does not list.
            if (m_r == R::R131)
                v << std::pair{"FdnCategorie", kCategories.value(c.group)};
            else
                v << std::pair{"FdsGroup", c.group};
            v << std::pair{"FdnValue", c.value} << std::pair{"FdsLookupShort", c.shortText}
              << std::pair{"FdsLookup", c.longText} << std::pair{"FdbEditable", c.editable}
              << std::pair{"FdbDefault", c.isDefault};
            if (m_r != R::R131)
                v << std::pair{"FdbDeletable", c.deletable}
                  << std::pair{"FdsCode", c.code.isEmpty() ? QVariant() : QVariant(c.code)};
            // Keys are stored under (group, number) in that release's numbering; a repeated pair
            // would overwrite the earlier key.
            m_codes[{c.group, c.value}] = m_w.insert("TbReference", v);
        }
    }

    // The key of a code of this release.
    qint64 key(const QString& group, int value) const
    {
        need(m_codes.contains({group, value}),
             QStringLiteral("no code %1/%2").arg(group).arg(value));
        return m_codes.value({group, value});
    }

    // The drug of today's code `value` in this release's numbering.
    qint64 drug(int value) const
    {
        // From R150 on, the current numbering is used directly. Earlier releases find the old
        // number through kDrugs14, and R131 shifts 22 to 27 down by five as drugs13 does:
        // drug(490) finds old 22, which in R131 becomes 17.
        if (m_r >= R::R150)
            return key("KDRG", value);
        int old = kDrugs14.key(value, -1);
        need(old >= 0, QStringLiteral("drug %1 has no older code").arg(value));
        if (m_r == R::R131 && old > 21)
            old -= 5;
        return key("KDRG", old);
    }
    // Old number 2 exists only in the 1.3 and 1.4 lists, so this may only be called for releases
    // before R150.
    qint64 obsoleteDrug() const { return key("KDRG", 2); }
    // The users' own drug is 23 in the 1.3 numbering and 28 in the 1.4 numbering.
    qint64 userDrug() const { return key("KDRG", m_r == R::R131 ? 23 : 28); }

    qint64 patient(const QString& id, const Values& own)
    {
        // Gender, HIV status and HIV date are always set; the caller's columns are appended after
        // them.
        Values v{{"FdsId", id}, {"FdnGender", 1}, {"FdnHIV", 1}, {"FddHIV", date(2006, 5, 1)}};
        v += own;
        // The key is kept under the patient id, which visit() and the writing steps look up later.
        return m_patients[id] = m_w.insert("TbPatient", v);
    }

    qint64 visit(const QString& id, const QVariant& when, const Values& own = {})
    {
        // m_patients.value gives 0 for an id that was never written, so patients must be written
        // before their visits.
        Values v{{"FdxReferencePatient", m_patients.value(id)},
                 {"FdnType", 0},
                 {"FddVisit", when},
                 {"FdrWeight", 61.5},
                 {"FdnLymphocyteCD4", 350}};
        v += own;
        return m_w.insert("TbFollowUp", v);
    }

    void visitDrug(qint64 visit, qint64 drug, const Values& own = {})
    {
        Values v{
            {"FdxReferenceFollowUp", visit}, {"FdxReferenceDrug", drug}, {"FdnPrescription", 0}};
        v += own;
        m_w.insert("TbFollowUpDrug", v);
    }

    void diagnosis(const QString& table, const QString& owner, qint64 ownerKey, qint64 diagnosis,
                   const QVariant& modified)
    {
        m_w.insert(table, {{owner, ownerKey},
                           {"FdxReferenceDiagnosis", diagnosis},
                           {"FddCreated", modified},
                           {"FddModified", modified}});
    }

    void write()
    {
        // Codes first: every reference below depends on the keys they leave in m_codes.
        codes();
        // Six patients of the cohort and eight children born to four of them.
        const QStringList cohort{"C001", "C002", "C003", "C004", "C005", "C006"};
        if (m_r == R::R131) {
            // Birth dates, estimated (FdbBirth) from years and months.
            const QList<std::tuple<bool, QVariant, QVariant, QVariant>> ages = {
                {false, date(1970, 5, 1), {}, {}}, // a known birth date
                {true, date(1970, 1, 1), 35, {}},  // 35 years
                {true, date(2004, 1, 1), {}, 6},   // 180 days: 6 months
                {true, date(2005, 3, 1), {}, 1},   // 30 days: 30 days
                {true, date(2000, 1, 1), 1, {}},   // 365 days: 12 months
                {true, date(1990, 1, 1), 2, 3},    // 820 days: 2 years
            };
            for (int i = 0; i < cohort.size(); ++i) {
                const auto& [estimated, birth, years, months] = ages[i];
                patient(cohort[i], {{"FddBirth", birth},
                                    {"FdbBirth", estimated},
                                    {"FdnAgeYear", years},
                                    {"FdnAgeMonth", months}});
            }
            // Estimated, but the age it came from was never recorded.
            patient("E001", {{"FddBirth", date(1980, 7, 1)}, {"FdbBirth", true}});
        } else {
            // After R131, the first patient keeps a known birth date and the others record an age
            // of 30 + i with unit 3 and an age date instead.
            patient("C001", {{"FddBirth", date(1970, 5, 1)}});
            for (int i = 1; i < cohort.size(); ++i)
                patient(cohort[i],
                        {{"FdnAge", 30 + i}, {"FdnAgeUnit", 3}, {"FddAgeDate", date(2007, 1, 1)}});
        }
        // The eight children C101 to C108 are patients too; the babies loop links them to the
        // pregnancies.
        for (int i = 1; i <= 8; ++i)
            patient(QStringLiteral("C10%1").arg(i), {{"FddBirth", date(2008, 6, i)}});

        // Two visits each; laboratory values in the columns of the release.
        QHash<QString, qint64> first, second;
        for (int i = 0; i < cohort.size(); ++i) {
            Values lab;
            // Only the first patient has a creatinine value, as an integer in R131's column and as
            // a real in the later one.
            if (i == 0)
                lab << (m_r == R::R131 ? std::pair<QString, QVariant>{"FdnCreatinine", 80}
                                       : std::pair<QString, QVariant>{"FdrCreatinine", 80.5});
            // HBsAg and ALAT exist only after R131, so they are written for C001 and C002 only in
            // later releases.
            if (m_r != R::R131 && i < 2)
                lab << std::pair<QString, QVariant>{"FdnHBsAg", i + 1}
                    << std::pair<QString, QVariant>{"FdnAlat", 120};
            first[cohort[i]] = visit(cohort[i], date(2008, 1, 10 + i), lab);
            second[cohort[i]] = visit(cohort[i], date(2009, 4, 10 + i));
        }

        // Drug lines: kept, renumbered, obsolete and the users' own drugs.
        visitDrug(first["C001"], drug(90));
        // Current code 130 maps to old 4 before R150, so this line keeps its number, while 490 in
        // the next line is renumbered (22 in R140, 17 in R131).
        visitDrug(first["C001"], drug(130));
        visitDrug(first["C002"], drug(490));
        if (m_r < R::R150) {
            // The obsolete drug and the user drug exist only before R150; the patient drug line
            // that points at the obsolete drug needs the same condition.
            visitDrug(first["C001"], obsoleteDrug());
            visitDrug(first["C002"], userDrug());
            m_w.insert("TbPatientDrug", {{"FdxReferencePatient", m_patients["C001"]},
                                         {"FdxReferenceDrug", obsoleteDrug()}});
        }
        // Current 480, 400 and 230 are old 21, 26 and 11, so R140 gets lines at the edges of its
        // own numbering.
        if (m_r == R::R140)
            for (int code : {480, 400, 230})
                visitDrug(first["C003"], drug(code));
        // Intolerance references exist from R150 on; KINT 36 is the user code in R150 and a
        // built-in code in R160.
        if (m_r >= R::R150)
            visitDrug(first["C003"], drug(230),
                      {{"FdxReferenceIntolerance01", key("KINT", 36)},
                       {"FdxReferenceIntolerance02", key("KINT", 5)}});
        m_w.insert("TbPatientDrug", {{"FdxReferencePatient", m_patients["C001"]},
                                     {"FdxReferenceDrug", drug(160)},
                                     {"FdnDuration", 6.0}});

        // Diagnoses; from 1.5 on, records entered before and after the list of 1.5.
        diagnosis("TbPatientDiagnosis", "FdxReferencePatient", m_patients["C001"], key("KDIA", 5),
                  date(2007, 6, 1));
        diagnosis("TbFollowUpDiagnosis", "FdxReferenceFollowUp", first["C001"], key("KDIA", 12),
                  date(2008, 1, 10));
        if (m_r >= R::R150) {
            // Codes 29 and 31 are the pair whose texts R160 swapped; the diagnoses use both and
            // mix modification times before, on and after the listOf15 stamp.
            const qint64 k29 = key("KDIA", 29), k31 = key("KDIA", 31);
            const QString P = "TbPatientDiagnosis", pk = "FdxReferencePatient";
            diagnosis(P, pk, m_patients["C001"], k31, date(2009, 6, 1));
            diagnosis(P, pk, m_patients["C002"], k29, date(2009, 6, 1));
            diagnosis(P, pk, m_patients["C003"], k31, date(2008, 12, 1));
            diagnosis(P, pk, m_patients["C004"], k29, date(2009, 6, 1));
            diagnosis(P, pk, m_patients["C004"], k31, date(2009, 6, 1));
            // The same day as the listOf15 stamp but at an earlier hour, so it lies just before
            // the list.
            diagnosis(P, pk, m_patients["C005"], k31, QDateTime(QDate(2009, 3, 1), QTime(8, 0)));
            const QString F = "TbFollowUpDiagnosis", fk = "FdxReferenceFollowUp";
            diagnosis(F, fk, second["C001"], k31, date(2009, 4, 10));
            diagnosis(F, fk, second["C002"], k29, date(2009, 4, 11));
            diagnosis(F, fk, first["C003"], k29, date(2008, 1, 12));
        }

        // Pregnancies, in the columns of the release.
        QHash<QString, qint64> pregnancy;
        for (int i = 0; i < cohort.size(); ++i) {
            Values v{{"FdxReferencePatient", m_patients[cohort[i]]},
                     {"FddIssue", date(2008, 6, 1 + i)},
                     {"FdnBabieBorn", i < 4 ? 2 : 0},
                     {"FdnBabieAlive", i < 4 ? 2 : 0}};
            // Before R150, type and maternity are written with the older codes; R150 and later set
            // them in the last branch instead.
            if (m_r < R::R150)
                v << std::pair<QString, QVariant>{"FdnType", QList{0, 1, 2, 3, 0, 0}[i]}
                  << std::pair<QString, QVariant>{"FdnMaternity", QList{0, 1, 2, 0, 0, 0}[i]};
            if (m_r == R::R131) {
                const QList<std::pair<int, int>> zn = {{1, 0}, {0, 1},   {0, 0},
                                                       {1, 1}, {99, 99}, {1, 99}};
                v << std::pair<QString, QVariant>{"FdnZidovudine", zn[i].first}
                  << std::pair<QString, QVariant>{"FdnNevirapine", zn[i].second};
            } else if (m_r == R::R140) {
                // R140 uses the one treatment column with codes from its own PTTT list; the last
                // value, 97, is "None".
                v << std::pair<QString, QVariant>{"FdnTreatment", QList{1, 2, 3, 4, 5, 97}[i]};
            } else {
                // 1.5 still had a feeding code 2 and a referral code 2.
                const bool of15 = m_r == R::R150;
                // Feeding and referral code 2 appear only in R150, whose rules allow them; R160
                // writes 99 and 98 in their place.
                v << std::pair<QString, QVariant>{"FdnType", QList{0, 1, 99, 0, 0, 0}[i]}
                  << std::pair<QString, QVariant>{"FdnMaternity", QList{0, 1, 2, 99, 0, 0}[i]}
                  << std::pair<QString, QVariant>{"FdnFeeding",
                                                  QList{0, 1, of15 ? 2 : 99, 99, 0, 0}[i]}
                  << std::pair<QString, QVariant>{"FdnReferredBy",
                                                  QList{of15 ? 2 : 98, 0, 1, 99, 0, 0}[i]}
                  << std::pair<QString, QVariant>{"FddReferredBy", date(2008, 2, 1)}
                  << std::pair<QString, QVariant>{"FdnTreatment", QList{0, 1, 2, 3, 97, 98}[i]};
            }
            // Pregnancy keys are kept by mother so each baby can point at its pregnancy.
            pregnancy[cohort[i]] = m_w.insert("TbPregnancy", v);
        }

        // Babies: the prophylaxis in the two old columns, or already as today.
        const QList<std::pair<int, int>> babyZn = {{1, 99}, {0, 1}, {2, 1},   {1, 1},
                                                   {1, 0},  {0, 0}, {99, 99}, {0, 99}};
        for (int i = 0; i < 8; ++i) {
            // Babies i and i + 1 (for even i) share mother cohort[i / 2], so only the first four
            // mothers have children, matching their count of 2; baby i is patient C10(i + 1).
            Values v{{"FdxReferencePregnancy", pregnancy[cohort[i / 2]]},
                     {"FdxReferencePatient", m_patients[QStringLiteral("C10%1").arg(i + 1)]}};
            if (m_r < R::R160)
                v << std::pair<QString, QVariant>{"FdnZidovudine", babyZn[i].first}
                  << std::pair<QString, QVariant>{"FdnNevirapine", babyZn[i].second};
            else
                v << std::pair<QString, QVariant>{"FdnARV", 2}
                  << std::pair<QString, QVariant>{"FdnARVDuration", 1};
            m_w.insert("TbBabies", v);
        }

        // The TB table exists only from R150 on, and it refers to regime 1 from KREG, which only
        // those releases list.
        if (m_r >= R::R150)
            m_w.insert("TbFollowUpTb", {{"FdxReferencePatient", m_patients["C001"]},
                                        {"FdxReferenceRegime", key("KREG", 1)},
                                        {"FddTreatmentFrom", date(2008, 2, 1)},
                                        {"FdnTbTypeExtra", 6}});
    }

    // A row in each table the upgrade reads with every optional column empty: required
    // columns without a default get the values below, the others their defaults (but a
    // prescription, whose default the rule of older releases refuses).
    void writeEmptyRows(const QList<Shape>& shapes)
    {
        // Column values are looked up by name alone, so one entry serves every table that has that
        // column.
        const QVariant day = date(2009, 1, 1);
        QHash<QString, QVariant> values{
            {"FdsId", "N001"},
            {"FddVisit", day},
            {"FddIssue", day},
            {"FddReferredBy", day},
            {"FddTreatmentFrom", day},
            {"FdnValue", 3},
            {"FdsLookupShort", "EMPTY"},
            {"FdsLookup", "Code with empty columns"},
            {"FdnCategorie", kCategories.value("KLOC")},
            {"FdxReferenceDiagnosis", key("KDIA", 1)},
            {"FdxReferenceDrug", drug(90)},
            {"FdnPrescription", 0},
        };
        // KREG codes exist only from R150 on; before that no table in the shapes has this column.
        if (m_r >= R::R150)
            values["FdxReferenceRegime"] = key("KREG", 1);
        // Masters before their details; the key of each row is there for the next ones.
        const QList<std::pair<QString, QString>> tables = {
            {"TbReference", {}},
            {"TbPatient", "FdxReferencePatient"},
            {"TbFollowUp", "FdxReferenceFollowUp"},
            {"TbPregnancy", "FdxReferencePregnancy"},
            {"TbBabies", {}},
            {"TbPatientDiagnosis", {}},
            {"TbPatientDrug", {}},
            {"TbFollowUpDiagnosis", {}},
            {"TbFollowUpDrug", {}},
            {"TbFollowUpTb", {}},
        };
        // Tables missing from the release shapes are skipped; because of the table order, each key
        // column written here is set before the details that read it.
        for (const auto& [table, keyColumn] : tables) {
            const auto shape = std::find_if(shapes.cbegin(), shapes.cend(),
                                            [&](const Shape& s) { return s.spec.name == table; });
            if (shape == shapes.cend())
                continue; // a table this release did not have
            Values row;
            for (const EngineFieldSpec& f : shape->spec.fields) {
                // Booleans count as defaulted even without an explicit default.
                const bool defaulted = !f.defaultValue.isEmpty() || f.type == ColumnType::Boolean;
                // Optional, auto-increment and defaulted columns are left out unless the map has a
                // value for them; this way FdnPrescription is still written with 0 despite its
                // default.
                if (!f.required || (f.attributes & dao::dbAutoIncrField) ||
                    (defaulted && !values.contains(f.name)))
                    continue;
                // A required column without a default and without a value in the map stops the
                // fixture.
                need(values.contains(f.name), "no value for the required " + table + "." + f.name);
                row << std::pair{f.name, values.value(f.name)};
            }
            // The row key is kept under the table's key column, if any, for the detail rows that
            // follow.
            const qint64 rowKey = m_w.insert(table, row);
            if (!keyColumn.isEmpty())
                values[keyColumn] = rowKey;
        }
    }

    // Many patients with their visits, for benchmarks.
    void writeBulk(int patients, int visits)
    {
        // Codes are written first because lamivudine and every visit drug line need their keys.
        codes();
        const qint64 lamivudine = drug(90);
        // Visits are spread evenly, at least one per patient: 10 patients and 35 visits give 3
        // each, so 30 are written; 3 patients and 2 visits give 1 each, and the written limit
        // stops before the third patient.
        const int perPatient = qMax(1, visits / qMax(1, patients));
        int written = 0;
        for (int p = 0; p < patients; ++p) {
            // Ids are zero-padded to six digits, such as B000007, so they sort in creation order.
            const QString id = QStringLiteral("B%1").arg(p, 6, 10, QLatin1Char('0'));
            if (m_r == R::R131)
                patient(id, {{"FddBirth", date(1960 + p % 40, 1 + p % 12, 1 + p % 28)},
                             {"FdbBirth", p % 3 == 0},
                             {"FdnAgeYear", p % 3 == 0 ? QVariant(20 + p % 50) : QVariant()},
                             {"FdnAgeMonth", QVariant()}});
            else
                patient(id, {{"FddBirth", date(1960 + p % 40, 1 + p % 12, 1 + p % 28)}});
            for (int v = 0; v < perPatient && written < visits; ++v, ++written) {
                Values lab;
                if (m_r == R::R131)
                    lab << std::pair<QString, QVariant>{"FdnCreatinine", 60 + v % 40};
                // Each patient's visits are 30 days apart and start at an offset of p % 7 days;
                // every even-numbered visit gets a lamivudine line.
                const qint64 key = visit(
                    id, QDateTime(QDate(2005, 1, 1).addDays(v * 30 + p % 7), QTime(6, 0)), lab);
                if (v % 2 == 0)
                    visitDrug(key, lamivudine);
            }
        }
    }

private:
    const ClinicalDataModule& m_data;
    Writer m_w;
    R m_r;
    QMap<std::pair<QString, int>, qint64> m_codes;
    QHash<QString, qint64> m_patients;
};

// The stored queries of an older file: replaced by the upgrade.
void writeQueries(EngineDatabase& db, R r)
{
    // R131 selects drugs by category 3, the number kCategories gives KDRG; later releases select
    // them by group name.
    if (r == R::R131) {
        db.createQueryDef("TbDrug", "SELECT * FROM TbReference WHERE FdnCategorie=3 ORDER BY "
                                    "FdnValue");
    } else {
        db.createQueryDef("TbDrug", "SELECT FdxReference, FdsLookupShort, FdsCode FROM "
                                    "TbReference WHERE FdsGroup=\"KDRG\" ORDER BY FdnValue");
    }
    // A second query that every release has, regardless of the code layout.
    db.createQueryDef("Qr 1 : Patients", "SELECT FdsId FROM TbPatient");
}

} // namespace

// Gives the version text an older file stores; a value outside the four releases yields an empty
// string.
QString olderVersionText(OlderRelease release)
{
    switch (release) {
    case R::R131:
        return QStringLiteral("v1.3.1.0009");
    case R::R140:
        return QStringLiteral("v1.4.0.0500");
    case R::R150:
        return QStringLiteral("v1.5.0.0701");
    case R::R160:
        return QStringLiteral("v1.6.0.0285");
    }
    return QString();
}

void writeOlderFile(const ClinicalDataModule& data, const QString& path,
                    const OlderFileOptions& options)
{
    const R r = options.release;
    // An empty password in the options means the module's standard database password is used.
    const QString password =
        options.password.isEmpty() ? ClinicalDataModule::DatabasePassword : options.password;
    auto db = dbEngine().createDatabase(path, connectText(password));
    // No release before the trail kept one: the rows come without history.
    db->suspendTrail(true);
    // The version property is omitted when withoutVersion is set; otherwise options.version
    // overrides the release's own text.
    if (!options.withoutVersion)
        db->properties().append(QStringLiteral("Version Korvalden"), ColumnType::Text,
                                options.version.isEmpty() ? olderVersionText(r) : options.version);
    // The shapes are kept unchanged until the end, because byName holds pointers into this list
    // and writeEmptyRows reads it.
    const QList<Shape> shapes = releaseShapes(data, r);
    // The whole file is written in one transaction, committed only after every row.
    db->beginTrans();
    QHash<QString, const Shape*> byName;
    for (const Shape& s : shapes) {
        // Tables are created before any relation, and relations before any rows.
        db->createTableDef(s.spec);
        byName[s.spec.name] = &s;
    }
    for (const RelationDef& rel : data.DAORelations.Relations()) {
        const Shape* from = byName.value(rel.TableFrom());
        const Shape* to = byName.value(rel.TableTo());
        // A relation is created only when both tables and both columns exist in this release's
        // shapes; the rest are skipped without error.
        if (!from || !to || !from->has(rel.FieldFrom()) || !to->has(rel.FieldTo()))
            continue;
        db->createRelation({.name = rel.Name(),
                            .table = rel.TableFrom(),
                            .foreignTable = rel.TableTo(),
                            .attributes = rel.EngineAttributes(),
                            .fields = {{.name = rel.FieldFrom(), .foreignName = rel.FieldTo()}}});
    }
    // Queries are stored before the rows; they refer only to tables that already exist.
    writeQueries(*db, r);
    Story story(data, *db, r);
    // Bulk mode replaces the full story; either way, codes() is run first.
    if (options.bulkPatients > 0)
        story.writeBulk(options.bulkPatients, options.bulkVisits);
    else
        story.write();
    // Empty rows come after the story, since they need the code keys that codes() records.
    if (options.emptyRows)
        story.writeEmptyRows(shapes);
    // Closing after the commit leaves a complete file on disk for the upgrade to open.
    db->commitTrans();
    db->close();
}

} // namespace tenrod::test
