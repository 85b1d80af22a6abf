#include "host/collector/session/host_state.h"

namespace kalvenor::host {

void RecordFailure(HostState* state, const std::string& text) {
  for (const std::string& known : state->stats.failures) {
    if (known == text) return;
  }
  state->stats.failures.push_back(text);
  state->log->HostMessage("kalvenor-host: " + text);
}

}  // namespace kalvenor::host
