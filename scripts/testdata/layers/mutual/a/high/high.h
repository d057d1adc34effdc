#pragma once

#include "b/b.h"

int High();
