// The path benchmark's arguments: which rows of its tables to run and how.
// Every list defaults to the whole table; naming values runs that subset.
//
//   pathbench [--rate 10,100,1000] [--rtt 20,100] [--loss 0,0.1,1,5]
//             [--queue shallow,deep] [--flows 1|2] [--data-loss]
//             [--reorder percent] [--reorder-ms ms] [--stagger seconds]
//             [--warmup seconds] [--seconds seconds] [--segment bytes]
//             [--send-buffer bytes] [--receive-buffer bytes]
//             [--seed n] [--runs n]
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CPathOptions {
    enum class Queue { Shallow, Deep };

    std::vector<double> ratesMbit{10, 100, 1000};
    std::vector<double> rttsMs{20, 100};
    std::vector<double> lossPercents{0, 0.1, 1, 5};
    std::vector<Queue> queues{Queue::Shallow, Queue::Deep};
    bool lossGiven = false;  // the two-flow rows run without loss unless asked
    bool singleFlow = true;
    bool twoFlows = true;
    bool dataLossOnly = false;  // loss on the data direction, none on the ACKs
    double reorderPercent = 0;  // datagrams held back, each way
    double reorderMs = 3;       // by up to this much
    double staggerSeconds = 0;  // the second of two flows starts this much later
    double warmupSeconds = 0;   // 0: chosen from the round trip
    double windowSeconds = 0;   // 0: chosen from the rate
    size_t segmentSize = 1472;  // a 1500-byte MTU less IP and UDP headers
    size_t sendBuffer = 0;      // 0: the stream's own
    size_t receiveBuffer = 0;
    uint32_t seed = 1;
    int runs = 1;  // seeds seed, seed + 1, ... pooled into one row

    // False with a message in `error` for anything it does not know.
    bool Parse(int argc, char** argv, std::string* error);
    static const char* Usage();
};
