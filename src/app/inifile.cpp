// IniFile: read, edit and atomically rewrite an INI text file.
#include "app/inifile.h"

#include "app/ownfiles.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

namespace tenrod {

IniFile::IniFile(QString path) : m_path(std::move(path))
{
    // Loads at once; a missing file gives an empty object that save() can still create.
    load();
}

void IniFile::load()
{
    m_lines.clear();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    // Anything that is not a header or key=value is kept verbatim; binary junk
    // simply becomes lines that never match a key.
    QTextStream in(&file);
    // Carried from header to header; lines before the first header belong to the empty section.
    QString section;
    while (!in.atEnd()) {
        const QString raw = in.readLine();
        const QString text = raw.trimmed();
        Line line{section, {}, {}, raw};
        if (text.startsWith(u'[') && text.endsWith(u']')) {
            section = text.mid(1, text.size() - 2).trimmed();
            // The header line itself belongs to the section it opens.
            line.section = section;
        } else if (!text.startsWith(u';') && !text.startsWith(u'#')) {
            const qsizetype eq = text.indexOf(u'=');
            // A "=" in first place gives no key, so "=x" stays a raw line; values may themselves
            // contain "=".
            if (eq > 0) {
                line.key = text.left(eq).trimmed();
                line.value = text.mid(eq + 1).trimmed();
            }
        }
        m_lines.append(line);
    }
}

bool IniFile::save() const
{
    return writeOwnFile(m_path, [this] {
        // QSaveFile writes to a side file and replaces the target only at commit, so a failed
        // write leaves the old file.
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            return false;
        QTextStream out(&file);
        // Key lines are written back as "key=value", losing any spaces around "=" and any other
        // spacing they were read with; other lines keep their raw text.
        for (const Line& line : m_lines) {
            if (line.key.isEmpty())
                out << line.raw << '\n';
            else
                out << line.key << '=' << line.value << '\n';
        }
        out.flush();
        return file.commit();
    });
}

int IniFile::findKey(const QString& section, const QString& key) const
{
    // The first match wins, with section and key both compared without regard to case; a later
    // duplicate is never read or set.
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line& l = m_lines[i];
        if (!l.key.isEmpty() && l.section.compare(section, Qt::CaseInsensitive) == 0 &&
            l.key.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const
{
    const int i = findKey(section, key);
    if (i < 0)
        return std::nullopt;
    // A key present with an empty value gives an empty string, not nullopt.
    return m_lines[i].value;
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    const int i = findKey(section, key);
    if (i >= 0) {
        m_lines[i].value = value;
        return;
    }
    // Append after the last line of the section, or open the section at the end.
    int last = -1;
    // The last line of any kind in the section, trailing blanks and comments included.
    for (int j = 0; j < m_lines.size(); ++j) {
        if (m_lines[j].section.compare(section, Qt::CaseInsensitive) == 0)
            last = j;
    }
    if (last < 0) {
        // A blank separator goes before the new header only when the last line is a key line read
        // from the file.
        if (!m_lines.isEmpty() && !m_lines.last().raw.trimmed().isEmpty() &&
            m_lines.last().key.isEmpty() == false)
            m_lines.append(Line{m_lines.last().section, {}, {}, QString()});
        m_lines.append(Line{section, {}, {}, QStringLiteral("[%1]").arg(section)});
        m_lines.append(Line{section, key, value, {}});
        return;
    }
    // Skip back over trailing blank lines so the key stays inside the block.
    while (last > 0 && m_lines[last].key.isEmpty() && m_lines[last].raw.trimmed().isEmpty())
        --last;
    // With the lines "[A]", "x=1", "" and "[B]", section A ends at the blank line, so the skip
    // back stops on "x=1" and the new key goes right after it.
    m_lines.insert(last + 1, Line{section, key, value, {}});
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const Line& l : m_lines) {
        // Lines before any header are not listed; of two spellings of one name, the first is kept.
        if (!l.section.isEmpty() && !out.contains(l.section, Qt::CaseInsensitive))
            out.append(l.section);
    }
    return out;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList out;
    for (const Line& l : m_lines) {
        // In file order, duplicates included.
        if (!l.key.isEmpty() && l.section.compare(section, Qt::CaseInsensitive) == 0)
            out.append(l.key);
    }
    return out;
}

} // namespace tenrod
