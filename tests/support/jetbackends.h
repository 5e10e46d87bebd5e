// The same Jet statements on the file and on a server database, for tests of rules that
// both backends enforce alike.
#pragma once

#include "database/engine.h"
#include "database/server/serverdatabase.h"
#include "support/pgcluster.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace tenrod::test {

enum class Backend
{
    File,
    Server
};

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::File ? "File" : "Server";
}

class JetBackend
{
public:
    virtual ~JetBackend() = default;
    virtual void execute(const QString& sql, const EngineParams& params = {}) = 0;
    // The key the last INSERT gave its auto-increment column.
    virtual qint64 lastInsertId() = 0;
    // The first column of the first row; invalid when there is none.
    virtual QVariant value(const QString& sql, const EngineParams& params = {}) = 0;

    qint64 insert(const QString& sql, const EngineParams& params = {})
    {
        execute(sql, params);
        return lastInsertId();
    }
    // The engine's code of a statement's failure, 0 when it succeeds; text receives the
    // descriptions of its errors.
    int refusal(const QString& sql, const EngineParams& params = {}, QString* text = nullptr)
    {
        try {
            execute(sql, params);
        } catch (const EngineError& e) {
            if (text) {
                for (const EngineErrorItem& item : e.errors())
                    *text += item.description + u'\n';
            }
            return e.code();
        }
        return 0;
    }
    qint64 count(const QString& table)
    {
        return value(QStringLiteral("SELECT Count(*) FROM ") + table).toLongLong();
    }
};

// A statement and how it is refused: the engine's code (0: it succeeds) and a part of
// the text it gives.
struct Refusal
{
    const char* what;
    QString sql;
    int code;
    const char* text;
};

inline void expectRefusals(JetBackend& db, const QList<Refusal>& cases)
{
    for (const Refusal& c : cases) {
        QString text;
        EXPECT_EQ(db.refusal(c.sql, {}, &text), c.code) << c.what << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(c.text))) << c.what << ": " << text.toStdString();
    }
}

class FileBackend : public JetBackend
{
public:
    explicit FileBackend(EngineDatabase* db) : m_db(db) {}
    void execute(const QString& sql, const EngineParams& params = {}) override
    {
        m_db->execute(sql, params);
    }
    qint64 lastInsertId() override { return m_db->lastInsertId(); }
    QVariant value(const QString& sql, const EngineParams& params = {}) override
    {
        EngineStatement st = m_db->prepare(sql);
        for (const auto& [name, v] : params)
            st.bind(name, v);
        return st.next() ? st.value(0) : QVariant();
    }

private:
    EngineDatabase* m_db;
};

// A server database reached as the application reaches it: through the engine, by its
// address, with the same statements as a file.
class ServerBackend : public FileBackend
{
public:
    explicit ServerBackend(const QString& uri) : ServerBackend(dbEngine().openDatabase(uri)) {}
    EngineDatabase& database() { return *m_owned; }

private:
    explicit ServerBackend(std::unique_ptr<EngineDatabase> db)
        : FileBackend(db.get()), m_owned(std::move(db))
    {
    }
    std::unique_ptr<EngineDatabase> m_owned;
};

// A new database on the test cluster built with schema; null, with why, without a server.
inline std::unique_ptr<ServerBackend> serverWithSchema(const ServerSchema& schema, QString* why)
{
    static int created = 0;
    const QString uri = pgDatabaseUri(QStringLiteral("schema%1").arg(++created), why);
    if (uri.isEmpty())
        return nullptr;
    ServerDatabase::createSchema(PgConnection::createDatabase(uri), schema);
    return std::make_unique<ServerBackend>(uri);
}

} // namespace tenrod::test
