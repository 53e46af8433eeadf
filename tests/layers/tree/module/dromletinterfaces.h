#pragma once
#include "module/hostinterfaces.h"
