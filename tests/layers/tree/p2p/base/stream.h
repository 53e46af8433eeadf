#pragma once
#include <string>
#include "tests/common/helper.h"
