/*
 * Exits with the sum of Top and C as status.
 */
#include "a/top/top.h"

#include "c/c.h"

int main() { return Top() + C(); }
