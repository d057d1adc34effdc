/*
 * Exits with the sum of Top and High as status.
 */
#include "top/top.h"

#include "base/testing/helper.h"
#include "top/high/high.h"

int main() { return Top() + High(); }
