// The interface language's locale and the reading of typed numbers.
#include "language/interfacelocale.h"

#include "language/languagemodule.h"

#include <QRegularExpression>

#include <cmath>

namespace tenrod {

QLocale interfaceLocale(Language language)
{
    // British English for its day-first dates, the way the date editors write them.
    QLocale locale = language == Language::French
                         ? QLocale(QLocale::French, QLocale::France)
                         : QLocale(QLocale::English, QLocale::UnitedKingdom);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

std::optional<double> parseInterfaceNumber(const QString& text, Language language)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    bool ok = false;
    double value = interfaceLocale(language).toDouble(s, &ok);
    if (!ok && language == Language::French && !s.contains(u',')) {
        // A point is a decimal point unless the text reads as thousands ("1.500",
        // "12.000.000"), which French writes that way too.
        static const QRegularExpression grouped(QStringLiteral(R"(^[+-]?[1-9]\d{0,2}(\.\d{3})+$)"));
        if (grouped.match(s).hasMatch())
            return std::nullopt;
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        value = c.toDouble(s, &ok);
    }
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> parseInterfaceNumber(const QString& text)
{
    return parseInterfaceNumber(text, activeLanguage());
}

} // namespace tenrod
