#include "base/base.h"

#include "top/top.h"

int main() { return Base() + Top(); }
