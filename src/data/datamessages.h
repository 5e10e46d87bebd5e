// Fixed texts of the datasets and fields that are not entries of the message catalogue:
// they show in English whatever the interface language.
#pragma once

#include <QString>

namespace tenrod {

namespace data {

// "%d is not a valid value for fields ..." is SErrorIntegerRange; these have no entry.
QString invalidIntegerText(const QString& text, const QString& fieldName);
QString invalidFloatText(const QString& text, const QString& fieldName);
QString floatRangeText(double value, const QString& fieldName, double min, double max);
QString requiredFieldText(const QString& fieldName);
// The reaction to a key violation on post.
QString duplicateText();
// SPostErrorForeignKey in English, shown for a required value the engine missed.
QString postErrorForeignKeyEnglish();
// Two line breaks and SCancelPost, the suffix of the refusals.
QString cancelPostSuffix();

} // namespace data

} // namespace tenrod
