#pragma once
#include "classlib/window.h"
#include "module/hostinterfaces.h"
#include "module/dromletinterfaces.h"
#include "engine/pump.h"
