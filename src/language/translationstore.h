// Translation data: for each key, its English and French text. Built-in data comes
// from resources/translations/*.tsv (compiled in); an external file "Tenrod.sib"
// beside the executable, in the same format, overrides it entry by entry.
//
// File format: UTF-8 text, one entry per line, "key<TAB>English<TAB>French";
// blank lines and lines starting with "#" are ignored; in texts "\n", "\t" and
// "\\" stand for a line break, a tab and a backslash. Keys: catalogue entries by
// name ("SCancelPost"), object texts "<Form>.<Object>.<Property>", code-list texts
// "SRC_<domain>_C<code>", and named strings of a module "<Module>.<Name>".
#pragma once

#include "language/language.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace tenrod {

struct Translation
{
    QString english;
    QString french;
};

class TranslationStore
{
public:
    // The largest external file read. The built-in files come to about 300 KB, so a real
    // translation file stays far below; a larger one is a mistake that would cost its
    // size many times over in memory at every start.
    static constexpr qint64 kMaxExternalFileSize = 8 * 1024 * 1024;

    static TranslationStore& instance();

    // Loads the built-in data and then the external file when present. Problems
    // (unreadable or oversized file, malformed lines) are collected in warnings(); the
    // entries that could be read are kept.
    void load(const QString& externalFile = QString());
    // Parses one file's text into the store; returns the number of entries taken.
    int parse(const QString& text, const QString& origin);

    bool contains(const QString& key) const { return m_entries.contains(key); }
    std::optional<Translation> entry(const QString& key) const;
    // The text in the given language (1 English, 2 French; others fall back to
    // English); empty when the key is unknown.
    QString text(const QString& key, Language language) const;
    QStringList keys() const { return m_entries.keys(); }
    const QStringList& warnings() const { return m_warnings; }
    void set(const QString& key, const Translation& t) { m_entries.insert(key, t); }

private:
    QHash<QString, Translation> m_entries;
    QStringList m_warnings;
};

QString unescapeTranslation(QStringView text);
QString escapeTranslation(const QString& text);

} // namespace tenrod
