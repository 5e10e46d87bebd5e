// Fixed texts of the datasets and fields.
#include "data/datamessages.h"

#include "app/messages.h"

#include <QLocale>

namespace tenrod {

namespace data {

QString invalidIntegerText(const QString& text, const QString& fieldName)
{
    return Format(QStringLiteral("%s is not a valid integer value for fields \"%s\"."),
                  {text, fieldName});
}

QString invalidFloatText(const QString& text, const QString& fieldName)
{
    return Format(QStringLiteral("%s is not a valid float value for fields \"%s\"."),
                  {text, fieldName});
}

QString floatRangeText(double value, const QString& fieldName, double min, double max)
{
    // Numbers in the locale's thousands format with two decimals.
    const QLocale locale;
    auto n = [&locale](double v) { return locale.toString(v, 'f', 2); };
    return Format(QStringLiteral("%s is not a valid value for fields \"%s\". The allowed values "
                                 "are included among %s and %s"),
                  {n(value), fieldName, n(min), n(max)});
}

QString requiredFieldText(const QString& fieldName)
{
    return Format(QStringLiteral("Fields \"%s\" is required."), fieldName);
}

QString duplicateText()
{
    return QStringLiteral("There is a risk of duplicate. Control the data to find same unique "
                          "identifier for patient, same event or treatment for a patient, same "
                          "code in a list...");
}

QString postErrorForeignKeyEnglish()
{
    return QStringLiteral("You can not add or modify a record because a connection with a "
                          "record in the table %s is required.");
}

QString cancelPostSuffix()
{
    return QStringLiteral("\r\n\r\n") + SCancelPost;
}

} // namespace data

} // namespace tenrod
