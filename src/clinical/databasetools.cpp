// describeDatabase, exportTablesCsv and their command-line entry points.
#include "clinical/databasetools.h"

#include "app/dialogs.h"
#include "app/serveraddress.h"
#include "clinical/clinicaldatamodule.h"
#include "database/engine.h"
#include "database/maintenance.h"
#include "database/server/servercopy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <unistd.h>

namespace tenrod {

namespace clinical {

// Gives the label printed for a column type. A type not listed prints as "Type" plus its numeric
// value, so an unexpected type still gets a line instead of stopping the listing.
static QString typeName(ColumnType type)
{
    switch (type) {
    case ColumnType::Boolean:
        return QStringLiteral("Yes/No");
    case ColumnType::Byte:
        return QStringLiteral("Byte");
    case ColumnType::Integer:
        return QStringLiteral("Integer");
    case ColumnType::Long:
        return QStringLiteral("Long");
    case ColumnType::Currency:
        return QStringLiteral("Currency");
    case ColumnType::Single:
        return QStringLiteral("Single");
    case ColumnType::Double:
        return QStringLiteral("Double");
    case ColumnType::Date:
        return QStringLiteral("Date/Time");
    case ColumnType::Text:
        return QStringLiteral("Text");
    case ColumnType::LongBinary:
        return QStringLiteral("Long Binary");
    case ColumnType::Memo:
        return QStringLiteral("Memo");
    default:
        return QStringLiteral("Type %1").arg(static_cast<int>(type));
    }
}

// Puts double quotes around a text without escaping any inside it, so an empty value shows as ""
// and leading or trailing spaces stay visible.
static QString quoted(const QString& s)
{
    return u'"' + s + u'"';
}

// Writes in this order: database properties, each user table with its fields and indexes,
// relations, then stored queries. Each collection is walked in the order the engine returns it.
void describeDatabase(EngineDatabase& db, QTextStream& out)
{
    out << "Database " << db.name() << "\n";
    out << "Properties:\n";
    for (const EngineProperty& p : db.properties().list())
        out << "  " << p.name << " = " << quoted(p.value.toString()) << "\n";

    for (const EngineTableDef& table : db.tableDefs()) {
        // System tables are skipped, as they are in the CSV export, so both tools list the same
        // tables.
        if (table.isSystemObject())
            continue;
        out << "\nTable " << table.name() << " (" << table.recordCount() << " rows)\n";
        for (const EngineField& f : table.fields()) {
            out << "  " << f.ordinalPosition() << ". " << f.name() << " " << typeName(f.type());
            // A size is printed only for text columns; memo and numeric columns show none.
            if (f.type() == ColumnType::Text)
                out << "(" << f.size() << ")";
            if (f.attributes() & dao::dbAutoIncrField)
                out << " auto-increment";
            if (f.required())
                out << " required";
            // The zero-length flag appears only for text and memo, the two types where an empty
            // string is a value distinct from null.
            if (f.type() == ColumnType::Text || f.type() == ColumnType::Memo)
                out << (f.allowZeroLength() ? " zero-length" : " no-zero-length");
            if (!f.defaultValue().isEmpty())
                out << " default " << quoted(f.defaultValue());
            if (!f.validationRule().isEmpty())
                out << " rule " << quoted(f.validationRule());
            out << "\n";
            // The validation text goes on its own deeper-indented line under the field line it
            // belongs to.
            if (!f.validationText().isEmpty())
                out << "      text " << quoted(f.validationText()) << "\n";
            // Field properties follow, indented like the validation text, so they read as part of
            // the field above.
            for (const EngineProperty& p : f.properties().list())
                out << "      " << p.name << " = " << quoted(p.value.toString()) << "\n";
        }
        for (const EngineIndex& i : table.indexes()) {
            out << "  index " << i.name() << " (" << i.fields().join(QStringLiteral(", ")) << ")";
            if (i.primary())
                out << " primary";
            if (i.unique())
                out << " unique";
            out << "\n";
        }
    }

    out << "\nRelations:\n";
    for (const EngineRelation& r : db.relations()) {
        // Each relation reads from the primary table to the foreign table, followed by its column
        // pairs as "name = foreignName".
        out << "  " << r.name() << ": " << r.table() << " -> " << r.foreignTable() << " (";
        QStringList pairs;
        for (const EngineRelationField& f : r.fields())
            pairs << f.name + QStringLiteral(" = ") + f.foreignName;
        // The raw attribute number is printed before the decoded words, so bits that are not
        // decoded below still appear.
        out << pairs.join(QStringLiteral(", ")) << ") attributes " << r.attributes();
        QStringList kinds;
        // Each recognised bit adds one word. For example, attributes holding both cascade bits
        // print " [update cascade, delete cascade]". When no recognised bit is set, no bracket is
        // printed.
        if (r.attributes() & dao::dbRelationUpdateCascade)
            kinds << QStringLiteral("update cascade");
        if (r.attributes() & dao::dbRelationDeleteCascade)
            kinds << QStringLiteral("delete cascade");
        if (r.attributes() & dao::dbRelationLeft)
            kinds << QStringLiteral("left join");
        if (r.attributes() & dao::dbRelationRight)
            kinds << QStringLiteral("right join");
        if (!kinds.isEmpty())
            out << " [" << kinds.join(QStringLiteral(", ")) << "]";
        out << "\n";
    }

    out << "\nStored queries:\n";
    // The SQL is re-indented so that every line after the first also starts four spaces in under
    // the query name.
    for (const EngineQueryDef& q : db.queryDefs())
        out << "  " << q.name() << ":\n    "
            << QString(q.sql()).replace(u'\n', QStringLiteral("\n    ")) << "\n";
    // Flushing here means the caller's device holds the whole description when this returns.
    out.flush();
}

// A value as R reads it: NA for null, texts quoted with their quotes doubled, dates
// "yyyy-MM-dd HH:mm:ss", booleans 1 or 0, numbers with 15 significant digits.
static void appendCsvValue(QString& line, const QVariant& v, ColumnType type)
{
    // Both null and invalid values become NA, which R reads as missing.
    if (v.isNull() || !v.isValid()) {
        line += QLatin1String("NA");
        return;
    }
    switch (type) {
    case ColumnType::Text:
    case ColumnType::Memo: {
        const QString s = v.toString();
        line += u'"';
        // Inner double quotes are doubled, so the value a"b is written as "a""b".
        if (s.contains(u'"'))
            line += QString(s).replace(u'"', QStringLiteral("\"\""));
        else
            line += s;
        line += u'"';
        return;
    }
    case ColumnType::Date: {
        // A date can arrive as a QDateTime or as an OLE automation day number. Both are turned
        // into a calendar value before the single format below is applied.
        const QDateTime dt =
            v.typeId() == QMetaType::QDateTime ? calendarValue(v) : fromOleDate(v.toDouble());
        line += calendarText(dt, u"yyyy-MM-dd HH:mm:ss");
        return;
    }
    case ColumnType::Boolean:
        // Booleans are written as 1 or 0 whatever form the engine returns them in.
        line += v.toBool() ? u'1' : u'0';
        return;
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::Currency:
        // Uses 15 significant digits in 'g' form, which drops trailing zeros: 2.50 prints as 2.5,
        // and very large magnitudes switch to exponent form, so 1e20 prints as 1e+20.
        line += QString::number(v.toDouble(), 'g', 15);
        return;
    case ColumnType::LongBinary:
        // Binary data has no CSV form here and is written as NA.
        line += QLatin1String("NA");
        return;
    default:
        // Integer and byte columns fall here and are written as plain decimal text.
        line += v.toString();
        return;
    }
}

void exportTablesCsv(EngineDatabase& db, const QString& folder)
{
    // Writes one file per non-system table. An exception on any table ends the export, and files
    // already committed for earlier tables stay.
    for (const EngineTableDef& table : db.tableDefs()) {
        if (table.isSystemObject())
            continue;
        const QList<EngineField> fields = table.fields();
        QStringList names;
        QList<ColumnType> types;
        for (const EngineField& f : fields) {
            names << f.name();
            types << f.type();
        }
        // Rows are ordered by FdxReference only when the table has that column; other tables come
        // in whatever order the engine returns.
        const bool keyed = names.contains(QStringLiteral("FdxReference"));
        // The table name goes inside brackets, so names with spaces or reserved words still parse.
        EngineStatement st =
            db.prepare(QStringLiteral("SELECT * FROM [") + table.name() +
                       (keyed ? QStringLiteral("] ORDER BY FdxReference") : QStringLiteral("]")));
        // Each field's column in the result, found once for all rows.
        QList<int> columns;
        // Each catalogue field is looked up once in the result. A field missing from the SELECT *
        // result raises the engine's item-not-found error instead of writing shifted columns.
        for (const QString& name : names) {
            const int column = st.columnIndex(name);
            if (column < 0)
                throw EngineError(
                    dao::errItemNotFound,
                    QStringLiteral("Item not found in this collection: '%1'.").arg(name),
                    QStringLiteral("DAO.Fields"));
            columns << column;
        }
        const QString path = QDir(folder).filePath(table.name() + QStringLiteral(".csv"));
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // export leaves any older CSV of the same name as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        QTextStream out(&file);
        out.setEncoding(QStringConverter::Utf8);
        // The header holds the column names unquoted, separated by commas.
        out << names.join(u',') << '\n';
        QString line;
        while (st.next()) {
            line.resize(0); // keeps its capacity for the next row
            for (int i = 0; i < columns.size(); ++i) {
                if (i)
                    line += u',';
                // columns[i] and types[i] share their index with names, so each value is formatted
                // by the type of its own field.
                appendCsvValue(line, st.value(columns[i]), types[i]);
            }
            line += u'\n';
            out << line;
        }
        out.flush();
        // The commit also reports write errors that the stream could not raise while writing.
        if (!file.commit())
            throw Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        // The owner read/write mode is set after commit, on the file under its final name.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }
}

static std::unique_ptr<EngineDatabase> openForReading(const QString& path)
{
    // A server database is read as a file is (its password from ~/.pgpass or the
    // environment).
    if (!isServerAddress(path) && !QFileInfo::exists(path))
        throw Error(QStringLiteral("The database file %1 does not exist.").arg(path));
    auto db = dbEngine().openDatabase(path, false, true,
                                      connectText(ClinicalDataModule::DatabasePassword));
    // No file may keep a tool running for ever (a hostile or damaged query).
    db->setStepTimeLimit(toolStepTimeLimit());
    return db;
}

// Prints the error message to stderr with a "tenrod:" prefix and returns 1, which the entry points
// pass back as the exit code.
static int reportFailure(const std::exception& e)
{
    std::fprintf(stderr, "tenrod: %s\n", qPrintable(errorMessage(e)));
    return 1;
}

int describeCommand(const QString& path)
{
    try {
        auto db = openForReading(path);
        // Wraps the process's stdout in a QFile so the description goes through a UTF-8 stream,
        // the same encoding the CSV files use.
        QFile stdoutFile;
        stdoutFile.open(stdout, QIODevice::WriteOnly);
        QTextStream out(&stdoutFile);
        out.setEncoding(QStringConverter::Utf8);
        describeDatabase(*db, out);
        return 0;
    } catch (const std::exception& e) {
        return reportFailure(e);
    }
}

int exportCsvCommand(const QString& path, const QString& folder)
{
    try {
        // The folder must already exist and is never created. It is checked before the database is
        // opened, so a bad folder fails without touching the database.
        if (!QFileInfo(folder).isDir())
            throw Error(QStringLiteral("The folder %1 does not exist.").arg(folder));
        auto db = openForReading(path);
        exportTablesCsv(*db, folder);
        return 0;
    } catch (const std::exception& e) {
        return reportFailure(e);
    }
}

int backupCommand(const QString& path, const QString& archive, bool force)
{
    try {
        // Backup takes a local file only; a server address is not a file and fails here.
        if (!QFileInfo(path).isFile())
            throw Error(QStringLiteral("The database file %1 does not exist.").arg(path));
        Archiver archiver;
        // Both paths are made absolute before the call, so relative arguments resolve against the
        // current directory at this point.
        BackupFile(QFileInfo(path).absoluteFilePath(), ClinicalDataModule::DatabasePassword,
                   archiver, QFileInfo(archive).absoluteFilePath(), BackupVolumeSize(), force);
        return 0;
    } catch (const std::exception& e) {
        return reportFailure(e);
    }
}

int restoreCommand(const QString& archive, const QString& path)
{
    try {
        Archiver archiver;
        RestoreFile(QFileInfo(archive).absoluteFilePath(), ClinicalDataModule::DatabasePassword,
                    archiver, QFileInfo(path).absoluteFilePath());
        return 0;
    } catch (const std::exception& e) {
        return reportFailure(e);
    }
}

int checkCommand(const QString& path)
{
    try {
        // Server databases are refused before anything is opened. The message shows the address
        // with its password removed.
        if (isServerAddress(path))
            throw Error(QStringLiteral("%1 is a server database: its server checks its own "
                                       "pages.")
                            .arg(addressWithoutPassword(path)));
        auto db = openForReading(path);
        // Progress is drawn only when stderr is a terminal, so redirected logs do not fill up with
        // carriage-return lines.
        const bool terminal = ::isatty(STDERR_FILENO);
        const QString problems = db->integrityCheck(false, [&](int percent) {
            if (terminal)
                std::fprintf(stderr, "\rtenrod: checking %s: %d%%", qPrintable(path), percent);
        });
        // Ends the progress line so the result starts on a fresh line.
        if (terminal)
            std::fprintf(stderr, "\n");
        // The engine reports a sound database as the single text "ok". Any other text is a list of
        // problems, one per line.
        if (problems == QLatin1String("ok")) {
            std::printf("%s: sound\n", qPrintable(path));
            return 0;
        }
        // At most three problems are shown. For five problem lines, the first three are joined
        // with "; " and " (and 2 more problems)" is added.
        const QStringList lines = problems.split(u'\n');
        std::printf(
            "%s: damaged: %s%s\n", qPrintable(path),
            qPrintable(lines.mid(0, 3).join(QStringLiteral("; "))),
            lines.size() > 3
                ? qPrintable(QStringLiteral(" (and %1 more problems)").arg(lines.size() - 3))
                : "");
        return 1;
    } catch (const std::exception& e) {
        // The "cannot be checked" line goes to stdout, so every run puts exactly one result line
        // there; the reason goes to stderr.
        std::printf("%s: cannot be checked\n", qPrintable(path));
        return reportFailure(e);
    }
}

static void copyFileToServer(const QString& path, const QString& uri)
{
    // The source file must exist; the engine then creates the server database from it.
    if (!QFileInfo::exists(path))
        throw Error(QStringLiteral("The database file %1 does not exist.").arg(path));
    dbEngine().createServerDatabase(uri, path, connectText(ClinicalDataModule::DatabasePassword));
}

std::optional<QString> terminalPassword(const QString& user, const QString& server)
{
    // The prompt names the user and the server, so it reads like "Password for alice on host:".
    return terminalSecret(QStringLiteral("Password for %1 on %2: ").arg(user, server));
}

static void copyServerToFile(const QString& uri, const QString& path)
{
    // An existing destination is refused, so no file is ever overwritten.
    if (QFileInfo::exists(path))
        throw Error(QStringLiteral("The file %1 already exists; copy into a new file.").arg(path));
    auto server = ServerDatabase::open(PgConnection::open(uri, dbEngine().serverPasswordPrompt()));
    // Made and filled under a name of its own; the destination appears only complete.
    const QFileInfo target(path);
    // The partial file sits in the destination's folder under a dotted name that includes the
    // process id. For example, "data.db" copied by process 4242 is built as ".data.db.4242.part",
    // so two runs do not collide and the final rename stays within one folder.
    const QString partial = target.absoluteDir().filePath(
        QStringLiteral(".%1.%2.part").arg(target.fileName()).arg(::getpid()));
    // Removes the partial file and any side files the engine may have left next to it under these
    // suffixes.
    const auto removePartial = [&] {
        for (const QString& suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"),
                                      QStringLiteral("-shm")})
            QFile::remove(partial + suffix);
    };
    try {
        // The file is created through the application's own data module, so it gets the same
        // schema as a database the application makes.
        ClinicalDataModule data;
        Database* database = data.DAODatabase();
        // The copy being made is not the user's current database.
        database->setRecordsPath(false);
        if (!database->CreateDatabaseFile(partial) || !database->EngineDatabase())
            throw Error(QStringLiteral("The database file %1 could not be created.").arg(partial));
        // The partial file is restricted to its owner before any rows are written into it.
        QFile::setPermissions(partial, QFile::ReadOwner | QFile::WriteOwner);
        copyRowsToFile(*server, *database->EngineDatabase());
        // Closed before the rename, so the copy is complete and no longer held open when it takes
        // its final name.
        database->Close();
        if (!QFile::rename(partial, path))
            throw Error(QStringLiteral("The copy %1 could not be renamed %2.").arg(partial, path));
    } catch (...) {
        removePartial();
        throw;
    }
}

int copyCommand(const QString& source, const QString& destination)
{
    try {
        // The terminal prompt is installed before any server connection opens, so a missing
        // password is asked for on the terminal.
        dbEngine().setServerPasswordPrompt(terminalPassword);
        // Exactly one side must be a server address; copies from file to file and from server to
        // server are refused.
        if (isServerAddress(source) == isServerAddress(destination))
            throw Error(QStringLiteral("--copy goes from a database file to a server database "
                                       "(postgresql://...) or back."));
        if (isServerAddress(destination))
            copyFileToServer(source, destination);
        else
            copyServerToFile(source, destination);
        return 0;
    } catch (const std::exception& e) {
        return reportFailure(e);
    }
}

} // namespace clinical

} // namespace tenrod
