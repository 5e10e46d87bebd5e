// Folders that may hold plain copies of a database or parts of an archive, made so that
// a later start of the program removes them once the process that made them no longer
// runs, however it ended (SIGKILL included):
//
// - every such folder is named "<prefix><pid>-XXXXXX", made with mode 0700 whatever the
//   umask, and held locked (flock on the folder) by the process that made it, for as
//   long as it exists: the kernel drops the lock when that process dies, so a folder
//   nobody holds is abandoned, whether or not its process id has been reused since;
// - private folders lie in the temporary folder (TMPDIR, or /tmp), where the start-up
//   looks for them by their prefix;
// - staging folders lie beside an archive, anywhere: each is recorded by a file in a
//   journal folder of the user's own (stagingJournalFolder()), which the start-up reads.
//
//     tenrod::LockedFolder work(QDir::tempPath(), tenrod::PrivateFolderPrefix);
//     tenrod::StagingFolder staging("/media/stick/backups");   // recorded in the journal
//     ...
//     tenrod::removeLeftovers();   // at start-up: what processes that ended left
//
// Only folders that are certainly ours are removed: the prefix, a real folder (not a
// symbolic link), owned by the current user, that nobody holds.
#pragma once

#include <QString>

namespace tenrod {

extern const QString PrivateFolderPrefix; // "tenrod-private-"
extern const QString StagingFolderPrefix; // ".tenrod-archive-"

// A folder "<base>/<prefix><pid>-XXXXXX" (mode 0700) held by this process while the
// object lives, and removed with everything in it when it goes. Throws Error when it
// cannot be made.
class LockedFolder
{
public:
    LockedFolder(const QString& base, const QString& prefix);
    ~LockedFolder();
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

    QString path() const { return m_path; }
    // Removes the folder now (then lets it go); nothing is left to do at destruction.
    void remove();

private:
    QString m_path;
    int m_fd = -1; // the open folder, locked
};

// A staging folder (StagingFolderPrefix, or PrivateFolderPrefix for a private folder) in
// `folder`, recorded in the journal while it exists: the record goes only after the
// folder. A start-up finds it through the journal wherever it is, whatever TMPDIR says
// then.
class StagingFolder
{
public:
    explicit StagingFolder(const QString& folder, const QString& prefix = StagingFolderPrefix);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    QString path() const { return m_folder.path(); }
    // The journal file that records it; empty when the journal could not be written
    // (the folder is then only found by removeAbandonedFolders on its own folder).
    QString record() const { return m_record; }

private:
    LockedFolder m_folder;
    QString m_record;
};

// What became of a folder looked at by removeIfAbandoned.
enum class LeftoverState
{
    Absent,     // no such folder
    Removed,    // abandoned, removed
    InUse,      // a living process holds it
    NotRemoved, // abandoned, but something in it could not be removed
    NotOurs,    // not a folder of ours (wrong name, a link, another owner): left alone
};

// Removes `path` with everything in it when it is a folder of ours named with `prefix`
// that no process holds.
LeftoverState removeIfAbandoned(const QString& path, const QString& prefix);
// removeIfAbandoned for every entry of `base` whose name starts with `prefix`.
void removeAbandonedFolders(const QString& base, const QString& prefix);

// The journal of staging and private folders: <local data>/<company>/<product>/Staging.
QString stagingJournalFolder();
// Removes the abandoned staging folders recorded in `journal`, and the records of those
// that are gone. A record whose folder's parent is missing (a removable disk that is
// not there) is kept for a later start.
void removeAbandonedStagingFolders(const QString& journal);

// At start-up: the abandoned private folders of the temporary folder, and the abandoned
// staging folders of the journal. Never throws.
void removeLeftovers();
void removeLeftovers(const QString& temporaryFolder, const QString& journal);

} // namespace tenrod
