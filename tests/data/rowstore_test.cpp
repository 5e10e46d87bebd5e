// The compact store of a dataset's rows: every cell reads back as it was written, in any
// order of reading, after rows are replaced, inserted and removed.
#include "data/rowstore.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <vector>

using namespace tenrod;

namespace {

// Gives a cell the same text form that the QVariant overload below gives a value, so a stored row
// and its model row compare as string lists; a blob is shown as the hex of the size bytes starting
// at data.
QString describe(const RowCell& c)
{
    switch (c.kind) {
    case RowCell::Null:
        return QStringLiteral("null");
    case RowCell::Integer:
        return QStringLiteral("int %1").arg(c.i);
    case RowCell::Real:
        return QStringLiteral("real %1").arg(c.d);
    case RowCell::Text:
        return QStringLiteral("text ") + c.text();
    case RowCell::Blob:
        return QStringLiteral("blob ") + QString::fromLatin1(QByteArray(c.data, c.size).toHex());
    }
    // Reached only for a kind outside the five cases; the empty string then differs from any
    // expected entry.
    return QString();
}

// An invalid QVariant stands for null; any type other than Int, Double and QByteArray, here the
// QString cells, is shown as text.
QString describe(const QVariant& v)
{
    if (!v.isValid())
        return QStringLiteral("null");
    switch (v.typeId()) {
    case QMetaType::Int:
        return QStringLiteral("int %1").arg(v.toInt());
    case QMetaType::Double:
        return QStringLiteral("real %1").arg(v.toDouble());
    case QMetaType::QByteArray:
        return QStringLiteral("blob ") + QString::fromLatin1(v.toByteArray().toHex());
    default:
        return QStringLiteral("text ") + v.toString();
    }
}

// Every cell of every row, each row read from its last column to its first, then the
// other way, one row after the other from row `first` on, then those before it.
QStringList readBack(const RowStore& store, int columns, int first)
{
    QStringList out;
    for (int i = 0; i < store.count(); ++i) {
        // Reading starts at row `first` and wraps: with 3 rows and first 2 the order is rows 2, 0,
        // 1. An empty store skips the loop, so the modulo never divides by zero.
        const int row = (first + i) % store.count();
        for (int column = columns - 1; column >= 0; --column)
            out << describe(store.cell(row, column));
        for (int column = 0; column < columns; ++column)
            out << describe(store.cell(row, column));
    }
    return out;
}

QStringList expected(const std::vector<QVariantList>& rows, int first)
{
    QStringList out;
    for (size_t i = 0; i < rows.size(); ++i) {
        // The same wrapped order over the model; an empty model skips the loop before the modulo
        // is reached.
        const QVariantList& row = rows[(size_t(first) + i) % rows.size()];
        for (auto v = row.crbegin(); v != row.crend(); ++v)
            out << describe(*v);
        for (const QVariant& v : row)
            out << describe(v);
    }
    return out;
}

} // namespace

TEST(RowStore, CellsReadBackAfterEveryChangeOfTheRows)
{
    enum class Op
    {
        Append,
        Insert,
        Replace,
        Remove,
        Clear
    };
    // index is the row changed by Insert, Replace and Remove and the row reading starts from;
    // Append and Clear use it only for reading; values stays empty for Remove and Clear.
    struct Step
    {
        Op op;
        int index;
        QVariantList values;
    };
    const QByteArray bytes("\x00\x01\xff", 3);
    // Traced: three appends give rows A B C, Replace 1 gives A B' C, Insert 0 gives N A B' C,
    // Remove 2 gives N A C, the all-null Replace and Remove 0 leave A C, Clear empties the store,
    // and the last Append leaves one row.
    const QList<Step> steps = {
        {Op::Append, 0, {1, QString("Lyon"), 2.5, QVariant()}},
        {Op::Append, 0, {0, QString(""), -7, bytes}},
        {Op::Append, 0, {300000, QString("é; \"x\""), QVariant(), 1}},
        {Op::Replace, 1, {5, QString("a much longer text than before"), 0.25, 99}},
        {Op::Insert, 0, {42, QString("first"), 1e300, QVariant()}},
        {Op::Remove, 2, {}},
        {Op::Replace, 0, {QVariant(), QVariant(), QVariant(), QVariant()}},
        {Op::Remove, 0, {}},
        {Op::Clear, 0, {}},
        {Op::Append, 0, {7, QString("after"), 3.0, bytes}},
    };
    RowStore store;
    std::vector<QVariantList> model;
    for (int i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(i);
        // A new encoder each step, filled in column order; Remove and Clear leave it empty and
        // unused.
        RowEncoder enc;
        for (const QVariant& v : s.values)
            enc.addVariant(v);
        // The row changed is the one last read.
        if (s.index < store.count())
            store.cell(s.index, 3);
        switch (s.op) {
        case Op::Append:
            store.append(enc);
            model.push_back(s.values);
            break;
        case Op::Insert:
            store.insert(s.index, enc);
            model.insert(model.begin() + s.index, s.values);
            break;
        case Op::Replace:
            store.replace(s.index, enc);
            model[size_t(s.index)] = s.values;
            break;
        case Op::Remove:
            store.remove(s.index);
            model.erase(model.begin() + s.index);
            break;
        case Op::Clear:
            store.clear();
            model.clear();
            break;
        }
        // ASSERT ends the step at once on a count mismatch, before readBack walks rows the model
        // lacks.
        ASSERT_EQ(store.count(), int(model.size()));
        // Reading from s.index starts at the row just touched: after Remove 2 leaves N A C, the
        // order is C, N, A.
        EXPECT_EQ(readBack(store, 4, s.index), expected(model, s.index));
    }
}
