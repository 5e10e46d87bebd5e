// The field family: refusals of the numeric classes, class codes, helpers for the
// user interface.
#include "data/domainfields.h"

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/messages.h"
#include "data/datamessages.h"
#include "data/sqldataset.h"
#include "schema/schemadomains.h"

#include <QStringList>

namespace tenrod {

namespace {

// Shows an OK-only warning, then calls Abort. It never returns, so the caller's conversion stops
// here.
[[noreturn]] void warnAndAbort(const QString& text)
{
    showMessage(MsgKind::Warning, text, OkOnly);
    Abort();
}

// Fills SErrorIntegerRange with the value, the name, the minimum and the maximum as decimal text.
QString integerRangeText(qint64 value, const QString& name, qint64 min, qint64 max)
{
    return Format(SErrorIntegerRange,
                  {QString::number(value), name, QString::number(min), QString::number(max)});
}

// The numeric domain with codes behind a coded integer field, or null.
const NumericDomain* codeDomain(const Field* field)
{
    // Only integer and smallint fields of the family can carry a code list; every other field
    // gives null.
    if (!dynamic_cast<const DomainIntegerField*>(field) &&
        !dynamic_cast<const DomainSmallintField*>(field))
        return nullptr;
    // The domains come from the field's dataset, so a field outside an SqlDataset, or one whose
    // dataset has no domains, gives null.
    const auto* query = qobject_cast<const SqlDataset*>(field->DataSet());
    if (!query || !query->DAODomains())
        return nullptr;
    const auto* rx = dynamic_cast<const IDomainField*>(field);
    // A domain that is missing or not numeric becomes null through the cast.
    const auto* domain =
        dynamic_cast<const NumericDomain*>(query->DAODomains()->FindDomain(rx->NameDomain()));
    // A field of a list users extend (drugs, diagnoses) holds the key of a code-list row,
    // not a code: its label is the row's, which its lookup shows.
    if (!domain || domain->Values().isEmpty() ||
        domain->OptionNumerics().testFlag(NumericDomainOption::Editable))
        return nullptr;
    return domain;
}

// Wraps each item in double quotes and joins them with commas, with no spaces: {"1","2"} gives
// "1","2". An empty list gives an empty string.
QString quotedList(const QStringList& items)
{
    QStringList quoted;
    for (const QString& s : items)
        quoted.append(u'"' + s + u'"');
    return quoted.join(u',');
}

} // namespace

DomainStringField::DomainStringField()
{
    // Family string fields start with size 25.
    Field::setSize(25);
}

DomainMemoField::DomainMemoField()
{
    Field::setSize(25);
}

void DomainSmallintField::rangeError(qint64 value, qint64 min, qint64 max)
{
    // Example: the value 70000 in a field with limits 0 and 32767 produces the range text with
    // those four numbers, then the warning and the abort.
    warnAndAbort(integerRangeText(value, DisplayName(), min, max));
}

void DomainSmallintField::conversionError(const QString& text)
{
    warnAndAbort(data::invalidIntegerText(text, DisplayName()));
}

void DomainIntegerField::rangeError(qint64 value, qint64 min, qint64 max)
{
    warnAndAbort(integerRangeText(value, DisplayName(), min, max));
}

void DomainIntegerField::conversionError(const QString& text)
{
    warnAndAbort(data::invalidIntegerText(text, DisplayName()));
}

void DomainFloatField::rangeError(double value, double min, double max)
{
    warnAndAbort(data::floatRangeText(value, DisplayName(), min, max));
}

void DomainFloatField::conversionError(const QString& text)
{
    warnAndAbort(data::invalidFloatText(text, DisplayName()));
}

int FieldClassCode(const Field* field)
{
    // A null field gets 13, the same code as an unrecognised class. No class returns 4.
    if (!field)
        return 13;
    // The family first: each member derives from the plain class of its kind.
    if (dynamic_cast<const DomainStringField*>(field))
        return 0;
    if (dynamic_cast<const DomainSmallintField*>(field))
        return 1;
    if (dynamic_cast<const DomainIntegerField*>(field))
        return 2;
    if (dynamic_cast<const DomainFloatField*>(field))
        return 3;
    if (dynamic_cast<const DomainBooleanField*>(field))
        return 5;
    if (dynamic_cast<const DomainDateTimeField*>(field))
        return 6;
    if (dynamic_cast<const DomainMemoField*>(field))
        return 7;
    if (dynamic_cast<const StringField*>(field))
        return 8;
    if (dynamic_cast<const SmallintField*>(field))
        return 9;
    if (dynamic_cast<const IntegerField*>(field))
        return 10;
    if (dynamic_cast<const DateTimeField*>(field))
        return 11;
    if (dynamic_cast<const BooleanField*>(field))
        return 12;
    return 13;
}

QString FieldHint(const Field* field)
{
    // A field outside the family has an empty hint.
    const auto* rx = dynamic_cast<const IDomainField*>(field);
    return rx ? rx->Hint() : QString();
}

int FieldColumnWidth(const Field* field)
{
    const auto* rx = dynamic_cast<const IDomainField*>(field);
    // Width 0 for fields outside the family.
    return rx ? rx->ColumnWidth() : 0;
}

bool FieldColumnVisible(const Field* field)
{
    const auto* rx = dynamic_cast<const IDomainField*>(field);
    // Fields outside the family count as visible.
    return rx ? rx->ColumnVisible() : true;
}

QString FieldLookupResultFields(const Field* field)
{
    const auto* rx = dynamic_cast<const IDomainField*>(field);
    return rx ? rx->LookupResultFields() : QString();
}

int FieldLookupResultIndex(const Field* field)
{
    // Only family string fields carry a lookup result index; every other field gives 0.
    const auto* f = dynamic_cast<const DomainStringField*>(field);
    return f ? f->LookupResultIndex() : 0;
}

bool FieldSaveTime(const Field* field)
{
    // Only family date-time fields can save the time; every other field gives false.
    const auto* f = dynamic_cast<const DomainDateTimeField*>(field);
    return f ? f->SaveTime() : false;
}

bool HasCodeList(const Field* field)
{
    return codeDomain(field) != nullptr;
}

// Values come out as decimal text in the domain's order; values 1, 2 and 99 give "1","2","99". A
// field without codes gives an empty string.
QString CodeValueList(const Field* field)
{
    const NumericDomain* domain = codeDomain(field);
    if (!domain)
        return QString();
    QStringList values;
    for (const DomainValue& v : domain->Values())
        values.append(QString::number(v.Value));
    return quotedList(values);
}

QString CodeLabelList(const Field* field)
{
    const NumericDomain* domain = codeDomain(field);
    if (!domain)
        return QString();
    // The LookupShort option picks the short label for every entry; otherwise the full label is
    // used.
    const bool useShort = domain->OptionNumerics().testFlag(NumericDomainOption::LookupShort);
    QStringList labels;
    for (const DomainValue& v : domain->Values())
        labels.append(useShort ? v.LookupShort : v.Lookup);
    return quotedList(labels);
}

} // namespace tenrod
