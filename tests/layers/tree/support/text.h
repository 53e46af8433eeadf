#pragma once
#include "classlib/window.h"
#include "resources/resource.h"
