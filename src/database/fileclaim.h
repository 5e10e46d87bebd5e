// Claims on a database file that every Tenrod process honours, so that no process
// swaps a file (compaction, restore, upgrade) under another one's open connection.
//
// Every open connection holds a shared claim; a file swap needs the exclusive claim,
// which is refused while another process holds a shared one and which makes new
// openers wait until it is released. The claims are open-file-description locks on one
// byte far beyond anything SQLite locks, so they never meet SQLite's own locks, and
// the kernel drops them when a process dies.
//
//     FileClaim shared = FileClaim::shared(path);       // waits out a swap in progress
//     FileClaim swap = FileClaim::exclusive(path);      // EngineError errFileLocked if open
//                                                       // elsewhere
//     ... rename a new file over path ...
//
// Within one process the claims on a file share one descriptor: an exclusive claim
// converts it, and the descriptor stays open until the last claim on the file goes.
#pragma once

#include <QString>

#include <memory>

namespace tenrod {

class FileClaim
{
public:
    FileClaim() = default;
    ~FileClaim();
    FileClaim(FileClaim&& other) noexcept;
    FileClaim& operator=(FileClaim&& other) noexcept;
    FileClaim(const FileClaim&) = delete;
    FileClaim& operator=(const FileClaim&) = delete;

    // Waits up to waitMs while another process holds the exclusive claim, then throws
    // EngineError dao::errFileLocked. A file that is missing gives an empty claim.
    static FileClaim shared(const QString& path, int waitMs = 15000);
    // Throws EngineError dao::errFileLocked when another process has the file open. A
    // file that is missing gives an empty claim (nothing to protect).
    static FileClaim exclusive(const QString& path);

    bool isHeld() const { return m_entry != nullptr; }
    void release();

    // A descriptor of the claimed file, open while the claim is held (-1 without one).
    // Read it with pread: closing another descriptor of the file would drop this
    // process's SQLite locks on it.
    int descriptor() const;
    // Connections of this process on the claimed file (shared claims held now).
    int sharedInProcess() const;

    // The refusal every swap shows when the file is in use elsewhere.
    static QString inUseText(const QString& path);

    struct Entry;

private:
    Entry* m_entry = nullptr;
    bool m_exclusive = false;
};

// Whether another process holds a claim on the file (has it open as a database).
bool isClaimedElsewhere(const QString& path);

} // namespace tenrod
