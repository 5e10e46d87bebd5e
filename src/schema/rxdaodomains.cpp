// Domains: assignment rules, completion of domains and of table field definitions,
// template expansion and propagation of changes.
#include "schema/rxdaodomains.h"

#include "app/messages.h"
#include "schema/engineaccess.h"
#include "schema/rxdaotabledefs.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// A date-time default equal to this text exactly, with no trimming, is kept as written by
// NormalisedDateDefault instead of being read as a date.
const QString kNow = QStringLiteral("Now()");
// Any template holding this macro expands to an empty text in ExpandTemplate, so a domain rule set
// to it gives its fields no validation rule.
const QString kEmptyMacro = QStringLiteral("%EMPTY");

// A date format with its two-digit year widened, so that written dates read back
// to the same day.
QString withFullYear(QString format)
{
    // Only a format without a four-digit year is widened: "dd/MM/yy" becomes "dd/MM/yyyy".
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return format;
}

// A format whose numeric day, month and hour sections accept one or two digits,
// as dates are typed ("1/2/2021").
QString lenient(QString format)
{
    // The lookarounds match a pair standing alone, so "ddd", "dddd" and "MMM" (names of days and
    // months) stay; "dd/MM/yyyy HH" becomes "d/M/yyyy H".
    static const QRegularExpression day(QStringLiteral("(?<!d)dd(?!d)"));
    static const QRegularExpression month(QStringLiteral("(?<!M)MM(?!M)"));
    static const QRegularExpression hour(QStringLiteral("(?<!H)HH(?!H)"));
    format.replace(day, QStringLiteral("d"));
    format.replace(month, QStringLiteral("M"));
    format.replace(hour, QStringLiteral("H"));
    return format;
}

} // namespace

// A code with LookupShort "M" and Lookup "Male" is shown as "M / Male".
QString TRxValue::DisplayName() const
{
    return LookupShort + QStringLiteral(" / ") + Lookup;
}

// --- TRxCustomDomain ----------------------------------------------------------

void TRxCustomDomain::setName(const QString& value)
{
    // Setting the same name again reports nothing and keeps any pending old name.
    if (m_name == value)
        return;
    // Keep the oldest name not yet propagated, so that fields still naming it are
    // renamed even after several renames in update mode.
    if (m_oldName.isEmpty())
        m_oldName = m_name;
    m_name = value;
    Changed();
}

// --- TRxDomain ----------------------------------------------------------------

TRxDomain::TRxDomain(const TRxDomainDecl& decl)
    : TRxCustomDomain(decl.Name), m_c(decl), m_lookupDataset(decl.LookupDataset)
{
    // The declaration is copied whole and then its names are normalised with the same rules as
    // setFieldName and setFieldNameDBase.
    m_c.FieldName = decl.FieldName.trimmed();
    m_c.FieldNameDBase = decl.FieldNameDBase.trimmed().toUpper();
    m_c.LookupDataset = nullptr; // held by m_lookupDataset, cleared on destruction
}

void TRxDomain::setAlignment(TAlignment value)
{
    assign(m_c.Alignment, value);
}
void TRxDomain::setColumnVisible(bool value)
{
    assign(m_c.ColumnVisible, value);
}
void TRxDomain::setColumnWidth(int value)
{
    assign(m_c.ColumnWidth, value);
}
void TRxDomain::setDescription(const QString& value)
{
    assign(m_c.Description, value);
}
void TRxDomain::setDescriptionShort(const QString& value)
{
    assign(m_c.DescriptionShort, value);
}
void TRxDomain::setDisplayLabel(const QString& value)
{
    assign(m_c.DisplayLabel, value);
}
void TRxDomain::setDisplayLabelDBase(const QString& value)
{
    assign(m_c.DisplayLabelDBase, value);
}
void TRxDomain::setEditMask(const QString& value)
{
    assign(m_c.EditMask, value);
}
void TRxDomain::setFieldName(const QString& value)
{
    assign(m_c.FieldName, value.trimmed());
}
void TRxDomain::setFieldNameDBase(const QString& value)
{
    // Trimmed and upper-cased as in the constructor, so " nr " is stored as "NR".
    assign(m_c.FieldNameDBase, value.trimmed().toUpper());
}
void TRxDomain::setHint(const QString& value)
{
    assign(m_c.Hint, value);
}
void TRxDomain::setKeyFields(const QString& value)
{
    assign(m_c.KeyFields, value);
}
void TRxDomain::setLookupCache(bool value)
{
    assign(m_c.LookupCache, value);
}
void TRxDomain::setLookupDataset(QObject* value)
{
    // The lookup dataset is held outside m_c, so it is compared and reported here instead of
    // through assign.
    if (m_lookupDataset == value)
        return;
    m_lookupDataset = value;
    Changed();
}
void TRxDomain::setLookupKeyFields(const QString& value)
{
    assign(m_c.LookupKeyFields, value);
}
void TRxDomain::setLookupResultField(const QString& value)
{
    assign(m_c.LookupResultField, value);
}
void TRxDomain::setLookupResultFields(const QString& value)
{
    assign(m_c.LookupResultFields, value);
}
void TRxDomain::setLookupResultIndex(int value)
{
    assign(m_c.LookupResultIndex, value);
}
void TRxDomain::setOptions(TRxDomainOptions value)
{
    assign(m_c.Options, value);
}
void TRxDomain::setOrigin(const QString& value)
{
    assign(m_c.Origin, value);
}
void TRxDomain::setReadOnly(bool value)
{
    assign(m_c.ReadOnly, value);
}
void TRxDomain::setRequired(bool value)
{
    assign(m_c.Required, value);
}
void TRxDomain::setValidationRule(const QString& value)
{
    assign(m_c.ValidationRule, value);
}
void TRxDomain::setValidationText(const QString& value)
{
    assign(m_c.ValidationText, value);
}
void TRxDomain::setVisible(bool value)
{
    assign(m_c.Visible, value);
}

TRxDAODomains* TRxDomain::Component() const
{
    // Null when the domain is in no collection or in one that is not a TRxDomainList;
    // CompleteDomain then skips propagation.
    auto* list = dynamic_cast<TRxDomainList*>(Collection());
    return list ? list->Owner() : nullptr;
}

QString TRxDomain::kindText() const
{
    // Gives the kind words of the hints and validation texts built by CompleteDomain; any type not
    // listed gives an empty text, and TRxDomainString has its own text with the size.
    switch (FieldType()) {
    case ftString:
        return QStringLiteral("String Field");
    case ftSmallint:
        return QStringLiteral("Small Integer Field");
    case ftInteger:
        return QStringLiteral("Integer Field");
    case ftBoolean:
        return QStringLiteral("Yes/No Field");
    case ftFloat:
        return QStringLiteral("Float Field");
    case ftDateTime:
        return QStringLiteral("Datetime Field");
    default:
        return QString();
    }
}

void TRxDomain::CompleteDomain()
{
    // completeBefore runs first so the texts below see the defaults it sets; completeAfter runs
    // after propagation and may overwrite the automatic validation rule and display format.
    completeBefore();

    const QString kind = kindText();
    QString qualifier;
    // Required and ReadOnly combine into one qualifier; with neither set it stays empty and the
    // shorter texts below are used.
    if (m_c.Required && m_c.ReadOnly)
        qualifier = QStringLiteral("Mandatory and Read-Only");
    else if (m_c.Required)
        qualifier = QStringLiteral("Mandatory");
    else if (m_c.ReadOnly)
        qualifier = QStringLiteral("Read-Only");

    // The texts are stored directly: completing must not report a new change.
    if (m_c.Options.testFlag(doAutoHint)) {
        // For a required string of size 10 this gives "%SD: String Field of 10 char
        // Mandatory%LD.|This field is a Mandatory String Field of 10 char."; the macros are filled
        // per field by ExpandTemplate.
        if (!qualifier.isEmpty())
            m_c.Hint = QStringLiteral("%SD: ") + kind + u' ' + qualifier +
                       QStringLiteral("%LD.|This field is a ") + qualifier + u' ' + kind + u'.';
        else
            m_c.Hint = QStringLiteral("%SD: ") + kind + QStringLiteral("%LD.|This field is a ") +
                       u' ' + kind + u'.';
    }
    if (m_c.Options.testFlag(doAutoDisplayLabel))
        m_c.DisplayLabel = QStringLiteral("%CA");
    if (m_c.Options.testFlag(doAutoOrigin))
        m_c.Origin = QStringLiteral("%ADB");
    // With this option, every field of the domain gets an empty validation rule unless
    // completeAfter writes a real one.
    if (m_c.Options.testFlag(doAutoValidateRule))
        m_c.ValidationRule = kEmptyMacro;
    if (m_c.Options.testFlag(doAutoValidateText)) {
        // A read-only integer domain gives "%CA is a Integer Field Read-Only.", where %CA later
        // becomes each field's caption.
        if (!qualifier.isEmpty())
            m_c.ValidationText = QStringLiteral("%CA is a ") + kind + u' ' + qualifier + u'.';
        else
            m_c.ValidationText = QStringLiteral("%CA is a ") + kind + u'.';
    }
    // Sends the completed texts to every client with the same owner.
    if (TRxDAODomains* component = Component())
        component->PropagateDomain(*this);

    completeAfter();
}

void ReactToDomainChange(TRxDAODomains* owner, TRxDomain* domain)
{
    // While the owner reports Loading() nothing is completed or propagated; a domain with no owner
    // is still completed but reaches no client from here.
    if (!domain || (owner && owner->Loading()))
        return;
    domain->CompleteDomain();
    if (owner)
        owner->PropagateDomain(*domain);
}

// --- The four kinds -------------------------------------------------------------

TRxDomainBoolean::TRxDomainBoolean(const TRxDomainDecl& common, const TRxDomainBooleanDecl& own)
    : TRxDomain(common), m_o(own)
{
}

void TRxDomainBoolean::completeBefore()
{
    // A required yes/no domain cannot keep a null default, so it becomes false; an explicit true
    // or false is kept.
    if (m_c.Required && m_o.DefaultValue == dvNull)
        m_o.DefaultValue = dvFalse;
}

TRxDomainDateTime::TRxDomainDateTime(const TRxDomainDecl& common, const TRxDomainDateTimeDecl& own)
    : TRxDomain(common), m_o(own)
{
    // Normalised here as in setDefaultValue, so the stored default is empty, Now() or a date in
    // the widened short format.
    m_o.DefaultValue = NormalisedDateDefault(own.DefaultValue);
}

void TRxDomainDateTime::setDefaultValue(const QString& value)
{
    assign(m_o.DefaultValue, NormalisedDateDefault(value));
}

QString TRxDomainDateTime::NormalisedDateDefault(const QString& value)
{
    if (value == kNow)
        return value;
    const QString text = value.trimmed();
    // Blank text means no default.
    if (text.isEmpty())
        return QString();

    const QLocale locale;
    // The output uses the short format with a four-digit year, so the stored text reads back to
    // the same day when parsed again.
    const QString shortDate = withFullYear(locale.dateFormat(QLocale::ShortFormat));
    const QString timeFormat = QStringLiteral("HH:mm:ss");
    QDateTime read;
    // Tries the widened short date, the locale's short date, then the long date, each with
    // seconds, with minutes or with no time; the first valid reading wins, so with a d/M/yyyy
    // locale "1/2/2021 9:30" fails with seconds and succeeds with minutes.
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
    // Text that no format reads is dropped: the default becomes empty rather than kept as typed.
    if (!read.isValid())
        return QString();
    // Like the date-time text of the platform: the time only when there is one.
    QString out = locale.toString(read.date(), shortDate);
    // Midnight counts as no time, so "1/2/2021 00:00" is stored as the date alone.
    if (read.time() != QTime(0, 0))
        out += u' ' + read.time().toString(timeFormat);
    return out;
}

namespace {

TFieldType numericType(TFieldType type)
{
    // A numeric domain is only Smallint, Integer or Float; any other type, such as String, becomes
    // Integer.
    return type == ftSmallint || type == ftInteger || type == ftFloat ? type : ftInteger;
}

} // namespace

TRxDomainNumeric::TRxDomainNumeric(const TRxDomainDecl& common, const TRxDomainNumericDecl& own)
    : TRxDomain(common), m_o(own)
{
    m_o.FieldType = numericType(own.FieldType);
}

void TRxDomainNumeric::setFieldType(TFieldType value)
{
    assign(m_o.FieldType, numericType(value));
}

void TRxDomainNumeric::completeAfter()
{
    // Codes count as fixed only when the list is not editable by users and holds at least one
    // code; only then are bounds and a code-list rule derived from them.
    const bool fixedCodes = !m_o.OptionNumerics.testFlag(doEditable) && !m_o.Values.isEmpty();
    if (fixedCodes) {
        // fixedCodes ensures a non-empty list, so both results point at codes; equal values take
        // the first for the lowest and the last for the highest.
        const auto [lowest, highest] = std::minmax_element(
            m_o.Values.cbegin(), m_o.Values.cend(),
            [](const TRxValue& a, const TRxValue& b) { return a.Value < b.Value; });
        if (m_c.Options.testFlag(doAutoMin))
            m_o.MinValue = lowest->Value;
        if (m_c.Options.testFlag(doAutoMax))
            m_o.MaxValue = highest->Value;
    }
    if (m_c.Options.testFlag(doAutoValidateRule)) {
        if (fixedCodes) {
            QStringList codes;
            for (const TRxValue& code : m_o.Values)
                codes.append(QString::number(code.Value));
            // Codes 1, 2 and 9 give the rule "1 OR 2 OR 9", in list order.
            m_c.ValidationRule = codes.join(QStringLiteral(" OR "));
        } else if (m_o.MinValue != 0 || m_o.MaxValue != 0) {
            // Bounds are truncated toward zero: 1.9 to 120.7 gives "1 AND 120", and a domain that
            // is not required gives "NULL OR BETWEEN 1 AND 120".
            const QString range = QString::number(qint64(std::trunc(m_o.MinValue))) +
                                  QStringLiteral(" AND ") +
                                  QString::number(qint64(std::trunc(m_o.MaxValue)));
            m_c.ValidationRule =
                (m_c.Required ? QStringLiteral("BETWEEN ") : QStringLiteral("NULL OR BETWEEN ")) +
                range;
        }
    }
    if (m_c.Options.testFlag(doAutoDisplayFormat)) {
        // A float with precision 2 shows "#,##0.00"; precision 0 or less still shows one decimal,
        // and every other type shows whole numbers.
        if (m_o.FieldType == ftFloat)
            m_o.DisplayFormat = m_o.Precision <= 0
                                    ? QStringLiteral("#,##0.0")
                                    : QStringLiteral("#,##0.") + QString(m_o.Precision, u'0');
        else
            m_o.DisplayFormat = QStringLiteral("#,##0");
    }
}

TRxDomainString::TRxDomainString(const TRxDomainDecl& common, const TRxDomainStringDecl& own)
    : TRxDomain(common), m_o(own)
{
}

QString TRxDomainString::kindText() const
{
    // Size 10 gives "String Field of 10 char".
    return QStringLiteral("String Field of ") + QString::number(m_o.Size) + QStringLiteral(" char");
}

// --- TRxDAODomains --------------------------------------------------------------

TRxDAODomains::TRxDAODomains(QObject* parent) : QObject(parent) {}

TRxDAODomains::~TRxDAODomains() = default;

TRxDomain* TRxDAODomains::FindDomain(const QString& name) const
{
    // Searched by kind in a fixed order: boolean, date-time, numeric, then string; a name in two
    // lists resolves to the first, and an unknown name gives null.
    if (auto* d = m_booleans.Find(name))
        return d;
    if (auto* d = m_dateTimes.Find(name))
        return d;
    if (auto* d = m_numerics.Find(name))
        return d;
    return m_strings.Find(name);
}

QString TRxDAODomains::ExpandTemplate(const QString& text, const TRxField& field)
{
    const TRxTableDef* table = field.TableDef();
    const QString alias = table ? table->Alias() : QString();
    const QString aliasDBase = table ? table->AliasDBase() : QString();

    QString out = text;
    out.replace(QStringLiteral("%TADB"), aliasDBase); // before "%TA", which it contains
    out.replace(QStringLiteral("%TA"), alias);
    // %RC gives a line feed followed by a carriage return, in that order.
    out.replace(QStringLiteral("%RC"), QStringLiteral("\n\r"));
    // %CA reads the field's current caption, so ApplyDomain sets the caption before the texts that
    // may use it.
    out.replace(QStringLiteral("%CA"), field.DisplayLabel());
    // The long and short descriptions both take the field's one description, and %LR and %SR
    // repeat the two aliases.
    out.replace(QStringLiteral("%LD"), field.Description());
    out.replace(QStringLiteral("%SD"), field.Description());
    out.replace(QStringLiteral("%LR"), alias);
    out.replace(QStringLiteral("%SR"), aliasDBase);
    // %INC is the field's rank among the table's fields of the same domain, counting up to and
    // including itself: the third field of a domain gets 3; without a table it is 1.
    if (out.contains(QStringLiteral("%INC"))) {
        int rank = 0;
        if (table) {
            for (const TRxField& other : table->Fields()) {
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
    // Checked after every replacement, so %EMPTY anywhere, even one brought in by a caption or
    // description, empties the whole result.
    if (out.contains(kEmptyMacro))
        return QString();
    return out;
}

void TRxDAODomains::ApplyDomain(TRxField& field) const
{
    // A field naming no known domain is left unchanged.
    const TRxDomain* domain = FindDomain(field.NameDomain());
    if (!domain)
        return;
    // Values are stored as produced, without the rules of assignment, and each
    // expansion sees the values set before it (the caption first).
    TRxFieldDecl& f = field.m_d;
    // Only non-empty domain texts are applied, so a field keeps its own text where the domain has
    // none.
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
    // Formats are cleared and Required is copied outright on every application, whatever the field
    // held before.
    f.FormatDisplay.clear();
    f.FormatEdit.clear();
    f.Required = domain->Required();

    // The kind is found by dynamic_cast in this order; each branch sets the field type and zeroes
    // the sizes and bounds its kind does not use.
    if (auto* boolean = dynamic_cast<const TRxDomainBoolean*>(domain)) {
        f.FieldType = ftBoolean;
        f.Max = f.Min = 0;
        f.Precision = f.Size = 0;
        switch (boolean->DefaultValue()) {
        case dvNull:
            f.DefaultValue.clear();
            break;
        case dvTrue:
            f.DefaultValue = SBooleanYes;
            break;
        case dvFalse:
            f.DefaultValue = SBooleanNo;
            break;
        }
    } else if (auto* dateTime = dynamic_cast<const TRxDomainDateTime*>(domain)) {
        f.FieldType = ftDateTime;
        f.Max = f.Min = 0;
        f.Precision = f.Size = 0;
        take(f.DefaultValue, dateTime->DefaultValue());
    } else if (auto* string = dynamic_cast<const TRxDomainString*>(domain)) {
        f.FieldType = ftString;
        f.Max = f.Min = 0;
        f.Precision = 0;
        f.Size = string->Size();
        take(f.DefaultValue, f.DefaultValue);
    } else if (auto* numeric = dynamic_cast<const TRxDomainNumeric*>(domain)) {
        const TRxDomainNumericOptions options = numeric->OptionNumerics();
        // AutoInc wins over editable, and an editable code list makes the field Integer whatever
        // type the domain declares.
        if (options.testFlag(doAutoInc))
            f.FieldType = ftAutoInc;
        else if (options.testFlag(doEditable))
            f.FieldType = ftInteger;
        else
            f.FieldType = numeric->FieldType();
        // Min and Max keep their declared values: they are only written as column
        // properties, and the domain's bounds are carried by its validation rule.
        f.Precision = numeric->Precision();
        f.Size = 0;
        // With codes, the field refers to the list by the domain's position among the numeric
        // domains, as a Lookup reference when editable and a Value reference otherwise; without
        // codes both are left as they were.
        if (!numeric->Values().isEmpty()) {
            f.ReferenceType = options.testFlag(doEditable) ? rtLookup : rtValue;
            f.Reference = m_numerics.IndexOf(numeric);
        }
        take(f.DefaultValue, numeric->DefaultValue());
    }
}

void TRxDAODomains::PropagateDomain(TRxDomain& domain)
{
    // A nameless domain reaches no field, and its pending old name is kept.
    if (domain.Name().isEmpty())
        return;
    // The name before the first pending rename: after A to B to C in update mode, clients get A
    // and C; without a rename both names are equal, so clients complete their fields instead of
    // renaming them.
    const QString oldName = domain.OldName().isEmpty() ? domain.Name() : domain.OldName();
    // Clients are the children of this component's parent; with no parent none is visited, yet the
    // old name is still cleared.
    if (QObject* owner = parent()) {
        for (QObject* child : owner->children())
            if (auto* client = dynamic_cast<TRxDomainClient*>(child))
                client->DomainChanged(*this, oldName, domain.Name());
    }
    // Cleared after the visit, so the next rename starts from the name now in use.
    domain.clearOldName();
}

QString TRxDAODomains::CodeTranslationKey(const TRxDomainNumeric& domain, const TRxValue& code)
{
    // A domain named Sex with code 2 gives the key "SRC_Sex_C2".
    return QStringLiteral("SRC_") + domain.DomainName() + QStringLiteral("_C") +
           QString::number(code.Value);
}

void TRxDAODomains::TranslateCodes(const std::function<QString(const QString& key)>& translate)
{
    for (TRxDomainNumeric& domain : m_numerics)
        for (TRxValue& code : domain.Values()) {
            const QString text = translate(CodeTranslationKey(domain, code));
            // An empty translation leaves the code's lookup text as declared.
            if (!text.isEmpty())
                code.Lookup = text;
        }
}

// --- Code lists -----------------------------------------------------------------

namespace {

// Writes one code into the reference table positioned on its index (group, value).
void writeCode(tenrod::EngineTableCursor& table, const TRxDomainNumeric& domain,
               const TRxValue& code)
{
    // Seeks on the (group, value) index set by WriteCodeLists; a new pair is appended with its key
    // fields, and an existing one is edited in place.
    const bool found = table.seek({domain.DomainName(), code.Value});
    if (!found) {
        table.addNew();
        table.setField(QStringLiteral("FdsGroup"), domain.DomainName());
        table.setField(QStringLiteral("FdnValue"), code.Value);
    } else if (code.Options.testFlag(coEditable)) {
        return; // the users' changes to an editable code survive
    } else {
        table.edit();
    }

    // "WS1D1::A1:C1" gives "WS1D1" and "A1:C1"; "FDC1:A3:D4T30" gives "FDC1" and the
    // whole text; a text without a colon is both.
    QString shortText = code.LookupShort;
    QString codeText = code.LookupShort;
    if (const qsizetype pos = code.LookupShort.indexOf(QStringLiteral("::")); pos >= 0) {
        shortText = code.LookupShort.left(pos);
        // At most 25 characters after "::" become the code.
        codeText = code.LookupShort.mid(pos + 2, 25);
    } else if (const qsizetype colon = code.LookupShort.indexOf(u':'); colon >= 0) {
        shortText = code.LookupShort.left(colon);
    }
    // The long text is cut to 100 characters before it is written.
    table.setField(QStringLiteral("FdsLookup"), code.Lookup.left(100));
    table.setField(QStringLiteral("FdsCode"), codeText);
    table.setField(QStringLiteral("FdsLookupShort"), shortText);
    // The flags follow the declaration on each write; an existing row is rewritten only when the
    // declared code is not editable.
    table.setField(QStringLiteral("FdbEditable"), code.Options.testFlag(coEditable));
    table.setField(QStringLiteral("FdbDeletable"), code.Options.testFlag(coDeletable));
    table.setField(QStringLiteral("FdbDefault"), code.Options.testFlag(coDefault));
    // A failed save cancels only this row, and the remaining codes are still written in the same
    // transaction.
    try {
        table.update();
    } catch (const tenrod::EngineError&) {
        table.cancelUpdate(); // a row that cannot be saved is skipped
    }
}

} // namespace

void TRxDAODomains::WriteCodeLists()
{
    // Without a database component there is nothing to write to.
    if (!DAODatabase())
        return;
    // Held for the whole write, as openEngine expects of its caller.
    TRxConnectionState state(DAODatabase());
    tenrod::EngineDatabase* engine = tenrod::schema::openEngine(DAODatabase());
    // The file could not be opened, and per openEngine the user has already been told.
    if (!engine)
        return;
    tenrod::EngineTableCursor table = engine->openTable(QStringLiteral("TbReference"));
    // writeCode seeks by group and value, which needs this index.
    table.setIndex(QStringLiteral("IdxUniqueValue"));
    // Every code list is written in one transaction: any error that escapes writeCode rolls back
    // all the rows and is thrown again.
    engine->beginTrans();
    try {
        for (const TRxDomainNumeric& domain : m_numerics)
            for (const TRxValue& code : domain.Values())
                writeCode(table, domain, code);
        engine->commitTrans();
    } catch (...) {
        engine->rollback();
        throw;
    }
}
