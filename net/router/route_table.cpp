#include "net/router/route_table.h"

namespace Morvane::Router {

Table::~Table() = default;

}  // namespace Morvane::Router
