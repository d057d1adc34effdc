/*
 * Top returns the result of Base unchanged.
 */
#include "top/top.h"

#include "base/base.h"
#include "base/gone.h"

int Top() { return Base(); }
