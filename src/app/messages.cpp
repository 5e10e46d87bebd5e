// Storage of the message catalogue's globals.
#include "app/messages.h"

namespace tenrod {

// Defines one default-constructed QString global per entry of messages.def.
#define TENROD_MESSAGE(name) QString name;
#include "app/messages.def"
#undef TENROD_MESSAGE

const QList<MessageEntry>& messageCatalogue()
{
    // Built once, on the first call; each entry points at its global, so assigning through the
    // pointer changes the text every reader sees.
    static const QList<MessageEntry> entries{
#define TENROD_MESSAGE(name) MessageEntry{#name, &name},
#include "app/messages.def"
#undef TENROD_MESSAGE
    };
    return entries;
}

QString Format(const QString& pattern, const QStringList& args)
{
    QString out;
    out.reserve(pattern.size() + 32);
    qsizetype next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // A "%" at the end of the pattern is copied as it stands.
        if (c != u'%' || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        if (pattern[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < pattern.size() && (pattern[j].isDigit() || pattern[j] == u'.' ||
                                      pattern[j] == u'-' || pattern[j] == u':'))
            ++j;
        if (j < pattern.size() &&
            (pattern[j] == u's' || pattern[j] == u'd' || pattern[j] == u'u' || pattern[j] == u'x' ||
             pattern[j] == u'n' || pattern[j] == u'f')) {
            // The width is not applied: "%.4d of %s" with "7" and "10" gives "7 of 10". A missing
            // argument still advances the count.
            if (next < args.size())
                out += args[next];
            ++next;
            i = j;
            continue;
        }
        // Any other letter, as in "%q", leaves the "%" and what follows as written.
        out += c;
    }
    return out;
}

} // namespace tenrod
