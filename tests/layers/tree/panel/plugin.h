#pragma once
#include "items/item.h"
#include "module/hostinterfaces.h"
