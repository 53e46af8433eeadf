// FrameReader on anything, fed whole and then in pieces whose sizes the
// input's first byte picks: both ways give the same frames, each within
// the limit, and a reader that failed once stays failed.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "p2p/transport/framereader.h"

using namespace p2p;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool Read(const uint8_t* data, size_t size, size_t piece, std::vector<std::vector<uint8_t>>* frames) {
    FrameReader reader(1500);
    bool ok = true;
    for (size_t at = 0; at < size && ok; at += piece) {
        const size_t len = size - at < piece ? size - at : piece;
        ok = reader.Feed(data + at, len, [&](const uint8_t* frame, size_t frameSize) {
            Check(frameSize > 0 && frameSize <= 1500);
            frames->emplace_back(frame, frame + frameSize);
            return true;
        });
        Check(ok == !reader.failed());
    }
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 17;
    std::vector<std::vector<uint8_t>> whole, split;
    const bool okWhole = Read(data + 1, size - 1, size, &whole);
    const bool okSplit = Read(data + 1, size - 1, piece, &split);
    Check(okWhole == okSplit);
    Check(whole == split);
    return 0;
}
