#pragma once
#include "support/text.h"
#include "p2p/session/session.h"
#include "module/hostinterfaces.h"
