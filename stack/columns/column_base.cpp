/*
 * Makes a protocol column a named timer group of kind 0, with no state of its own.
 */
#include "stack/columns/column_base.h"

namespace Morvane::Column {

Base::Base(const char* name) : Timer::Group(name, 0) {}

Base::~Base() = default;

}  // namespace Morvane::Column
