// The bounded output queue of the interpreter runner.
#include "statistics/outputqueue.h"

namespace tenrod {

bool OutputQueue::append(const char* data, qsizetype size)
{
    bool kept = true;
    while (this->size() + size > m_capacity && m_capacity <= GrowthLimit)
        m_capacity *= 2;
    if (this->size() + size > m_capacity) {
        m_data.clear();
        m_start = 0;
        kept = false;
    }
    if (m_start > 0 && m_start >= m_data.size() / 2) {
        m_data.remove(0, m_start); // keep the taken part from piling up
        m_start = 0;
    }
    m_data.append(data, size);
    return kept;
}

QByteArray OutputQueue::take(qsizetype max)
{
    const qsizetype n = qMin(max, size());
    QByteArray piece = m_data.mid(m_start, n);
    m_start += n;
    if (m_start == m_data.size()) {
        m_data.clear();
        m_start = 0;
    }
    return piece;
}

} // namespace tenrod
