// The talk relay's frame reader on any byte stream, and its UTF-8 check
// on any text. The frames that come out do not depend on how the bytes
// were cut on the way in; each frame writes back as exactly the bytes it
// was read from, and comes out again when the stream repeats, however long
// it grows; once the reader is bad it stays bad. relay::IsUtf8 agrees
// with the XML part's own UTF-8 check, written separately.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/relay/relayframereader.h"
#include "p2p/xml/utf8.h"

using relay::CRelayFrame;
using relay::CRelayFrameReader;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool SameFrame(const CRelayFrame& a, const CRelayFrame& b) {
    return a.type == b.type && a.number == b.number && a.status == b.status && a.address == b.address &&
           a.text == b.text;
}

// Takes every whole frame the reader holds; answers the last status.
CRelayFrameReader::Status Drain(CRelayFrameReader& reader, std::vector<CRelayFrame>& frames) {
    for (;;) {
        CRelayFrame frame;
        const CRelayFrameReader::Status status = reader.Next(frame);
        if (status != CRelayFrameReader::kFrame) return status;
        frames.push_back(frame);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned cut = data[0];
    const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    Check(relay::IsUtf8(stream) == p2p::IsValidUtf8(stream));

    CRelayFrameReader whole;
    whole.Append(stream.data(), stream.size());
    std::vector<CRelayFrame> frames;
    const CRelayFrameReader::Status last = Drain(whole, frames);
    Check(last == (whole.IsBad() ? CRelayFrameReader::kBad : CRelayFrameReader::kNeedMore));

    // The same bytes in pieces of 1 to 32 bytes, read after each piece.
    CRelayFrameReader pieces;
    std::vector<CRelayFrame> pieceFrames;
    CRelayFrameReader::Status pieceLast = CRelayFrameReader::kNeedMore;
    unsigned state = cut | 1;
    for (size_t at = 0; at < stream.size();) {
        state = state * 1103515245u + 12345u;
        const size_t n = std::min<size_t>(1 + (state >> 16) % 32, stream.size() - at);
        pieces.Append(stream.data() + at, n);
        at += n;
        pieceLast = Drain(pieces, pieceFrames);
    }
    if (stream.empty()) pieceLast = Drain(pieces, pieceFrames);
    Check(pieceLast == last && pieces.IsBad() == whole.IsBad());
    Check(pieceFrames.size() == frames.size());
    if (!whole.IsBad()) Check(pieces.Pending() == whole.Pending());

    size_t offset = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const CRelayFrame& frame = frames[i];
        Check(SameFrame(frame, pieceFrames[i]));
        std::string bytes;
        Check(frame.AppendTo(bytes));
        Check(bytes.size() == relay::kFrameHeader + frame.BodySize());
        Check(stream.compare(offset, bytes.size(), bytes) == 0);
        offset += bytes.size();
        Check(relay::IsUtf8(frame.address) == p2p::IsValidUtf8(frame.address));
        Check(relay::IsUtf8(frame.text) == p2p::IsValidUtf8(frame.text));
    }
    if (!whole.IsBad()) Check(whole.Pending() == stream.size() - offset);

    // A stream of whole frames, over and over, cut in the middle: past
    // 64 KB the reader drops what it has used while a part-frame waits.
    if (!whole.IsBad() && whole.Pending() == 0 && !frames.empty()) {
        CRelayFrameReader repeated;
        const size_t half = stream.size() / 2;
        const size_t rounds = 70000 / stream.size() + 2;
        size_t taken = 0;
        auto feed = [&](const char* bytes, size_t n) {
            repeated.Append(bytes, n);
            std::vector<CRelayFrame> again;
            Check(Drain(repeated, again) == CRelayFrameReader::kNeedMore);
            for (const CRelayFrame& frame : again) Check(SameFrame(frame, frames[taken++ % frames.size()]));
        };
        // The second half and the next first half go in together, so a
        // part-frame is held at every read.
        feed(stream.data(), half);
        for (size_t round = 1; round < rounds; ++round) {
            repeated.Append(stream.data() + half, stream.size() - half);
            feed(stream.data(), half);
        }
        feed(stream.data() + half, stream.size() - half);
        Check(taken == rounds * frames.size() && repeated.Pending() == 0);
    }

    // A bad reader takes nothing more and stays bad.
    if (whole.IsBad()) {
        const size_t pending = whole.Pending();
        whole.Append(stream.data(), stream.size());
        CRelayFrame frame;
        Check(whole.Next(frame) == CRelayFrameReader::kBad && whole.Pending() == pending);
    }
    return 0;
}
