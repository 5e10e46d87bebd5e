// The compiled-in version record and ApplicationVersionInfo.
#include "app/versioninfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

namespace tenrod {

const VersionRecord& applicationVersionRecord()
{
    // A function-local static, built on the first call and shared by every later one.
    static const VersionRecord record{
        QStringLiteral("Korvalden"),
        QStringLiteral("Tenrod"),
        QStringLiteral("1.7.1"),
        QStringLiteral("1.7.1.1661"),
        {1, 7, 1, 1661},
        QStringLiteral("Clinical records of people living with HIV at a clinic or programme site"),
        QStringLiteral("Tenrod"),
    };
    return record;
}

int applicationVersionNumber()
{
    const auto& n = applicationVersionRecord().fileVersionNumbers;
    // {1, 7, 1, 1661} gives 1000000 + 700000 + 10000 + 1661 = 1711661.
    return int(n[0] * 1000000 + n[1] * 100000 + n[2] * 10000 + n[3]);
}

ApplicationVersionInfo::ApplicationVersionInfo(const QString& retrieveFilename)
    : m_retrieveFilename(retrieveFilename)
{
    retrieve();
}

void ApplicationVersionInfo::setRetrieveFilename(const QString& fileName)
{
    // The same name does not trigger a re-read, so the file attributes stay as they were at the
    // last read.
    if (fileName == m_retrieveFilename)
        return;
    m_retrieveFilename = fileName;
    retrieve();
}

void ApplicationVersionInfo::retrieve()
{
    QString path = m_retrieveFilename;
    const QString self =
        QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    // Own when no name is given or the name refers to the running executable; without an
    // application object `self` is empty and only an empty name counts.
    const bool own = path.isEmpty() || (!self.isEmpty() && QFileInfo(path) == QFileInfo(self));
    if (path.isEmpty())
        path = self;

    // Everything is cleared first, so another file ends with empty texts and zero numbers rather
    // than the previous file's values.
    CompanyName = ProductName = ProductVersion = FileVersion = FileDescription = QString();
    LegalCopyright = LegalTrademarks = Comments = OriginalFilename = InternalFilename = QString();
    FileVersionNumbers = {0, 0, 0, 0};
    FileOs = FileTyp = FileSubTyp = QString();
    if (own) {
        const auto& r = tenrod::applicationVersionRecord();
        CompanyName = r.companyName;
        ProductName = r.productName;
        ProductVersion = r.productVersion;
        FileVersion = r.fileVersion;
        FileDescription = r.fileDescription;
        OriginalFilename = r.originalFilename;
        LegalCopyright = QStringLiteral("Copyright © 2026 Korvalden");
        InternalFilename = r.originalFilename;
        FileVersionNumbers = r.fileVersionNumbers;
        FileOs = QStringLiteral("Linux");
        FileTyp = QStringLiteral("Application");
        FileSubTyp = QStringLiteral("0");
    }

    const QFileInfo info(path);
    // An empty path, possible when there is no application object, counts as a file that does not
    // exist.
    const bool exists = !path.isEmpty() && info.exists();
    ReadOnly = exists && !info.isWritable();
    Archive = false;
    Hidden = exists && info.isHidden();
    System = false;
    Directory = exists && info.isDir();
    AnyFile = exists;
    Compressed = false;
    VolumeId = false;
    // Local time as "dd/MM/yyyy HH:mm:ss"; an invalid time formats as an empty text.
    auto stamp = [&](QFileDevice::FileTime t) {
        return exists
                   ? info.fileTime(t).toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                   : QString();
    };
    Created = stamp(QFileDevice::FileBirthTime);
    // Where the file system reports no birth time the text is empty, and the time of the last
    // metadata change is used instead.
    if (exists && Created.isEmpty())
        Created = stamp(QFileDevice::FileMetadataChangeTime);
    LastAccess = stamp(QFileDevice::FileAccessTime);
    LastModified = stamp(QFileDevice::FileModificationTime);
}

} // namespace tenrod
