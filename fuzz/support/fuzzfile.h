// Helpers shared by the fuzz harnesses: the input written to a scratch file (the
// readers under test read files), and a check that stops the run like a crash.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace tenrod::fuzz {

// A file of this process in the temporary folder, removed at exit.
inline QString scratchPath(const char* name)
{
    static const QString dir = [] {
        const QString d = QDir::tempPath() + QStringLiteral("/tenrod-fuzz-%1").arg(getpid());
        QDir().mkpath(d);
        std::atexit([] {
            QDir(QDir::tempPath() + QStringLiteral("/tenrod-fuzz-%1").arg(getpid()))
                .removeRecursively();
        });
        return d;
    }();
    return dir + u'/' + QString::fromLatin1(name);
}

inline QString writeScratch(const char* name, const uint8_t* data, size_t size)
{
    const QString path = scratchPath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    return path;
}

// A property of the reader that must hold for every input.
#define FUZZ_CHECK(condition, message)                                                             \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "FUZZ_CHECK failed: %s (%s:%d): %s\n", #condition, __FILE__,      \
                         __LINE__, message);                                                       \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

} // namespace tenrod::fuzz
