#include "panel/plugin.h"
