// Addresses of server databases: built from the fields of the open and new-database
// dialogs, and shown or stored without their password.
#pragma once

#include <QString>

namespace tenrod {

struct ServerFields
{
    QString host;     // a name, an IPv4 or IPv6 address, or a socket folder ("/run/...")
    int port = 5432;
    QString database;
    QString user;
    // libpq's sslmode (disable, require, verify-ca, verify-full ...); empty leaves it to
    // the environment (PGSSLMODE), else libpq's default.
    QString sslMode{};
};

// postgresql://user@host:port/database, names percent-encoded; a socket folder goes in
// "?host="; a TLS mode goes in "sslmode=". Empty when the host or the database is missing,
// the port is out of range or the TLS mode is not one libpq knows.
QString serverAddress(const ServerFields& fields);
// The address without a password: "user:secret@" becomes "user@" and a password
// parameter is dropped. Anything else is returned as it is.
QString addressWithoutPassword(const QString& address);
// The name of the user running the program, the default user of a server.
QString loginName();

} // namespace tenrod
