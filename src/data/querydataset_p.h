// Helpers shared by the query dataset's source files. Not part of its interface.
#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace tenrod::data {

// Null for a dataset: an invalid or null variant.
inline bool isNull(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

// A constant default expression of the engine ("99", "\"Oui\"", "Yes"); nullopt for
// an expression the engine evaluates itself ("Now()").
std::optional<QVariant> constantDefault(const QString& expression, ColumnType type);

// Sets a flag for a scope and clears it again, also on failure.
class FlagGuard
{
public:
    explicit FlagGuard(bool& flag) : m_flag(flag), m_saved(flag) { m_flag = true; }
    ~FlagGuard() { m_flag = m_saved; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& m_flag;
    bool m_saved;
};

} // namespace tenrod::data
