// The application message catalogue: one global text per entry, named after it.
// They hold the English text until the language module loads the catalogue, and
// the texts of the active language after every language change.
#pragma once

#include <QString>
#include <QStringList>

namespace tenrod {

#define TENROD_MESSAGE(name) extern QString name;
#include "app/messages.def"
#undef TENROD_MESSAGE

struct MessageEntry
{
    const char* name;
    QString* text;
};

// Every entry of the catalogue, in declaration order.
const QList<MessageEntry>& messageCatalogue();

// Fills a catalogue pattern the way the texts are written: each "%s", "%d", "%u"
// or "%x" (with optional flags and width, as in "%.4d") takes the next argument in
// order; "%%" is a percent sign. Missing arguments leave the placeholder empty.
QString Format(const QString& pattern, const QStringList& args);
inline QString Format(const QString& pattern, const QString& arg)
{
    return Format(pattern, QStringList{arg});
}

} // namespace tenrod
