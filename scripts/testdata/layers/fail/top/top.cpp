#include "top/top.h"

#include "base/base.h"
#include "base/testing/helper.h"

int Top() { return Base(); }
