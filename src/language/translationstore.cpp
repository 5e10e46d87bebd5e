// TranslationStore: parsing and look-up of translation data.
#include "language/translationstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tenrod {

// Created on the first call and shared by every caller; it stays empty until load() or set() fills
// it.
TranslationStore& TranslationStore::instance()
{
    static TranslationStore store;
    return store;
}

QString unescapeTranslation(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\' && i + 1 < text.size()) {
            const QChar n = text[i + 1];
            if (n == u'n') {
                out += u'\n';
                ++i;
                continue;
            }
            if (n == u't') {
                out += u'\t';
                ++i;
                continue;
            }
            if (n == u'\\') {
                out += u'\\';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString escapeTranslation(const QString& text)
{
    QString out = text;
    // Backslashes are doubled first; done later, the backslashes just written for line breaks and
    // tabs would be doubled too. A typed backslash followed by n becomes \\n, which
    // unescapeTranslation reads back as those two characters.
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'\n', QStringLiteral("\\n"));
    out.replace(u'\t', QStringLiteral("\\t"));
    return out;
}

int TranslationStore::parse(const QString& text, const QString& origin)
{
    int taken = 0;
    int lineNo = 0;
    for (QStringView line : QStringView(text).split(u'\n')) {
        // Counts every line, blanks and comments included, so warnings name the line as it stands
        // in the file.
        ++lineNo;
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        const auto fields = line.split(u'\t');
        // A line needs exactly three tab-separated fields and a key: a missing French text gives
        // two fields, and a raw tab inside a text gives four.
        if (fields.size() != 3 || fields[0].trimmed().isEmpty()) {
            m_warnings.append(
                QStringLiteral("%1:%2: malformed line ignored").arg(origin).arg(lineNo));
            continue;
        }
        // Only the key is trimmed. A later line with the same key replaces the earlier one, which
        // is how later files, and the external file after the built-in ones, override entries.
        m_entries.insert(
            fields[0].trimmed().toString(),
            Translation{unescapeTranslation(fields[1]), unescapeTranslation(fields[2])});
        ++taken;
    }
    return taken;
}

static std::optional<QString> fromUtf8(const QByteArray& bytes)
{
    // A NUL byte makes the whole text count as unreadable.
    if (bytes.contains('\0'))
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

static std::optional<QString> readUtf8(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return fromUtf8(file.readAll());
}

void TranslationStore::load(const QString& externalFile)
{
    m_entries.clear();
    m_warnings.clear();
    QDir dir(QStringLiteral(":/translations"));
    const QStringList files = dir.entryList({QStringLiteral("*.tsv")}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        // A built-in file that cannot be read is skipped without a warning.
        if (const auto text = readUtf8(dir.filePath(name)))
            parse(*text, name);
    }
    if (externalFile.isEmpty() || !QFileInfo::exists(externalFile))
        return;
    QFile file(externalFile);
    if (!file.open(QIODevice::ReadOnly)) {
        m_warnings.append(
            QStringLiteral("%1: unreadable translation file ignored").arg(externalFile));
        return;
    }
    // The size of the open file decides before anything is read, and reading stops past
    // the limit: a file that grows meanwhile, or a device without a size, is caught too.
    qint64 size = file.size();
    QByteArray bytes;
    // A reported size above the limit skips reading altogether. Otherwise 64 KiB chunks are read
    // until an empty one comes or the limit is passed, and size follows the bytes read. A device
    // that reports 0 but yields 9 MiB therefore ends with size above the 8,388,608-byte limit.
    while (size <= kMaxExternalFileSize) {
        const QByteArray chunk = file.read(1 << 16);
        if (chunk.isEmpty())
            break;
        bytes += chunk;
        size = std::max<qint64>(size, bytes.size());
    }
    if (size > kMaxExternalFileSize) {
        m_warnings.append(QStringLiteral("%1: translation file of %2 bytes ignored, above the "
                                         "limit of %3 bytes; the built-in translations are used")
                              .arg(externalFile)
                              .arg(size)
                              .arg(kMaxExternalFileSize));
        return;
    }
    // The error check catches a read failure that ended the loop early with an empty chunk.
    if (const auto text = fromUtf8(bytes); text && file.error() == QFileDevice::NoError)
        parse(*text, externalFile);
    else
        m_warnings.append(
            QStringLiteral("%1: unreadable translation file ignored").arg(externalFile));
}

std::optional<Translation> TranslationStore::entry(const QString& key) const
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend())
        return std::nullopt;
    return *it;
}

QString TranslationStore::text(const QString& key, Language language) const
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend())
        return QString();
    // French falls back to English when its text is empty. An unknown key gives an empty string,
    // the same as a key whose text is empty, so callers use contains() to tell the two apart.
    if (language == Language::French && !it->french.isEmpty())
        return it->french;
    return it->english;
}

} // namespace tenrod
