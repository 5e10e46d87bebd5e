// Compact storage of the rows a dataset has read: every row is a run of tagged cells
// (null, small integers, varints, doubles, UTF-8 text, bytes) kept in large chunks, so a
// million rows cost little more than their size in the database file.
//
//     RowEncoder enc;
//     enc.addInt(12); enc.addText("Lyon"); enc.addNull();
//     store.append(enc);                  // row 0
//     RowCell c = store.cell(0, 1);       // c.kind == RowCell::Text
//
// Rows are never rewritten in place: replacing a row appends its new bytes and points
// the row at them (edits are rare, so the dead bytes do not matter).
#pragma once

#include "database/rowsink.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <vector>

namespace tenrod {

// One decoded cell. Text and bytes point into the store and stay valid until the store
// is cleared.
struct RowCell
{
    enum Kind : quint8
    {
        Null,
        Integer,
        Real,
        Text,
        Blob
    };
    Kind kind = Null;
    qint64 i = 0;
    double d = 0;
    const char* data = nullptr;
    int size = 0;

    bool isNull() const { return kind == Null; }
    QString text() const { return QString::fromUtf8(data, size); }
};

// Builds the bytes of one row, cell after cell, in column order.
class RowEncoder final : public EngineRowSink
{
public:
    // Cell tags. Zero and one get their own tags: flags and many codes are 0 or 1.
    enum Tag : uchar
    {
        TagNull,
        TagZero,
        TagOne,
        TagVarint,
        TagReal,
        TagText,
        TagBlob
    };

    RowEncoder() = default;
    RowEncoder(const RowEncoder&) = delete;
    RowEncoder& operator=(const RowEncoder&) = delete;

    void clear() { m_size = 0; }
    void reserve(size_t bytes)
    {
        if (bytes > m_capacity)
            grow(bytes - m_size);
    }
    size_t size() const { return m_size; }
    const char* data() const { return m_data.get(); }
    // The two most frequent cells are written inline: opening reads thousands of them.
    void addNull() override { put(static_cast<char>(TagNull)); }
    void addInt(qint64 value) override
    {
        if (value == 0 || value == 1) {
            put(static_cast<char>(value == 0 ? TagZero : TagOne));
            return;
        }
        put(static_cast<char>(TagVarint));
        addVarint((static_cast<quint64>(value) << 1) ^ static_cast<quint64>(value >> 63));
    }
    void addDouble(double value) override;
    void addText(const char* utf8, int size) override;
    void addText(const QString& text);
    void addBlob(const char* data, int size) override;
    // Encodes a value of the engine's typed representation (bool, integers, double,
    // QDateTime as an OLE date, QString, QByteArray; invalid is null).
    void addVariant(const QVariant& value);

private:
    void addVarint(quint64 value)
    {
        while (value >= 0x80) {
            put(static_cast<char>((value & 0x7f) | 0x80));
            value >>= 7;
        }
        put(static_cast<char>(value));
    }
    // A plain buffer: the standard string's appends are not inlined.
    void put(char c)
    {
        if (m_size == m_capacity)
            grow(1);
        m_data[m_size++] = c;
    }
    void put(const char* bytes, size_t size);
    void grow(size_t more);

    std::unique_ptr<char[]> m_data;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

class RowStore
{
public:
    RowStore() = default;
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    int count() const { return int(m_rows.size()); }
    void clear();

    int append(const RowEncoder& row);
    // Appends the bytes of one encoded row (a slice of an encoder holding several).
    int append(const char* bytes, size_t size);
    void insert(int index, const RowEncoder& row);
    void replace(int index, const RowEncoder& row);
    void remove(int index);

    // The cell of a column (0-based); every row holds all columns of its dataset.
    // Readers take a row's cells one after the other (a grid line, an exported row):
    // the start of each cell of the last row read is kept, so that a cell costs the
    // same whatever its column.
    RowCell cell(int row, int column) const;
    // Every cell of a row, in column order.
    std::vector<RowCell> cells(int row, int columnCount) const;

    // Bytes held by the chunks and the row index.
    qint64 memoryUsed() const;

private:
    struct RowRef
    {
        quint32 chunk;
        quint32 offset;
    };
    struct Chunk
    {
        std::unique_ptr<char[]> data;
        quint32 size = 0;
        quint32 capacity = 0;
    };
    RowRef store(const char* bytes, size_t size);
    const char* rowStart(int row) const;
    void forgetCellStarts() const { m_startsRow = -1; }

    std::vector<Chunk> m_chunks;
    std::vector<RowRef> m_rows;
    // The cell starts found so far in row m_startsRow (-1: none).
    mutable int m_startsRow = -1;
    mutable std::vector<const char*> m_starts;
};

// Reads the cells of one row in order.
class RowDecoder
{
public:
    explicit RowDecoder(const char* start) : m_p(reinterpret_cast<const uchar*>(start)) {}
    RowCell next();
    void skip();
    const char* position() const { return reinterpret_cast<const char*>(m_p); }

private:
    quint64 varint();
    const uchar* m_p;
};

} // namespace tenrod
