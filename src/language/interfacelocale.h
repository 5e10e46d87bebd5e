// The interface language's notation: the locale numbers and dates are shown and read
// in, and the reading of a typed number.
#pragma once

#include "language/language.h"

#include <QLocale>
#include <QString>
#include <optional>

namespace tenrod {

// The locale of an interface language: how numbers and dates are shown and read on
// screen. Both write dates day first and group no digits unless a format asks for it;
// French writes a decimal comma. The language module makes it the default locale,
// so QLocale() follows the interface language.
QLocale interfaceLocale(Language language);

// A number as the user typed it in the interface language. French takes "107,3" and,
// as many keyboards give a point, "107.3" too, but refuses "1.500" (a thousands
// separator or a decimal point?) rather than guess. Empty when the text is no number.
std::optional<double> parseInterfaceNumber(const QString& text, Language language);
// In the active language.
std::optional<double> parseInterfaceNumber(const QString& text);

} // namespace tenrod
