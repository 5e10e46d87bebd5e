// A writer killed with SIGKILL in the middle of a transaction, as a crash leaves it: the
// database file partly written, its journal hot.
#pragma once

#include "database/engine.h"

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace tenrod::test {

// Runs `writes` in an open transaction of a forked child on `path`, with a cache too small
// to hold them (so that the file itself is written before any commit), and kills the
// child once they are done.
inline void killWriterInTransaction(const QString& path, const QString& password,
                                    const std::function<void(EngineDatabase&)>& writes)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return;
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(ready[0]);
        try {
            auto db = dbEngine().openDatabase(path, false, false, connectText(password));
            db->execute("PRAGMA cache_size = 10");
            db->beginTrans();
            writes(*db);
            const char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            ::pause();
        } catch (...) {
        }
        ::_exit(3);
    }
    ::close(ready[1]);
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ::close(ready[0]);
}

} // namespace tenrod::test
