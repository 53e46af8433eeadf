#pragma once
#include "p2p/transport/channel.h"
