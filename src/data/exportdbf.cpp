// The dBase export: a .dbf table written with shapelib into a temporary file, then
// copied into the device. Field names are the fields' dBase names (at most ten
// characters, made unique); texts are in the Windows-1252 code page the header
// declares (dBase has no code page for Unicode), and a text that code page cannot hold
// is refused rather than written with substitute characters; numbers and booleans (1 or
// 0) are numeric fields, dates date fields, and date-times texts "dd/mm/yyyy hh:mm:ss".
#include "data/exportwriters_p.h"

#include "database/engine.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <shapefil.h>

#include <algorithm>

namespace tenrod {

namespace exporting {

namespace {

constexpr int kNameLength = 10;
constexpr int kMaxText = 254;

// Upper-case letters, digits and "_", ten at most, unique among the table's.
QStringList dbaseNames(const QList<ExportColumn>& columns)
{
    QStringList out;
    QSet<QString> taken;
    for (const ExportColumn& c : columns) {
        QString name;
        for (const QChar ch : c.NameDBase.isEmpty() ? c.Name : c.NameDBase) {
            const char16_t u = ch.toUpper().unicode();
            name += (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ? QChar(u) : QChar(u'_');
        }
        if (name.isEmpty() || name[0].isDigit())
            name.prepend(u'F');
        name = name.left(kNameLength);
        for (int n = 1; taken.contains(name); ++n) {
            const QString suffix = QString::number(n);
            name = name.left(kNameLength - int(suffix.size())) + suffix;
        }
        taken.insert(name);
        out.append(name);
    }
    return out;
}

class DBaseWriter : public ExportWriter
{
public:
    ~DBaseWriter() override
    {
        if (m_dbf)
            DBFClose(m_dbf);
    }

    void begin(QIODevice& device, const QList<ExportColumn>& columns, const ExportHeader&) override
    {
        m_device = &device;
        m_columns = columns;
        if (!m_dir.isValid())
            writeFailed();
        m_path = m_dir.filePath(QStringLiteral("export.dbf"));
        // LDID 87: the Windows ANSI code page.
        m_dbf = DBFCreateEx(QFile::encodeName(m_path).constData(), "LDID/87");
        if (!m_dbf)
            writeFailed();
        const QStringList names = dbaseNames(columns);
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const ExportColumn& c = columns[i];
            char type = 'C';
            int width = kMaxText;
            int decimals = 0;
            switch (c.Kind) {
            case ExportKind::String:
                width = std::clamp(c.Width > 0 ? c.Width : kMaxText, 1, kMaxText);
                break;
            case ExportKind::Integer:
                type = 'N';
                width = 11;
                break;
            case ExportKind::Float:
                // At least four decimals, so that a value is not cut to what a list
                // happens to show.
                type = 'N';
                decimals = std::clamp(c.Decimals, 4, 15);
                width = 20;
                break;
            case ExportKind::Boolean:
                type = 'N';
                width = 1;
                break;
            case ExportKind::Date:
                type = 'D';
                width = 8;
                break;
            case ExportKind::DateTime:
                width = 19;
                break;
            }
            m_widths.append(width);
            if (DBFAddNativeFieldType(m_dbf, names[i].toLatin1().constData(), type, width,
                                      decimals) < 0)
                writeFailed();
        }
        m_record = 0;
    }

    void row(const QVariantList& values) override
    {
        for (int i = 0; i < int(values.size()); ++i) {
            const QVariant& v = values[i];
            int ok = 1;
            if (!v.isValid() || v.isNull()) {
                ok = DBFWriteNULLAttribute(m_dbf, m_record, i);
            } else {
                switch (v.typeId()) {
                case QMetaType::LongLong:
                case QMetaType::Double:
                    ok = DBFWriteDoubleAttribute(m_dbf, m_record, i, v.toDouble());
                    break;
                case QMetaType::Bool:
                    ok = DBFWriteIntegerAttribute(m_dbf, m_record, i, v.toBool() ? 1 : 0);
                    break;
                case QMetaType::QDate: {
                    QByteArray day = calendarText(v.toDate(), u"yyyyMMdd").toLatin1();
                    ok = DBFWriteAttributeDirectly(m_dbf, m_record, i, day.data());
                    break;
                }
                default: {
                    const QString text = cellText(v);
                    if (const QString missing = legacyMissing(text); !missing.isEmpty())
                        refuseCodePage(QStringLiteral("dBase"), m_columns[i], m_record + 1,
                                       missing);
                    const QByteArray bytes = legacyBytes(text).left(m_widths[i]);
                    ok = DBFWriteStringAttribute(m_dbf, m_record, i, bytes.constData());
                    break;
                }
                }
            }
            if (!ok)
                writeFailed();
        }
        ++m_record;
    }

    void end() override
    {
        DBFClose(m_dbf);
        m_dbf = nullptr;
        copyFile(m_path, *m_device);
    }

private:
    QIODevice* m_device = nullptr;
    QList<ExportColumn> m_columns;
    QList<int> m_widths;
    QTemporaryDir m_dir;
    QString m_path;
    DBFHandle m_dbf = nullptr;
    int m_record = 0;
};

} // namespace

std::unique_ptr<ExportWriter> newDBaseWriter()
{
    return std::make_unique<DBaseWriter>();
}

} // namespace exporting

} // namespace tenrod
