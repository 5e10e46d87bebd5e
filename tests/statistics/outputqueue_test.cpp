// The bounded output queue: growth from 1024 up to 131072 bytes, the drop of old
// output when even that is full, and pieces taken in order.
#include "statistics/outputqueue.h"

#include <gtest/gtest.h>

using namespace tenrod;

TEST(OutputQueue, GrowsByDoublingUpTo131072ThenDropsWhatIsQueued)
{
    OutputQueue queue;
    EXPECT_EQ(queue.capacity(), 1024);
    const QByteArray block(1000, 'x');
    struct Step
    {
        int blocks;         // blocks appended so far
        qsizetype capacity; // capacity after them
    };
    // 1000-byte blocks: the second needs 2048, the third 4096, the fifth 8192, ...
    const Step steps[] = {{1, 1024},   {2, 2048},   {3, 4096},    {5, 8192},    {9, 16384},
                          {17, 32768}, {33, 65536}, {66, 131072}, {131, 131072}};
    int appended = 0;
    for (const Step& s : steps) {
        while (appended < s.blocks) {
            EXPECT_TRUE(queue.append(block)) << appended;
            ++appended;
        }
        EXPECT_EQ(queue.capacity(), s.capacity) << s.blocks << " blocks";
        EXPECT_EQ(queue.size(), qsizetype(appended) * 1000);
    }
    // The 132nd block does not fit: the queue restarts with it alone.
    EXPECT_FALSE(queue.append(QByteArray(1000, 'y')));
    EXPECT_EQ(queue.capacity(), 131072);
    EXPECT_EQ(queue.take(4096), QByteArray(1000, 'y'));
    EXPECT_TRUE(queue.isEmpty());
}

TEST(OutputQueue, PiecesComeOutInOrderAndNeverLargerThanAsked)
{
    OutputQueue queue;
    QByteArray written, read;
    auto takeOne = [&] {
        const QByteArray piece = queue.take(1024);
        EXPECT_LE(piece.size(), 1024);
        read += piece;
        return !piece.isEmpty();
    };
    for (int i = 0; i < 50; ++i) {
        const QByteArray block = QByteArray::number(i).repeated(100 + i);
        written += block;
        ASSERT_TRUE(queue.append(block));
        if (i % 3 == 0) // reads interleaved with writes, as the two threads do
            takeOne();
    }
    while (takeOne()) {
    }
    EXPECT_EQ(read, written);
    EXPECT_TRUE(queue.isEmpty());
}
