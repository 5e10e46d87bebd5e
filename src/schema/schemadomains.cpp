// Domains: assignment rules, completion of domains and of table field definitions,
// template expansion and propagation of changes.
#include "schema/schemadomains.h"

#include "app/messages.h"
#include "language/translationstore.h"
#include "schema/engineaccess.h"
#include "schema/schematables.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tenrod {

namespace {

const QString kNow = QStringLiteral("Now()");
const QString kEmptyMacro = QStringLiteral("%EMPTY");

// A date format with its two-digit year widened, so that written dates read back
// to the same day.
QString withFullYear(QString format)
{
    // Without the check a format that already has "yyyy" would grow to eight letters; with it
    // "dd/MM/yy" becomes "dd/MM/yyyy" and "dd/MM/yyyy" stays as it is.
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return format;
}

// A format whose numeric day, month and hour sections accept one or two digits,
// as dates are typed ("1/2/2021").
QString lenient(QString format)
{
    // The lookarounds shorten only runs of exactly two letters, so "dd/MM/yyyy HH:mm" becomes
    // "d/M/yyyy H:mm" while "ddd", "dddd" and "MMMM" (day and month names) are left untouched.
    static const QRegularExpression day(QStringLiteral("(?<!d)dd(?!d)"));
    static const QRegularExpression month(QStringLiteral("(?<!M)MM(?!M)"));
    static const QRegularExpression hour(QStringLiteral("(?<!H)HH(?!H)"));
    format.replace(day, QStringLiteral("d"));
    format.replace(month, QStringLiteral("M"));
    format.replace(hour, QStringLiteral("H"));
    return format;
}

} // namespace

// For example LookupShort "M" and Lookup "Male" give "M / Male".
QString DomainValue::DisplayName() const
{
    return LookupShort + QStringLiteral(" / ") + Lookup;
}

// --- CustomDomain ----------------------------------------------------------

void CustomDomain::setName(const QString& value)
{
    // An unchanged name returns early, so it neither reports a change nor touches the pending old
    // name.
    if (m_name == value)
        return;
    // Keep the oldest name not yet propagated, so that fields still naming it are
    // renamed even after several renames in update mode.
    if (m_oldName.isEmpty())
        m_oldName = m_name;
    m_name = value;
    Changed();
}

// --- Domain ----------------------------------------------------------------

Domain::Domain(const DomainSpec& decl)
    : CustomDomain(decl.Name), m_c(decl), m_lookupDataset(decl.LookupDataset)
{
    // Names are normalised as the setters do it, so " bb " given in a declaration is stored as
    // "BB", the same as setFieldNameDBase(" bb ") would store it.
    m_c.FieldName = decl.FieldName.trimmed();
    m_c.FieldNameDBase = decl.FieldNameDBase.trimmed().toUpper();
    m_c.LookupDataset = nullptr; // held by m_lookupDataset, cleared on destruction
}

void Domain::setAlignment(Alignment value)
{
    assign(m_c.alignment, value);
}
void Domain::setColumnVisible(bool value)
{
    assign(m_c.ColumnVisible, value);
}
void Domain::setColumnWidth(int value)
{
    assign(m_c.ColumnWidth, value);
}
void Domain::setDescription(const QString& value)
{
    assign(m_c.Description, value);
}
void Domain::setDescriptionShort(const QString& value)
{
    assign(m_c.DescriptionShort, value);
}
void Domain::setDisplayLabel(const QString& value)
{
    assign(m_c.DisplayLabel, value);
}
void Domain::setDisplayLabelDBase(const QString& value)
{
    assign(m_c.DisplayLabelDBase, value);
}
void Domain::setEditMask(const QString& value)
{
    assign(m_c.EditMask, value);
}
void Domain::setFieldName(const QString& value)
{
    assign(m_c.FieldName, value.trimmed());
}
void Domain::setFieldNameDBase(const QString& value)
{
    assign(m_c.FieldNameDBase, value.trimmed().toUpper());
}
void Domain::setHint(const QString& value)
{
    assign(m_c.Hint, value);
}
void Domain::setKeyFields(const QString& value)
{
    assign(m_c.KeyFields, value);
}
void Domain::setLookupCache(bool value)
{
    assign(m_c.LookupCache, value);
}
// The dataset is held outside m_c, so this setter keeps its own equality test and reports
// Changed() itself instead of using assign.
void Domain::setLookupDataset(QObject* value)
{
    if (m_lookupDataset == value)
        return;
    m_lookupDataset = value;
    Changed();
}
void Domain::setLookupKeyFields(const QString& value)
{
    assign(m_c.LookupKeyFields, value);
}
void Domain::setLookupResultField(const QString& value)
{
    assign(m_c.LookupResultField, value);
}
void Domain::setLookupResultFields(const QString& value)
{
    assign(m_c.LookupResultFields, value);
}
void Domain::setLookupResultIndex(int value)
{
    assign(m_c.LookupResultIndex, value);
}
void Domain::setOptions(DomainOptions value)
{
    assign(m_c.Options, value);
}
void Domain::setOrigin(const QString& value)
{
    assign(m_c.Origin, value);
}
void Domain::setReadOnly(bool value)
{
    assign(m_c.ReadOnly, value);
}
void Domain::setRequired(bool value)
{
    assign(m_c.Required, value);
}
void Domain::setValidationRule(const QString& value)
{
    assign(m_c.ValidationRule, value);
}
void Domain::setValidationText(const QString& value)
{
    assign(m_c.ValidationText, value);
}
void Domain::setVisible(bool value)
{
    assign(m_c.Visible, value);
}

// Null when the domain is held by no collection or by one that is not a DomainList, so a lone
// domain completes without propagating.
SchemaDomains* Domain::Component() const
{
    auto* list = dynamic_cast<DomainList*>(collection());
    return list ? list->Owner() : nullptr;
}

// The text goes into the generated hint and validation text; field types outside these six give an
// empty kind.
QString Domain::kindText() const
{
    switch (fieldType()) {
    case FieldType::String:
        return QStringLiteral("String Field");
    case FieldType::Smallint:
        return QStringLiteral("Small Integer Field");
    case FieldType::Integer:
        return QStringLiteral("Integer Field");
    case FieldType::Boolean:
        return QStringLiteral("Yes/No Field");
    case FieldType::Float:
        return QStringLiteral("Float Field");
    case FieldType::DateTime:
        return QStringLiteral("Datetime Field");
    default:
        return QString();
    }
}

// The order is fixed: completeBefore lets a subclass settle values first (a boolean's default),
// the generic texts follow, and completeAfter runs last so a numeric domain can replace the
// generic validation rule with a concrete one.
void Domain::CompleteDomain()
{
    completeBefore();

    const QString kind = kindText();
    QString qualifier;
    // Required and ReadOnly together give "Mandatory and Read-Only"; neither gives an empty
    // qualifier and the shorter text forms below.
    if (m_c.Required && m_c.ReadOnly)
        qualifier = QStringLiteral("Mandatory and Read-Only");
    else if (m_c.Required)
        qualifier = QStringLiteral("Mandatory");
    else if (m_c.ReadOnly)
        qualifier = QStringLiteral("Read-Only");

    // The texts are stored directly: completing must not report a new change.
    if (m_c.Options.testFlag(DomainOption::AutoHint)) {
        // For a required Integer domain: "%SD: Integer Field Mandatory%LD.|This field is a
        // Mandatory Integer Field."; %SD and %LD become the field's Description when
        // ExpandTemplate runs.
        if (!qualifier.isEmpty())
            m_c.Hint = QStringLiteral("%SD: ") + kind + u' ' + qualifier +
                       QStringLiteral("%LD.|This field is a ") + qualifier + u' ' + kind + u'.';
        else
            m_c.Hint = QStringLiteral("%SD: ") + kind + QStringLiteral("%LD.|This field is a ") +
                       u' ' + kind + u'.';
    }
    // "%CA" expands to the field's own caption, so a field keeps the label it already has.
    if (m_c.Options.testFlag(DomainOption::AutoDisplayLabel))
        m_c.DisplayLabel = QStringLiteral("%CA");
    if (m_c.Options.testFlag(DomainOption::AutoOrigin))
        m_c.Origin = QStringLiteral("%ADB");
    // "%EMPTY" makes ExpandTemplate return an empty rule unless completeAfter writes a concrete
    // rule over it.
    if (m_c.Options.testFlag(DomainOption::AutoValidateRule))
        m_c.ValidationRule = kEmptyMacro;
    // For a required Yes/No domain this gives "%CA is a Yes/No Field Mandatory.", which becomes
    // e.g. "Weight is a ..." once %CA is expanded.
    if (m_c.Options.testFlag(DomainOption::AutoValidateText)) {
        if (!qualifier.isEmpty())
            m_c.ValidationText = QStringLiteral("%CA is a ") + kind + u' ' + qualifier + u'.';
        else
            m_c.ValidationText = QStringLiteral("%CA is a ") + kind + u'.';
    }
    if (SchemaDomains* component = Component())
        component->PropagateDomain(*this);

    completeAfter();
}

void ReactToDomainChange(SchemaDomains* owner, Domain* domain)
{
    // Nothing reacts while the owner is loading; without an owner the domain is still completed
    // but not propagated here.
    if (!domain || (owner && owner->Loading()))
        return;
    domain->CompleteDomain();
    if (owner)
        owner->PropagateDomain(*domain);
}

// --- The four kinds -------------------------------------------------------------

BooleanDomain::BooleanDomain(const DomainSpec& common, const BooleanDomainSpec& own)
    : Domain(common), m_o(own)
{
}

void BooleanDomain::completeBefore()
{
    // A mandatory yes/no domain with no default gets False, which ApplyDomain writes as SBooleanNo
    // into the field's default.
    if (m_c.Required && m_o.DefaultValue == BooleanDefault::Null)
        m_o.DefaultValue = BooleanDefault::False;
}

DateTimeDomain::DateTimeDomain(const DomainSpec& common, const DateTimeDomainSpec& own)
    : Domain(common), m_o(own)
{
    // The declared default is normalised like an assigned one, so both forms store the same text.
    m_o.DefaultValue = NormalisedDateDefault(own.DefaultValue);
}

void DateTimeDomain::setDefaultValue(const QString& value)
{
    assign(m_o.DefaultValue, NormalisedDateDefault(value));
}

// "Now()" is kept, and blank or unreadable text gives an empty default. With the short format
// "dd/MM/yy", "1/2/2021 14:30" fails with " H:mm:ss", reads with " H:mm" and returns "01/02/2021
// 14:30:00". "1/2/2021 0:00" returns "01/02/2021", since a midnight time is dropped.
QString DateTimeDomain::NormalisedDateDefault(const QString& value)
{
    // Compared before trimming, so only the exact text "Now()" is kept as a function.
    if (value == kNow)
        return value;
    const QString text = value.trimmed();
    if (text.isEmpty())
        return QString();

    const QLocale locale;
    const QString shortDate = withFullYear(locale.dateFormat(QLocale::ShortFormat));
    const QString timeFormat = QStringLiteral("HH:mm:ss");
    QDateTime read;
    // The widened short format comes first so that four-digit years parse; the locale's own short
    // format (two-digit year) and then its long format follow. The first date and time pair that
    // reads stops both loops.
    for (const QString& date : {shortDate, locale.dateFormat(QLocale::ShortFormat),
                                locale.dateFormat(QLocale::LongFormat)}) {
        for (const QString& time :
             {QStringLiteral(" H:mm:ss"), QStringLiteral(" H:mm"), QString()}) {
            read = locale.toDateTime(text, lenient(date) + time);
            if (read.isValid())
                break;
        }
        if (read.isValid())
            break;
    }
    if (!read.isValid())
        return QString();
    // Like the date-time text of the platform: the time only when there is one.
    QString out = locale.toString(read.date(), shortDate);
    if (read.time() != QTime(0, 0))
        out += u' ' + read.time().toString(timeFormat);
    return out;
}

namespace {

// Any non-numeric type is turned into Integer, so a numeric domain declared as String ends up
// Integer.
FieldType numericType(FieldType type)
{
    return type == FieldType::Smallint || type == FieldType::Integer || type == FieldType::Float
               ? type
               : FieldType::Integer;
}

} // namespace

NumericDomain::NumericDomain(const DomainSpec& common, const NumericDomainSpec& own)
    : Domain(common), m_o(own)
{
    m_o.fieldType = numericType(own.fieldType);
}

void NumericDomain::setFieldType(FieldType value)
{
    assign(m_o.fieldType, numericType(value));
}

// Fixed codes (not Editable, with values) set the bounds and the rule from the code list: values
// 1, 2 and 9 give Min 1, Max 9 and "1 OR 2 OR 9" in declaration order. Without fixed codes, bounds
// 0 and 120 on a non-required domain give "NULL OR BETWEEN 0 AND 120". Both bounds at zero leave
// the rule CompleteDomain set.
void NumericDomain::completeAfter()
{
    const bool fixedCodes =
        !m_o.OptionNumerics.testFlag(NumericDomainOption::Editable) && !m_o.Values.isEmpty();
    if (fixedCodes) {
        const auto [lowest, highest] = std::minmax_element(
            m_o.Values.cbegin(), m_o.Values.cend(),
            [](const DomainValue& a, const DomainValue& b) { return a.Value < b.Value; });
        if (m_c.Options.testFlag(DomainOption::AutoMin))
            m_o.MinValue = lowest->Value;
        if (m_c.Options.testFlag(DomainOption::AutoMax))
            m_o.MaxValue = highest->Value;
    }
    if (m_c.Options.testFlag(DomainOption::AutoValidateRule)) {
        if (fixedCodes) {
            QStringList codes;
            for (const DomainValue& code : m_o.Values)
                codes.append(QString::number(code.Value));
            m_c.ValidationRule = codes.join(QStringLiteral(" OR "));
        } else if (m_o.MinValue != 0 || m_o.MaxValue != 0) {
            // Bounds are truncated toward zero before printing, so 1.9 is written as 1 and -1.9 as
            // -1.
            const QString range = QString::number(qint64(std::trunc(m_o.MinValue))) +
                                  QStringLiteral(" AND ") +
                                  QString::number(qint64(std::trunc(m_o.MaxValue)));
            m_c.ValidationRule =
                (m_c.Required ? QStringLiteral("BETWEEN ") : QStringLiteral("NULL OR BETWEEN ")) +
                range;
        }
    }
    // A Float with Precision 2 gives "#,##0.00", and one with Precision 0 or less gives "#,##0.0";
    // Smallint and Integer get "#,##0".
    if (m_c.Options.testFlag(DomainOption::AutoDisplayFormat)) {
        if (m_o.fieldType == FieldType::Float)
            m_o.DisplayFormat = m_o.Precision <= 0
                                    ? QStringLiteral("#,##0.0")
                                    : QStringLiteral("#,##0.") + QString(m_o.Precision, u'0');
        else
            m_o.DisplayFormat = QStringLiteral("#,##0");
    }
}

StringDomain::StringDomain(const DomainSpec& common, const StringDomainSpec& own)
    : Domain(common), m_o(own)
{
}

// For example Size 30 gives "String Field of 30 char", so hints and validation texts of string
// domains state their length.
QString StringDomain::kindText() const
{
    return QStringLiteral("String Field of ") + QString::number(m_o.Size) + QStringLiteral(" char");
}

// --- SchemaDomains --------------------------------------------------------------

SchemaDomains::SchemaDomains(QObject* parent) : QObject(parent) {}

SchemaDomains::~SchemaDomains() = default;

// Kinds are searched booleans, date-times, numerics, then strings; when one name exists in two
// kinds, the first kind in this order wins.
Domain* SchemaDomains::FindDomain(const QString& name) const
{
    if (auto* d = m_booleans.Find(name))
        return d;
    if (auto* d = m_dateTimes.Find(name))
        return d;
    if (auto* d = m_numerics.Find(name))
        return d;
    return m_strings.Find(name);
}

// Without a table definition the table macros expand to empty text and %INC to 1.
QString SchemaDomains::ExpandTemplate(const QString& text, const FieldDef& field)
{
    const TableDef* table = field.tableDef();
    const QString alias = table ? table->Alias() : QString();
    const QString aliasDBase = table ? table->AliasDBase() : QString();

    QString out = text;
    out.replace(QStringLiteral("%TADB"), aliasDBase); // before "%TA", which it contains
    out.replace(QStringLiteral("%TA"), alias);
    out.replace(QStringLiteral("%RC"), QStringLiteral("\n\r"));
    out.replace(QStringLiteral("%CA"), field.DisplayLabel());
    out.replace(QStringLiteral("%LD"), field.Description());
    out.replace(QStringLiteral("%SD"), field.Description());
    out.replace(QStringLiteral("%LR"), alias);
    out.replace(QStringLiteral("%SR"), aliasDBase);
    // %INC becomes the 1-based rank of the field among the table's fields that share its domain,
    // counted up to and including itself: in fields A(X), B(Y), C(X), field C gets 2.
    if (out.contains(QStringLiteral("%INC"))) {
        int rank = 0;
        if (table) {
            for (const FieldDef& other : table->Fields()) {
                if (other.NameDomain() == field.NameDomain())
                    ++rank;
                if (&other == &field)
                    break;
            }
        } else {
            rank = 1;
        }
        out.replace(QStringLiteral("%INC"), QString::number(rank));
    }
    // The check runs after every other replacement, and any "%EMPTY" left in the text empties the
    // whole result.
    if (out.contains(kEmptyMacro))
        return QString();
    return out;
}

// A field naming no known domain is left as it is. An empty domain text leaves the field's own
// value in place, so only the texts the domain declares are overwritten.
void SchemaDomains::ApplyDomain(FieldDef& field) const
{
    const Domain* domain = FindDomain(field.NameDomain());
    if (!domain)
        return;
    // Values are stored as produced, without the rules of assignment, and each
    // expansion sees the values set before it (the caption first).
    FieldSpec& f = field.m_d;
    const auto take = [&field](QString& target, const QString& text) {
        if (!text.isEmpty())
            target = ExpandTemplate(text, field);
    };
    take(f.DisplayLabel, domain->DisplayLabel());
    take(f.FieldName, domain->FieldName());
    take(f.FieldNameDBase, domain->FieldNameDBase());
    // A dBase column name has room for seven characters; files keep the name cut.
    f.FieldNameDBase = f.FieldNameDBase.left(7);
    take(f.Description, domain->Description());
    take(f.ValidationRule, domain->ValidationRule());
    take(f.ValidationText, domain->ValidationText());
    // Formats are always cleared, so a field completed from a domain never keeps formats of its
    // own.
    f.FormatDisplay.clear();
    f.FormatEdit.clear();
    // Required is copied from the domain for every kind, overriding the field's declared value.
    f.Required = domain->Required();

    // Kinds are tested in a fixed order. Each branch sets the column type and resets the size
    // members that do not apply to it.
    if (auto* boolean = dynamic_cast<const BooleanDomain*>(domain)) {
        f.fieldType = FieldType::Boolean;
        f.Max = f.Min = 0;
        f.Precision = f.Size = 0;
        switch (boolean->DefaultValue()) {
        case BooleanDefault::Null:
            f.DefaultValue.clear();
            break;
        case BooleanDefault::True:
            f.DefaultValue = SBooleanYes;
            break;
        case BooleanDefault::False:
            f.DefaultValue = SBooleanNo;
            break;
        }
    } else if (auto* dateTime = dynamic_cast<const DateTimeDomain*>(domain)) {
        f.fieldType = FieldType::DateTime;
        f.Max = f.Min = 0;
        f.Precision = f.Size = 0;
        // The date default has already been normalised by the domain; an empty one leaves the
        // field's default as it is.
        take(f.DefaultValue, dateTime->DefaultValue());
    } else if (auto* string = dynamic_cast<const StringDomain*>(domain)) {
        f.fieldType = FieldType::String;
        f.Max = f.Min = 0;
        f.Precision = 0;
        f.Size = string->Size();
        take(f.DefaultValue, f.DefaultValue);
    } else if (auto* numeric = dynamic_cast<const NumericDomain*>(domain)) {
        const NumericDomainOptions options = numeric->OptionNumerics();
        // AutoInc takes precedence over Editable, and an editable code list is always Integer
        // whatever type the domain declares.
        if (options.testFlag(NumericDomainOption::AutoInc))
            f.fieldType = FieldType::AutoInc;
        else if (options.testFlag(NumericDomainOption::Editable))
            f.fieldType = FieldType::Integer;
        else
            f.fieldType = numeric->fieldType();
        // Min and Max keep their declared values: they are only written as column
        // properties, and the domain's bounds are carried by its validation rule.
        f.Precision = numeric->Precision();
        f.Size = 0;
        // Only a domain with codes sets the reference: an editable list becomes a Lookup, a fixed
        // one a Value. Reference is the domain's position in the numeric list, so reordering
        // numeric domains changes the stored references.
        if (!numeric->Values().isEmpty()) {
            f.referenceType = options.testFlag(NumericDomainOption::Editable)
                                  ? ReferenceType::Lookup
                                  : ReferenceType::Value;
            f.Reference = m_numerics.IndexOf(numeric);
        }
        take(f.DefaultValue, numeric->DefaultValue());
    }
}

void SchemaDomains::PropagateDomain(Domain& domain)
{
    // An unnamed domain is not propagated, and its pending old name stays for a later call.
    if (domain.Name().isEmpty())
        return;
    // With no rename pending, clients receive the current name twice.
    const QString oldName = domain.OldName().isEmpty() ? domain.Name() : domain.OldName();
    // Only direct children of this component's QObject parent that implement DomainClient are
    // told. With no parent nobody is told, but the old name is still cleared.
    if (QObject* owner = parent()) {
        for (QObject* child : owner->children())
            if (auto* client = dynamic_cast<DomainClient*>(child))
                client->DomainChanged(*this, oldName, domain.Name());
    }
    domain.clearOldName();
}

// For example domain "Sex" and code 2 give the key "SRC_Sex_C2".
QString SchemaDomains::CodeTranslationKey(const NumericDomain& domain, const DomainValue& code)
{
    return QStringLiteral("SRC_") + domain.DomainName() + QStringLiteral("_C") +
           QString::number(code.Value);
}

// An empty translation leaves the code as it is. The declared Lookup is remembered only the first
// time a key is translated, so later translations keep the original text for CodeLabel.
void SchemaDomains::TranslateCodes(const std::function<QString(const QString& key)>& translate)
{
    for (NumericDomain& domain : m_numerics)
        for (DomainValue& code : domain.Values()) {
            const QString key = CodeTranslationKey(domain, code);
            const QString text = translate(key);
            if (text.isEmpty())
                continue;
            if (!m_declaredLookups.contains(key))
                m_declaredLookups.insert(key, code.Lookup);
            code.Lookup = text;
        }
}

// A stored label is mapped to the current Lookup when it equals the first 100 characters of the
// declared, current, English or French text of its code. Otherwise, and for an unknown group or
// value, the stored text is returned. Only the first group matching case-insensitively and the
// first code with the value are examined.
QString SchemaDomains::CodeLabel(const QString& group, qint64 value, const QString& stored) const
{
    for (const NumericDomain& domain : m_numerics) {
        if (domain.DomainName().compare(group, Qt::CaseInsensitive) != 0)
            continue;
        for (const DomainValue& code : domain.Values()) {
            if (code.Value != value)
                continue;
            const QString key = CodeTranslationKey(domain, code);
            QStringList builtIn{m_declaredLookups.value(key, code.Lookup), code.Lookup};
            if (const std::optional<Translation> t = TranslationStore::instance().entry(key))
                builtIn << t->english << t->french;
            // Rows hold the first 100 characters of a label (see codeRow).
            for (const QString& text : std::as_const(builtIn))
                if (!text.isEmpty() && text.left(100) == stored)
                    return code.Lookup;
            return stored;
        }
        return stored;
    }
    return stored;
}

// --- Code lists -----------------------------------------------------------------

namespace {

// The columns of one code's row in the reference table.
struct CodeRow
{
    QString lookup, code, shortText;
    bool editable, deletable, isDefault;
};

CodeRow codeRow(const DomainValue& code)
{
    // "WS1D1::A1:C1" gives "WS1D1" and "A1:C1"; "FDC1:A3:D4T30" gives "FDC1" and the
    // whole text; a text without a colon is both.
    QString shortText = code.LookupShort;
    QString codeText = code.LookupShort;
    if (const qsizetype pos = code.LookupShort.indexOf(QStringLiteral("::")); pos >= 0) {
        shortText = code.LookupShort.left(pos);
        // The code part is cut to 25 characters.
        codeText = code.LookupShort.mid(pos + 2, 25);
    } else if (const qsizetype colon = code.LookupShort.indexOf(u':'); colon >= 0) {
        shortText = code.LookupShort.left(colon);
    }
    // The label is cut to 100 characters, the length CodeLabel compares against.
    return {code.Lookup.left(100), codeText, shortText,
            code.Options.testFlag(DomainValueOption::Editable),
            code.Options.testFlag(DomainValueOption::Deletable),
            code.Options.testFlag(DomainValueOption::Default)};
}

// Writes one code into the reference table positioned on its index (group, value).
void writeCode(EngineTableCursor& table, const NumericDomain& domain, const DomainValue& code)
{
    // The seek relies on the caller having set the cursor's index on (group, value).
    const bool found = table.seek({domain.DomainName(), code.Value});
    if (!found) {
        // Key columns are written only for a new row; an existing row keeps its key.
        table.addNew();
        table.setField(QStringLiteral("FdsGroup"), domain.DomainName());
        table.setField(QStringLiteral("FdnValue"), code.Value);
    } else if (code.Options.testFlag(DomainValueOption::Editable)) {
        return; // the users' changes to an editable code survive
    } else {
        table.edit();
    }
    const CodeRow row = codeRow(code);
    table.setField(QStringLiteral("FdsLookup"), row.lookup);
    table.setField(QStringLiteral("FdsCode"), row.code);
    table.setField(QStringLiteral("FdsLookupShort"), row.shortText);
    table.setField(QStringLiteral("FdbEditable"), row.editable);
    table.setField(QStringLiteral("FdbDeletable"), row.deletable);
    table.setField(QStringLiteral("FdbDefault"), row.isDefault);
    try {
        table.update();
    } catch (const EngineError&) {
        table.cancelUpdate(); // a row that cannot be saved is skipped
    }
}

// The same with statements, for a server database (no table cursor there).
void writeCode(EngineDatabase& db, const NumericDomain& domain, const DomainValue& code)
{
    EngineStatement st = db.prepare(QStringLiteral(
        "SELECT FdsLookup, FdsCode, FdsLookupShort, FdbEditable, FdbDeletable, FdbDefault FROM "
        "TbReference WHERE FdsGroup = :g AND FdnValue = :v"));
    st.bind(QStringLiteral("g"), domain.DomainName());
    st.bind(QStringLiteral("v"), code.Value);
    // found tells whether a row for this group and value already exists, and it selects UPDATE or
    // INSERT below.
    const bool found = st.next();
    if (found && code.Options.testFlag(DomainValueOption::Editable))
        return;
    const CodeRow row = codeRow(code);
    // An upgrade finds most rows as they are to be: those are left alone (no new
    // version, no audit entry).
    if (found && st.value(0).toString() == row.lookup && st.value(1).toString() == row.code &&
        st.value(2).toString() == row.shortText && st.value(3).toBool() == row.editable &&
        st.value(4).toBool() == row.deletable && st.value(5).toBool() == row.isDefault)
        return;
    const EngineParams params = {{QStringLiteral("g"), domain.DomainName()},
                                 {QStringLiteral("v"), code.Value},
                                 {QStringLiteral("l"), row.lookup},
                                 {QStringLiteral("c"), row.code},
                                 {QStringLiteral("s"), row.shortText},
                                 {QStringLiteral("e"), row.editable},
                                 {QStringLiteral("d"), row.deletable},
                                 {QStringLiteral("f"), row.isDefault}};
    try {
        // An error skips only this code, so the remaining codes are still written inside the
        // caller's transaction.
        db.execute(found ? QStringLiteral("UPDATE TbReference SET FdsLookup = :l, FdsCode = :c, "
                                          "FdsLookupShort = :s, FdbEditable = :e, FdbDeletable "
                                          "= :d, FdbDefault = :f WHERE FdsGroup = :g AND "
                                          "FdnValue = :v")
                         : QStringLiteral("INSERT INTO TbReference (FdsGroup, FdnValue, FdsLookup, "
                                          "FdsCode, FdsLookupShort, FdbEditable, FdbDeletable, "
                                          "FdbDefault) VALUES (:g, :v, :l, :c, :s, :e, :d, :f)"),
                   params);
    } catch (const EngineError&) {
        // a row that cannot be saved is skipped, as above
    }
}

} // namespace

void SchemaDomains::WriteCodeLists()
{
    // Without a database, or when no engine opens, nothing is written and no error is raised.
    if (!DAODatabase())
        return;
    ConnectionState state(DAODatabase());
    EngineDatabase* engine = schema::openEngine(DAODatabase());
    if (!engine)
        return;
    // A server database is written with statements and a file database through a table cursor,
    // each kind inside one transaction over all codes of all numeric domains.
    if (engine->isServer()) {
        engine->transaction([&] {
            for (const NumericDomain& domain : m_numerics)
                for (const DomainValue& code : domain.Values())
                    writeCode(*engine, domain, code);
        });
        return;
    }
    EngineTableCursor table = engine->openTable(QStringLiteral("TbReference"));
    // The index must be set before writing, because writeCode positions the cursor by seeking on
    // group and value.
    table.setIndex(QStringLiteral("IdxUniqueValue"));
    engine->transaction([&] {
        for (const NumericDomain& domain : m_numerics)
            for (const DomainValue& code : domain.Values())
                writeCode(table, domain, code);
    });
}

} // namespace tenrod
