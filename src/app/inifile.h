// A small INI file of our own: keys keep their spaces ("Compact Limit"), unknown
// sections, keys and comments survive a rewrite, and a malformed line is kept as it
// stands instead of stopping the read.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tenrod {

class IniFile
{
public:
    explicit IniFile(QString path);

    // Re-reads the file; a missing or unreadable file reads as empty.
    void load();
    // Writes atomically, the file readable by its owner only (0600); false when it
    // cannot be written.
    bool save() const;

    std::optional<QString> value(const QString& section, const QString& key) const;
    void setValue(const QString& section, const QString& key, const QString& value);
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    const QString& path() const { return m_path; }

private:
    struct Line
    {
        QString section; // section the line belongs to
        QString key;     // empty for headers, comments and unparsed lines
        QString value;
        QString raw; // the text written back for non-key lines
    };
    int findKey(const QString& section, const QString& key) const;

    QString m_path;
    QList<Line> m_lines;
};

} // namespace tenrod
