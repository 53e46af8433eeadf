// RFC 4571 frames out of a TCP byte stream, fed in every split.
#include "p2p/transport/framereader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using p2p::FrameReader;
using Bytes = std::vector<uint8_t>;

struct FrameCase {
    const char* name;
    Bytes stream;                 // what arrives on the connection
    std::vector<Bytes> frames;    // what comes out, in order
    bool ok;                      // false: the connection closes
};

Bytes Frame(const Bytes& content) {
    Bytes out;
    EXPECT_TRUE(FrameReader::AppendFrame(content.data(), content.size(), &out));
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Feeds the stream in pieces of `piece` bytes and collects the frames.
bool FeedInPieces(FrameReader* reader, const Bytes& stream, size_t piece, std::vector<Bytes>* frames) {
    bool ok = true;
    for (size_t at = 0; at < stream.size() && ok; at += piece) {
        const size_t len = std::min(piece, stream.size() - at);
        ok = reader->Feed(stream.data() + at, len, [&](const uint8_t* data, size_t size) {
            frames->emplace_back(data, data + size);
            return true;
        });
    }
    return ok;
}

TEST(FrameReaderTest, TakesEveryFrameInAnySplitAndClosesOnBadLengths) {
    const Bytes big(65535, 0x81);
    const FrameCase cases[] = {
        {"one frame", Frame({0x00, 0x01, 0x02}), {{0x00, 0x01, 0x02}}, true},
        {"two frames back to back", Concat({Frame({0x81}), Frame({0x00, 0x11})}), {{0x81}, {0x00, 0x11}}, true},
        {"the largest frame", Frame(big), {big}, true},
        // Frames before the bad one are still delivered.
        {"zero length", Concat({Frame({0x81}), Bytes{0x00, 0x00}, Frame({0x82})}), {{0x81}}, false},
        {"garbage length past the limit", Concat({Frame({0x81}), Bytes{0xFF, 0xFF, 0x13}}), {{0x81}}, false},
        {"half a header waits", Bytes{0x00}, {}, true},
        {"half a frame waits", Bytes{0x00, 0x05, 0x01, 0x02}, {}, true},
    };
    for (const FrameCase& c : cases) {
        for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, c.stream.size() ? c.stream.size() : 1}) {
            // The limit is set below 65535 for the oversized case only.
            FrameReader reader(std::string(c.name) == "garbage length past the limit" ? 1500 : 65535);
            std::vector<Bytes> frames;
            EXPECT_EQ(c.ok, FeedInPieces(&reader, c.stream, piece, &frames)) << c.name << " piece " << piece;
            EXPECT_EQ(c.frames, frames) << c.name << " piece " << piece;
            EXPECT_EQ(!c.ok, reader.failed()) << c.name;
        }
    }
}

TEST(FrameReaderTest, AFailedReaderTakesNothingMore) {
    FrameReader reader;
    int frames = 0;
    auto count = [&](const uint8_t*, size_t) { return ++frames, true; };
    const Bytes zero{0x00, 0x00};
    EXPECT_FALSE(reader.Feed(zero.data(), zero.size(), count));
    const Bytes good = Frame({0x81, 0x01});
    EXPECT_FALSE(reader.Feed(good.data(), good.size(), count));
    EXPECT_EQ(0, frames);
}

TEST(FrameReaderTest, AHandlerThatClosesStopsTheRestOfThePiece) {
    FrameReader reader;
    int frames = 0;
    const Bytes two = Concat({Frame({0x81}), Frame({0x82})});
    EXPECT_FALSE(reader.Feed(two.data(), two.size(), [&](const uint8_t*, size_t) { return ++frames, false; }));
    EXPECT_EQ(1, frames);
}

TEST(FrameReaderTest, NoFrameForNothingOrMoreThanSixteenBits) {
    Bytes out;
    const Bytes big(65536, 1);
    EXPECT_FALSE(FrameReader::AppendFrame(big.data(), 0, &out));
    EXPECT_FALSE(FrameReader::AppendFrame(big.data(), big.size(), &out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(FrameReader::AppendFrame(big.data(), 65535, &out));
    EXPECT_EQ(65537u, out.size());
    EXPECT_EQ(0xFF, out[0]);
    EXPECT_EQ(0xFF, out[1]);
}

}  // namespace
