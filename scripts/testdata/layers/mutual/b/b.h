/*
 * Declares B and brings a/low/low.h to its includers as well.
 */
#pragma once

#include "a/low/low.h"

int B();
