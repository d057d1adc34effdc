// Morvane::Column::Base: what every protocol column shares.
//
// A column owns one vertical chain of protocol layers. It is also the timer
// manager of its member layers' timers: the stack manager makes the column a
// child of its own timer manager, so those timers run only while the column
// sits there. The concrete columns add their members and a Reload of their own.
#pragma once

#include "foundation/loop/timer.h"

namespace Morvane::Column {

class Base : public Timer::Group {
  public:
    // A head-searched queue (kind 0): member timers are few and mostly short.
    explicit Base(const char* name);
    ~Base() override;
};

}  // namespace Morvane::Column
