#include "bench/pathoptions.h"

#include "p2p/transport/reliablestream.h"

#include <cstdlib>

namespace {

bool ParseNumber(const std::string& text, double* out) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value >= 0))
        return false;
    *out = value;
    return true;
}

std::vector<std::string> SplitAtCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t begin = 0;
    for (;;) {
        size_t comma = text.find(',', begin);
        parts.push_back(text.substr(begin, comma - begin));
        if (comma == std::string::npos)
            return parts;
        begin = comma + 1;
    }
}

bool ParseList(const std::string& text, std::vector<double>* out) {
    out->clear();
    for (const std::string& part : SplitAtCommas(text)) {
        double value = 0;
        if (!ParseNumber(part, &value))
            return false;
        out->push_back(value);
    }
    return true;
}

bool ParseQueues(const std::string& text, std::vector<CPathOptions::Queue>* out) {
    out->clear();
    for (const std::string& name : SplitAtCommas(text)) {
        if (name == "shallow")
            out->push_back(CPathOptions::Queue::Shallow);
        else if (name == "deep")
            out->push_back(CPathOptions::Queue::Deep);
        else
            return false;
    }
    return true;
}

bool ParseSize(const std::string& text, size_t* out) {
    double value = 0;
    if (!ParseNumber(text, &value) || value < 1 || value > 1e9)
        return false;
    *out = size_t(value);
    return true;
}

}  // namespace

bool CPathOptions::Parse(int argc, char** argv, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--data-loss") {
            dataLossOnly = true;
            continue;
        }
        if (i + 1 >= argc) {
            *error = name + " needs a value";
            return false;
        }
        std::string value = argv[++i];
        bool ok = false;
        double number = 0;
        if (name == "--rate") {
            ok = ParseList(value, &ratesMbit);
            for (double rate : ratesMbit)
                ok = ok && rate > 0;
        } else if (name == "--rtt") {
            ok = ParseList(value, &rttsMs);
            for (double rtt : rttsMs)
                ok = ok && rtt >= 1;
        } else if (name == "--loss") {
            ok = ParseList(value, &lossPercents);
            for (double loss : lossPercents)
                ok = ok && loss < 100;
            lossGiven = true;
        } else if (name == "--queue") {
            ok = ParseQueues(value, &queues);
        } else if (name == "--flows") {
            ok = value == "1" || value == "2";
            singleFlow = value == "1";
            twoFlows = value == "2";
        } else if (name == "--reorder") {
            ok = ParseNumber(value, &reorderPercent) && reorderPercent <= 100;
        } else if (name == "--reorder-ms") {
            ok = ParseNumber(value, &reorderMs);
        } else if (name == "--stagger") {
            ok = ParseNumber(value, &staggerSeconds);
        } else if (name == "--warmup") {
            ok = ParseNumber(value, &number) && number > 0;
            warmupSeconds = number;
        } else if (name == "--seconds") {
            ok = ParseNumber(value, &number) && number > 0;
            windowSeconds = number;
        } else if (name == "--segment") {
            ok = ParseSize(value, &segmentSize) && segmentSize >= p2p::ReliableStream::kMinSegmentSize &&
                 segmentSize <= p2p::ReliableStream::kMaxSegmentSize;
        } else if (name == "--send-buffer") {
            ok = ParseSize(value, &sendBuffer);
        } else if (name == "--receive-buffer") {
            ok = ParseSize(value, &receiveBuffer);
        } else if (name == "--seed") {
            ok = ParseNumber(value, &number) && number <= 4294967295.0;
            seed = uint32_t(number);
        } else if (name == "--runs") {
            ok = ParseNumber(value, &number) && number >= 1 && number <= 1000 && number == double(int(number));
            runs = int(number);
        } else {
            *error = "unknown argument " + name;
            return false;
        }
        if (!ok) {
            *error = "bad value for " + name + ": " + value;
            return false;
        }
    }
    return true;
}

const char* CPathOptions::Usage() {
    return "usage: pathbench [--rate 10,100,1000] [--rtt 20,100] [--loss 0,0.1,1,5]\n"
           "                 [--queue shallow,deep] [--flows 1|2] [--data-loss]\n"
           "                 [--reorder percent] [--reorder-ms ms] [--stagger seconds]\n"
           "                 [--warmup seconds] [--seconds seconds] [--segment bytes]\n"
           "                 [--send-buffer bytes] [--receive-buffer bytes]\n"
           "                 [--seed n] [--runs n]\n"
           "rates in Mbit/s, round trips in ms, loss in % (each way unless --data-loss);\n"
           "--flows picks one table (one stream, or two on one bottleneck, without loss\n"
           "unless --loss is given); --stagger starts the second of two streams later;\n"
           "--runs pools that many seeds into each row\n";
}
