#include "top/top.h"

#include "base/testing/helper.h"

int main() { return Top(); }
