// Server database addresses.
#include "app/serveraddress.h"

#include <QStringList>
#include <QUrl>

#include <pwd.h>
#include <unistd.h>

namespace tenrod {

namespace {

// QUrl::toPercentEncoding leaves unreserved characters and those in `keep` as they are and encodes
// the rest, so the result is ASCII and Latin-1 decoding loses nothing.
QString encoded(const QString& text, const QByteArray& keep = {})
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
}

bool isServerScheme(const QString& address)
{
    return address.startsWith(QLatin1String("postgresql://")) ||
           address.startsWith(QLatin1String("postgres://"));
}

} // namespace

QString serverAddress(const ServerFields& fields)
{
    QString host = fields.host.trimmed();
    const QString database = fields.database.trimmed();
    const QString user = fields.user.trimmed();
    static const QStringList modes = {"disable", "allow",     "prefer",
                                      "require", "verify-ca", "verify-full"};
    // Only the host, database and user are trimmed; the TLS mode must match one of the six names
    // exactly, so "Require" or " require" gives an empty address.
    if (host.isEmpty() || database.isEmpty() || fields.port < 1 || fields.port > 65535 ||
        (!fields.sslMode.isEmpty() && !modes.contains(fields.sslMode)))
        return QString();
    const QString tls = fields.sslMode.isEmpty() ? QString() : "sslmode=" + fields.sslMode;
    QString out = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        out += encoded(user) + u'@';
    const QString port = QString::number(fields.port);
    if (host.startsWith(u'/'))
        return out + u'/' + encoded(database) + QStringLiteral("?host=") + encoded(host, "/") +
               QStringLiteral("&port=") + port + (tls.isEmpty() ? QString() : u'&' + tls);
    // A bracketed host is unwrapped first so that "[::1]" and "::1" both come out as "[::1]".
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    // An IPv6 address keeps its colons inside brackets.
    out += host.contains(u':') ? u'[' + encoded(host, ":") + u']' : encoded(host);
    return out + u':' + port + u'/' + encoded(database) + (tls.isEmpty() ? QString() : u'?' + tls);
}

QString addressWithoutPassword(const QString& address)
{
    if (!isServerScheme(address))
        return address;
    const qsizetype start = address.indexOf(QLatin1String("://")) + 3;
    const qsizetype query = address.indexOf(u'?', start);
    // The user part ends at the last '@' before the parameters: a password may hold
    // '/', ':' or '@' unencoded. Its password is what follows the first ':'.
    const qsizetype at = address.lastIndexOf(u'@', query < 0 ? address.size() - 1 : query - 1);
    qsizetype end = start;
    QString userPart;
    if (at >= start) {
        userPart = address.mid(start, at - start);
        end = at;
        const qsizetype colon = userPart.indexOf(u':');
        if (colon >= 0)
            userPart.truncate(colon);
    }
    QString rest = address.mid(end);
    const qsizetype mark = rest.indexOf(u'?');
    if (mark >= 0) {
        QStringList kept;
        for (const QString& pair : rest.mid(mark + 1).split(u'&', Qt::SkipEmptyParts)) {
            // compare is non-zero when the names differ, so only pairs named "password", in any
            // case, are dropped; a query left empty loses its '?'.
            if (pair.section(u'=', 0, 0).compare(QLatin1String("password"), Qt::CaseInsensitive))
                kept.append(pair);
        }
        rest = rest.left(mark) + (kept.isEmpty() ? QString() : u'?' + kept.join(u'&'));
    }
    return address.left(start) + userPart + rest;
}

QString loginName()
{
    // The account of the real user id comes first; USER is read only when there is no entry or no
    // name.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace tenrod
