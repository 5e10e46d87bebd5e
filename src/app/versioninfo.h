// The application's version record and the component that exposes it.
#pragma once

#include <QString>
#include <array>

namespace tenrod {

// The one compiled-in version record every reader uses.
struct VersionRecord
{
    QString companyName;
    QString productName;
    QString productVersion;
    QString fileVersion;
    std::array<unsigned, 4> fileVersionNumbers;
    QString fileDescription;
    QString originalFilename;
};

const VersionRecord& applicationVersionRecord();

// File version as one number, "1.7.1.1661" -> 1711661 (see versionNumber()).
int applicationVersionNumber();

// Read-only view of a file's version record. An empty RetrieveFilename means the
// application's own executable; other files carry no record on this platform, so
// their text and numeric parts are empty and only the file attributes are filled.
class ApplicationVersionInfo
{
public:
    explicit ApplicationVersionInfo(const QString& retrieveFilename = QString());

    QString RetrieveFilename() const { return m_retrieveFilename; }
    void setRetrieveFilename(const QString& fileName);

    QString CompanyName, ProductName, ProductVersion, FileVersion, FileDescription, LegalCopyright,
        LegalTrademarks, Comments, OriginalFilename, InternalFilename;
    bool Debug = false, PreRelease = false, Patched = false, PrivateBuild = false,
         InfoInferred = false, SpecialBuild = false;
    QString FileOs, FileTyp, FileSubTyp;
    bool ReadOnly = false, Archive = false, Hidden = false, System = false, Directory = false,
         AnyFile = false, Compressed = false, VolumeId = false;
    QString Created, LastAccess, LastModified;
    std::array<unsigned, 4> FileVersionNumbers{0, 0, 0, 0};

private:
    void retrieve();
    QString m_retrieveFilename;
};

} // namespace tenrod
