// Texts of the datasets and fields, from entries of the message catalogue.
#pragma once

#include <QString>

namespace tenrod {

namespace data {

// "%d is not a valid value for fields ..." is SErrorIntegerRange.
QString invalidIntegerText(const QString& text, const QString& fieldName);
QString invalidFloatText(const QString& text, const QString& fieldName);
QString floatRangeText(double value, const QString& fieldName, double min, double max);
QString requiredFieldText(const QString& fieldName);
// The reaction to a key violation on post.
QString duplicateText();
// Two line breaks and SCancelPost, the suffix of the refusals.
QString cancelPostSuffix();

} // namespace data

} // namespace tenrod
