/*
 * B returns the result of Low unchanged.
 */
#include "b/b.h"

#include "a/low/low.h"

int B() { return Low(); }
