// The field family: refusals of the numeric classes, class codes, helpers for the
// user interface.
#include "data/rxfieldfamily.h"

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/messages.h"
#include "data/datamessages.h"
#include "data/rxdaoquery.h"
#include "schema/rxdaodomains.h"

#include <QStringList>

namespace {

// Shows an OK-only warning, then Abort; being noreturn, none of the range and conversion hooks
// below returns to its caller.
[[noreturn]] void warnAndAbort(const QString& text)
{
    tenrod::showMessage(tenrod::MsgKind::Warning, text, tenrod::OkOnly);
    tenrod::Abort();
}

QString integerRangeText(qint64 value, const QString& name, qint64 min, qint64 max)
{
    // The arguments go in the order value, field name, minimum, maximum, e.g. 100, "Sex", 0, 99.
    return tenrod::Format(SErrorIntegerRange, {QString::number(value), name, QString::number(min),
                                               QString::number(max)});
}

// The numeric domain with codes behind a coded integer field, or null.
const TRxDomainNumeric* codeDomain(const TField* field)
{
    // Only the coded integer classes qualify, and only when their dataset is a TRxDAOQuery with a
    // domain list.
    if (!dynamic_cast<const TRxIntegerField*>(field) &&
        !dynamic_cast<const TRxSmallIntField*>(field))
        return nullptr;
    const auto* query = qobject_cast<const TRxDAOQuery*>(field->DataSet());
    if (!query || !query->DAODomains())
        return nullptr;
    // rx is non-null here: both classes passed the check above and derive from TRxFieldCommon,
    // which implements IRxField.
    const auto* rx = dynamic_cast<const IRxField*>(field);
    const auto* domain =
        dynamic_cast<const TRxDomainNumeric*>(query->DAODomains()->FindDomain(rx->NameDomain()));
    // A missing domain, a domain of another kind, or one with no values all mean no code list.
    if (!domain || domain->Values().isEmpty())
        return nullptr;
    return domain;
}

QString quotedList(const QStringList& items)
{
    QStringList quoted;
    // Each item is wrapped in double quotes and the items are joined with commas: 1 and 2 give
    // "1","2"; an empty list gives an empty string.
    for (const QString& s : items)
        quoted.append(u'"' + s + u'"');
    return quoted.join(u',');
}

} // namespace

TRxStringField::TRxStringField()
{
    // A new string field starts with size 25; a later setSize replaces it.
    TField::setSize(25);
}

TRxMemoField::TRxMemoField()
{
    TField::setSize(25);
}

void TRxSmallIntField::rangeError(qint64 value, qint64 min, qint64 max)
{
    // The field's DisplayName names it in the warning.
    warnAndAbort(integerRangeText(value, DisplayName(), min, max));
}

void TRxSmallIntField::conversionError(const QString& text)
{
    warnAndAbort(tenrod::data::invalidIntegerText(text, DisplayName()));
}

void TRxIntegerField::rangeError(qint64 value, qint64 min, qint64 max)
{
    warnAndAbort(integerRangeText(value, DisplayName(), min, max));
}

void TRxIntegerField::conversionError(const QString& text)
{
    warnAndAbort(tenrod::data::invalidIntegerText(text, DisplayName()));
}

void TRxFloatField::rangeError(double value, double min, double max)
{
    warnAndAbort(tenrod::data::floatRangeText(value, DisplayName(), min, max));
}

void TRxFloatField::conversionError(const QString& text)
{
    warnAndAbort(tenrod::data::invalidFloatText(text, DisplayName()));
}

int FieldClassCode(const TField* field)
{
    // A null field gets 13, the same code as any unlisted class.
    if (!field)
        return 13;
    // The family first: each member derives from the plain class of its kind.
    if (dynamic_cast<const TRxStringField*>(field))
        return 0;
    if (dynamic_cast<const TRxSmallIntField*>(field))
        return 1;
    if (dynamic_cast<const TRxIntegerField*>(field))
        return 2;
    if (dynamic_cast<const TRxFloatField*>(field))
        return 3;
    if (dynamic_cast<const TRxBooleanField*>(field))
        return 5;
    if (dynamic_cast<const TRxDateTimeField*>(field))
        return 6;
    if (dynamic_cast<const TRxMemoField*>(field))
        return 7;
    // Plain classes come after the family, since a TRxStringField is also a TStringField and would
    // otherwise get 8. Code 4 is never returned, and plain float fields fall to 13.
    if (dynamic_cast<const TStringField*>(field))
        return 8;
    if (dynamic_cast<const TSmallintField*>(field))
        return 9;
    if (dynamic_cast<const TIntegerField*>(field))
        return 10;
    if (dynamic_cast<const TDateTimeField*>(field))
        return 11;
    if (dynamic_cast<const TBooleanField*>(field))
        return 12;
    return 13;
}

QString FieldHint(const TField* field)
{
    const auto* rx = dynamic_cast<const IRxField*>(field);
    // Plain fields, and null, fail the cast and get the fallback named beside the declaration.
    return rx ? rx->Hint() : QString();
}

int FieldColumnWidth(const TField* field)
{
    const auto* rx = dynamic_cast<const IRxField*>(field);
    return rx ? rx->ColumnWidth() : 0;
}

bool FieldColumnVisible(const TField* field)
{
    const auto* rx = dynamic_cast<const IRxField*>(field);
    return rx ? rx->ColumnVisible() : true;
}

QString FieldLookupResultFields(const TField* field)
{
    const auto* rx = dynamic_cast<const IRxField*>(field);
    return rx ? rx->LookupResultFields() : QString();
}

int FieldLookupResultIndex(const TField* field)
{
    // Only TRxStringField is asked here, although every family class carries an index.
    const auto* f = dynamic_cast<const TRxStringField*>(field);
    return f ? f->LookupResultIndex() : 0;
}

bool FieldSaveTime(const TField* field)
{
    const auto* f = dynamic_cast<const TRxDateTimeField*>(field);
    return f ? f->SaveTime() : false;
}

bool HasCodeList(const TField* field)
{
    return codeDomain(field) != nullptr;
}

QString CodeValueList(const TField* field)
{
    const TRxDomainNumeric* domain = codeDomain(field);
    if (!domain)
        return QString();
    QStringList values;
    // Codes keep the domain's order and are printed with QString::number.
    for (const TRxValue& v : domain->Values())
        values.append(QString::number(v.Value));
    return quotedList(values);
}

QString CodeLabelList(const TField* field)
{
    const TRxDomainNumeric* domain = codeDomain(field);
    if (!domain)
        return QString();
    // The doLookupShort option picks the short label for every code; otherwise the long label is
    // used.
    const bool useShort = domain->OptionNumerics().testFlag(doLookupShort);
    QStringList labels;
    for (const TRxValue& v : domain->Values())
        labels.append(useShort ? v.LookupShort : v.Lookup);
    return quotedList(labels);
}
