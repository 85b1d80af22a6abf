/*
 * The constructor binds the callbacks; record() runs ApplyTo before each return.
 */
#include "bench/null_host.h"

namespace kalvenor::bench {

NullHost::NullHost() {
  interval = -1;
  testing::BindHost(&record_, this);
}

HostRecord* NullHost::record() {
  ApplyTo(&record_);
  return &record_;
}

}  // namespace kalvenor::bench
