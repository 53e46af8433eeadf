#pragma once
#include <windows.h>
#include "support/text.h"
