#pragma once
#include "engine/pump.h"
#include "module/dromletinterfaces.h"
#include "panel/plugin.h"
