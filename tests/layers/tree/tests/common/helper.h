#pragma once
#include "engine/pump.h"
