#include "pump.h"
#include "classlib/window.h"
#include "items/item.h"
  #  include "../panel/plugin.h"
