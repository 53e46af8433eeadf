// The MTU of the local interface that holds a given address: for a
// connected socket, the interface its datagrams leave by. The path-MTU probe's echoes say only what the path refuses; an
// interface's own limit is known without asking the network, and some
// stacks send an oversized echo with don't-fragment set as fragments
// instead of refusing it (measured under Wine), which would make a probe
// believe a 1500-byte path carries 65,535-byte datagrams.
#pragma once

#include <cstdint>

// `localIp` in host byte order; 0 when no interface holds it or the list
// cannot be read. (Found through the address rather than the route table:
// Wine's GetBestInterface answers the default route's interface also for
// 127.0.0.1.)
uint32_t LocalInterfaceMtu(uint32_t localIp);
