// The queue between the runner's reader thread and the main thread: raw bytes of the
// interpreter's output, bounded so that a flood the main thread cannot keep up with
// costs old output rather than memory. Not locked: the runner guards it.
#pragma once

#include <QByteArray>

namespace tenrod {

class OutputQueue
{
public:
    static constexpr qsizetype InitialCapacity = 1024;
    // The capacity doubles only while it is at most this, so it stops at 131072.
    static constexpr qsizetype GrowthLimit = 65536;

    // Appends a block. When it does not fit even after growing, everything queued is
    // dropped and the block starts a new queue; returns false in that case.
    bool append(const char* data, qsizetype size);
    bool append(const QByteArray& block) { return append(block.constData(), block.size()); }
    // Removes and returns at most `max` bytes from the front.
    QByteArray take(qsizetype max);

    qsizetype size() const { return m_data.size() - m_start; }
    qsizetype capacity() const { return m_capacity; }
    bool isEmpty() const { return size() == 0; }

private:
    QByteArray m_data;
    qsizetype m_start = 0; // bytes before this were already taken
    qsizetype m_capacity = InitialCapacity;
};

} // namespace tenrod
