/*
 * Declares C and brings a/high/high.h to its includers as well.
 */
#pragma once

#include "a/high/high.h"

int C();
