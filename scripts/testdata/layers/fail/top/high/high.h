#pragma once

#include "top/top.h"

int High();
