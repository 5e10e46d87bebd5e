// Texts of the datasets and fields built from the message catalogue.
#include "data/datamessages.h"

#include "app/messages.h"

#include <QLocale>

namespace tenrod {

namespace data {

QString invalidIntegerText(const QString& text, const QString& fieldName)
{
    return Format(SInvalidInteger, {text, fieldName});
}

QString invalidFloatText(const QString& text, const QString& fieldName)
{
    return Format(SInvalidFloat, {text, fieldName});
}

QString floatRangeText(double value, const QString& fieldName, double min, double max)
{
    // Numbers in the interface language's notation with two decimals.
    const QLocale locale;
    auto n = [&locale](double v) { return locale.toString(v, 'f', 2); };
    return Format(SFloatRange, {n(value), fieldName, n(min), n(max)});
}

QString requiredFieldText(const QString& fieldName)
{
    return Format(SRequiredField, fieldName);
}

QString duplicateText()
{
    return SDuplicateRecord;
}

QString cancelPostSuffix()
{
    return QStringLiteral("\r\n\r\n") + SCancelPost;
}

} // namespace data

} // namespace tenrod
