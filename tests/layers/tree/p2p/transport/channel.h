#pragma once
#include "p2p/base/stream.h"
#include "p2p/session/session.h"
