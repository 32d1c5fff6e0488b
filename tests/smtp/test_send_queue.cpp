// The queue never drops or reorders a byte, whatever the socket takes, and encodes a queued message
// one slice per flush.
#include "smtp/SendQueue.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

std::unique_ptr<MessageEncoder> bigMessage()
{
    return std::make_unique<MessageEncoder>(u"a@b"_qs, u"c@d"_qs, u"s"_qs,
                                            u"line of text\r\n"_qs.repeated(20000), QDateTime(),
                                            u"id"_qs);
}

QByteArray wholeBody()
{
    auto encoder = bigMessage();
    QByteArray body;
    while (!encoder->atEnd()) {
        body += encoder->nextSlice();
    }
    return body;
}

TEST(SendQueue, OrderSurvivesPartialWritesAndRefusals)
{
    SendQueue queue;
    QByteArray wire;
    int call = 0;
    // Takes a few bytes, then refuses, then takes more: like a socket whose buffer fills up.
    const SendQueue::Sender socket = [&](const char* data, qint64 size) -> qint64 {
        if (++call % 3 == 0) {
            return -1;
        }
        const qint64 taken = std::min<qint64>(size, 7000);
        wire.append(data, taken);
        return taken;
    };

    queue.append("DATA\r\n");
    queue.appendMessage(bigMessage());
    queue.append("QUIT\r\n"); // queued behind the message, so it waits for all of it
    int flushes = 0;
    while (queue.flush(socket) != SendQueue::Flush::Drained) {
        ASSERT_LT(++flushes, 100000);
    }
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_TRUE(wire == "DATA\r\n" + wholeBody() + "QUIT\r\n");
}

TEST(SendQueue, OneSlicePerFlushWhenTheSocketTakesEverything)
{
    SendQueue queue;
    QByteArray wire;
    const SendQueue::Sender socket = [&](const char* data, qint64 size) {
        wire.append(data, size);
        return size;
    };
    queue.appendMessage(bigMessage());
    EXPECT_EQ(queue.flush(socket), SendQueue::Flush::MoreToEncode);
    EXPECT_GT(wire.size(), 0);
    EXPECT_LT(wire.size(), wholeBody().size());
    while (queue.flush(socket) == SendQueue::Flush::MoreToEncode) {
    }
    EXPECT_TRUE(wire == wholeBody());
}

} // namespace
