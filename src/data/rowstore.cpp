// Compact row storage of the datasets: tagged cells in chunks.
#include "data/rowstore.h"

#include "database/engine.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>

namespace tenrod {

namespace {

using Tag = RowEncoder::Tag;
// Each cell begins with one of these tag bytes, and RowDecoder::next and skip switch on it to know
// how many bytes follow.
constexpr Tag TagNull = RowEncoder::TagNull;
constexpr Tag TagZero = RowEncoder::TagZero;
constexpr Tag TagOne = RowEncoder::TagOne;
constexpr Tag TagVarint = RowEncoder::TagVarint;
constexpr Tag TagReal = RowEncoder::TagReal;
constexpr Tag TagText = RowEncoder::TagText;
constexpr Tag TagBlob = RowEncoder::TagBlob;

// Chunks are allocated 262144 bytes at a time, and many rows share one chunk; store gives a larger
// row a chunk of exactly its own size plus one.
constexpr quint32 kChunkSize = 256 * 1024;

// Reverses the zigzag code addInt writes, where even codes are non-negative and odd codes
// negative. Example: addInt(-3) writes (-6 as unsigned) ^ all ones = 5; here (5 >> 1) = 2, the low
// bit gives -1, and 2 ^ -1 = -3.
qint64 unzigzag(quint64 v)
{
    return static_cast<qint64>(v >> 1) ^ -static_cast<qint64>(v & 1);
}

} // namespace

// --- RowEncoder -----------------------------------------------------------

void RowEncoder::grow(size_t more)
{
    // Growth at least doubles the buffer, so a long run of puts costs amortized constant time, and
    // the first buffer holds at least 256 bytes. Example: capacity 256, size 250, more 10 gives
    // max(260, 512, 256) = 512. Pointers from data() taken before a grow no longer point at the
    // buffer.
    const size_t capacity = std::max({m_size + more, m_capacity * 2, size_t(256)});
    std::unique_ptr<char[]> data(new char[capacity]);
    if (m_size > 0)
        std::memcpy(data.get(), m_data.get(), m_size);
    m_data = std::move(data);
    m_capacity = capacity;
}

void RowEncoder::put(const char* bytes, size_t size)
{
    if (size == 0)
        return;
    // Free space is compared rather than m_size + size, and grow makes room for at least size more
    // bytes.
    if (m_capacity - m_size < size)
        grow(size);
    std::memcpy(m_data.get() + m_size, bytes, size);
    m_size += size;
}

void RowEncoder::addDouble(double value)
{
    // The eight raw bytes of the double are stored in host byte order, with no alignment. next()
    // copies them back with memcpy for the same reason.
    put(static_cast<char>(TagReal));
    char raw[sizeof(double)];
    std::memcpy(raw, &value, sizeof raw);
    put(raw, sizeof raw);
}

// A text cell is its tag, a varint byte count and the bytes with no terminator. The size counts
// UTF-8 bytes, not characters.
void RowEncoder::addText(const char* utf8, int size)
{
    put(static_cast<char>(TagText));
    addVarint(static_cast<quint64>(size));
    put(utf8, static_cast<size_t>(size));
}

void RowEncoder::addText(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    addText(utf8.constData(), int(utf8.size()));
}

void RowEncoder::addBlob(const char* data, int size)
{
    put(static_cast<char>(TagBlob));
    addVarint(static_cast<quint64>(size));
    put(data, static_cast<size_t>(size));
}

void RowEncoder::addVariant(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        addNull();
        return;
    }
    switch (value.typeId()) {
    // A bool becomes the one-byte TagZero or TagOne cell, so it decodes as an Integer, not as a
    // bool.
    case QMetaType::Bool:
        addInt(value.toBool() ? 1 : 0);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
    case QMetaType::SChar:
        addInt(value.toLongLong());
        break;
    // Unsigned 64-bit values keep their bit pattern as qint64.
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        addInt(static_cast<qint64>(value.toULongLong()));
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        addDouble(value.toDouble());
        break;
    // Dates and date-times are stored as OLE date doubles and decode as Real cells.
    case QMetaType::QDateTime:
        addDouble(toOleDate(value.toDateTime()));
        break;
    case QMetaType::QDate:
        addDouble(toOleDate(value.toDate()));
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = value.toByteArray();
        addBlob(b.constData(), int(b.size()));
        break;
    }
    // Any other type is stored as the text of its string form.
    default:
        addText(value.toString());
        break;
    }
}

// --- RowDecoder -----------------------------------------------------------

quint64 RowDecoder::varint()
{
    // Reads 7-bit groups, lowest first, until a byte without the high bit. Example: bytes 0xAC
    // 0x02 give 0x2C | (0x02 << 7) = 44 + 256 = 300.
    quint64 value = 0;
    int shift = 0;
    for (;;) {
        const uchar b = *m_p++;
        value |= static_cast<quint64>(b & 0x7f) << shift;
        if (!(b & 0x80))
            return value;
        shift += 7;
    }
}

RowCell RowDecoder::next()
{
    RowCell c;
    // Advances past the tag. A tag not listed here leaves the cell Null and reads nothing more.
    switch (*m_p++) {
    case TagNull:
        break;
    case TagZero:
        c.kind = RowCell::Integer;
        break;
    case TagOne:
        c.kind = RowCell::Integer;
        c.i = 1;
        break;
    case TagVarint:
        c.kind = RowCell::Integer;
        c.i = unzigzag(varint());
        break;
    case TagReal:
        c.kind = RowCell::Real;
        std::memcpy(&c.d, m_p, sizeof(double));
        m_p += sizeof(double);
        break;
    case TagText:
    case TagBlob: {
        // m_p[-1] is the tag byte just read, which tells text from blob.
        c.kind = m_p[-1] == TagText ? RowCell::Text : RowCell::Blob;
        c.size = static_cast<int>(varint());
        // The cell points into the chunk and copies nothing.
        c.data = reinterpret_cast<const char*>(m_p);
        m_p += c.size;
        break;
    }
    }
    return c;
}

void RowDecoder::skip()
{
    // Moves past one cell without building it. Null, zero and one cells are the tag byte alone,
    // and a varint is walked until its last byte.
    switch (*m_p++) {
    case TagVarint:
        while (*m_p++ & 0x80) {
        }
        break;
    case TagReal:
        m_p += sizeof(double);
        break;
    case TagText:
    case TagBlob: {
        const quint64 size = varint();
        m_p += size;
        break;
    }
    default:
        break;
    }
}

// --- RowStore -------------------------------------------------------------

void RowStore::clear()
{
    forgetCellStarts();
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_chunks.clear();
}

RowStore::RowRef RowStore::store(const char* bytes, size_t size)
{
    // Each row ends with a null mark, so decoding one column too many stays inside it.
    const quint32 need = static_cast<quint32>(size) + 1;
    // When the row and its null mark do not fit, a new chunk starts, and the free tail of the old
    // chunk is left unused.
    if (m_chunks.empty() || m_chunks.back().capacity - m_chunks.back().size < need) {
        Chunk c;
        c.capacity = std::max(kChunkSize, need);
        c.data.reset(new char[c.capacity]);
        m_chunks.push_back(std::move(c));
    }
    Chunk& c = m_chunks.back();
    // A row is addressed by chunk index and offset, 8 bytes per row. Chunk bytes are owned through
    // unique_ptr, so they stay put when m_chunks reallocates.
    RowRef ref{static_cast<quint32>(m_chunks.size() - 1), c.size};
    if (size > 0)
        std::memcpy(c.data.get() + c.size, bytes, size);
    c.data[c.size + size] = static_cast<char>(TagNull);
    c.size += need;
    return ref;
}

int RowStore::append(const RowEncoder& row)
{
    return append(row.data(), row.size());
}

int RowStore::append(const char* bytes, size_t size)
{
    // Appending does not clear the cached cell starts, because no existing row changes its index.
    m_rows.push_back(store(bytes, size));
    return count() - 1;
}

void RowStore::insert(int index, const RowEncoder& row)
{
    // Inserting shifts every later row, so the cached starts could now belong to another row
    // index.
    forgetCellStarts();
    m_rows.insert(m_rows.begin() + index, store(row.data(), row.size()));
}

void RowStore::replace(int index, const RowEncoder& row)
{
    forgetCellStarts();
    // The old bytes stay in their chunk as dead space until clear.
    m_rows[static_cast<size_t>(index)] = store(row.data(), row.size());
}

void RowStore::remove(int index)
{
    forgetCellStarts();
    // Only the reference is dropped; the row's bytes stay in the chunk.
    m_rows.erase(m_rows.begin() + index);
}

const char* RowStore::rowStart(int row) const
{
    const RowRef& r = m_rows[static_cast<size_t>(row)];
    return m_chunks[r.chunk].data.get() + r.offset;
}

RowCell RowStore::cell(int row, int column) const
{
    // Example: cell(5, 3) on a new row caches [s0], skips three cells to get [s0, s1, s2, s3] and
    // decodes at s3. A following cell(5, 4) needs only one more skip.
    if (row != m_startsRow) {
        m_startsRow = row;
        m_starts.assign(1, rowStart(row));
    }
    while (m_starts.size() <= static_cast<size_t>(column)) {
        RowDecoder d(m_starts.back());
        d.skip();
        m_starts.push_back(d.position());
    }
    return RowDecoder(m_starts[static_cast<size_t>(column)]).next();
}

std::vector<RowCell> RowStore::cells(int row, int columnCount) const
{
    std::vector<RowCell> out;
    out.reserve(static_cast<size_t>(columnCount));
    // Decodes the row in one pass without using or changing the cached starts.
    RowDecoder d(rowStart(row));
    for (int i = 0; i < columnCount; ++i)
        out.push_back(d.next());
    return out;
}

qint64 RowStore::memoryUsed() const
{
    // Counts allocated capacity, not bytes in use, so dead bytes and unused chunk tails are
    // included.
    qint64 total = static_cast<qint64>(m_rows.capacity() * sizeof(RowRef));
    for (const Chunk& c : m_chunks)
        total += c.capacity;
    return total;
}

} // namespace tenrod
