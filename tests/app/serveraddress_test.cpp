// Server database addresses: built from the dialog's fields, shown and stored without
// their password.
#include "app/serveraddress.h"

#include <gtest/gtest.h>

using namespace tenrod;

// The fields are trimmed. An empty user leaves out "user@". IPv6 hosts get brackets unless they
// already have them, and a zone's '%' becomes %25. A host starting with '/' is a socket folder and
// moves into host and port parameters. Reserved characters in the user and database names are
// percent-encoded, with é becoming its UTF-8 bytes %C3%A9. A TLS mode libpq does not know, an
// empty host, a blank database, or port 0 or 70000 gives an empty string.
TEST(ServerAddress, BuiltFromTheDialogFields)
{
    struct Case
    {
        ServerFields fields;
        const char* expected;
    };
    const Case cases[] = {
        {{"db.example.org", 5432, "site", "clinic"},
         "postgresql://clinic@db.example.org:5432/site"},
        {{" db.example.org ", 6543, " site ", " clinic "},
         "postgresql://clinic@db.example.org:6543/site"},
        {{"10.0.0.7", 5432, "site", ""}, "postgresql://10.0.0.7:5432/site"},
        {{"::1", 5432, "site", "clinic"}, "postgresql://clinic@[::1]:5432/site"},
        {{"[fe80::1]", 5432, "site", "clinic"}, "postgresql://clinic@[fe80::1]:5432/site"},
        {{"fe80::1%eth0", 5432, "site", "clinic"},
         "postgresql://clinic@[fe80::1%25eth0]:5432/site"},
        {{"/run/postgresql", 5432, "site", "clinic"},
         "postgresql://clinic@/site?host=/run/postgresql&port=5432"},
        {{"/tmp/my sock", 5433, "site", "clinic"},
         "postgresql://clinic@/site?host=/tmp/my%20sock&port=5433"},
        // Characters that would end a part of the address or start a parameter.
        {{"db", 5432, "st/é ?#&", "dr.o'neil@x:y"},
         "postgresql://dr.o%27neil%40x%3Ay@db:5432/st%2F%C3%A9%20%3F%23%26"},
        {{"/run/postgresql", 5432, "a&port=1", "u"},
         "postgresql://u@/a%26port%3D1?host=/run/postgresql&port=5432"},
        // The TLS mode chosen; one libpq does not know gives no address.
        {{"db", 5432, "site", "clinic", "verify-full"},
         "postgresql://clinic@db:5432/site?sslmode=verify-full"},
        {{"/run/postgresql", 5432, "site", "clinic", "disable"},
         "postgresql://clinic@/site?host=/run/postgresql&port=5432&sslmode=disable"},
        {{"db", 5432, "site", "clinic", "verify-full&host=evil"}, ""},
        // Incomplete: no address at all.
        {{"", 5432, "site", "clinic"}, ""},
        {{"db", 5432, "  ", "clinic"}, ""},
        {{"db", 0, "site", "clinic"}, ""},
        {{"db", 70000, "site", "clinic"}, ""},
    };
    // The failure message names the host and the database of the failing row.
    for (const Case& c : cases)
        EXPECT_EQ(serverAddress(c.fields), QString::fromUtf8(c.expected))
            << c.fields.host.toStdString() << " / " << c.fields.database.toStdString();
}

// The user part ends at the last '@' before the host, so "clinic:pa/ss@w:rd" keeps only "clinic".
// An empty password or an empty user still leaves the '@'. A password parameter in any letter case
// is removed with its '&', other parameters stay in order, and a plain file path with ':' and '@'
// is returned unchanged.
TEST(ServerAddress, PasswordIsNeverKept)
{
    const struct
    {
        const char* given;
        const char* kept;
    } cases[] = {
        {"postgresql://clinic:s3cret@db:5432/site", "postgresql://clinic@db:5432/site"},
        {"postgres://clinic:s3cret@db/site", "postgres://clinic@db/site"},
        {"postgresql://clinic:pa/ss@w:rd@db:5432/site", "postgresql://clinic@db:5432/site"},
        {"postgresql://clinic:@db/site", "postgresql://clinic@db/site"},
        {"postgresql://:s3cret@db/site", "postgresql://@db/site"},
        {"postgresql://clinic@db/site?password=s3cret", "postgresql://clinic@db/site"},
        {"postgresql://clinic@/site?host=/run/pg&PASSWORD=s3cret&port=5432",
         "postgresql://clinic@/site?host=/run/pg&port=5432"},
        {"postgresql://clinic:x@db/site?sslmode=require&password=y",
         "postgresql://clinic@db/site?sslmode=require"},
        // Nothing to take away.
        {"postgresql://clinic@db:5432/site", "postgresql://clinic@db:5432/site"},
        {"postgresql://db/site", "postgresql://db/site"},
        {"postgresql://clinic@[::1]:5432/site", "postgresql://clinic@[::1]:5432/site"},
        {"postgresql://clinic@/site?host=/run/postgresql&port=5432",
         "postgresql://clinic@/site?host=/run/postgresql&port=5432"},
        {"/data/a:b@c.tenrod", "/data/a:b@c.tenrod"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(addressWithoutPassword(QString::fromUtf8(c.given)), QString::fromUtf8(c.kept))
            << c.given;
}
