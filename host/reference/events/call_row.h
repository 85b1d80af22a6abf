// One delivered call as the host stores it: texts in UTF-8, the start as
// "YYYY-MM-DD HH:MM:SS", the duration in whole seconds.
#ifndef KALVENOR_HOST_CALL_ROW_H_
#define KALVENOR_HOST_CALL_ROW_H_

#include <cstdint>
#include <string>

namespace kalvenor::host {

struct CallRow {
  std::string start;
  int64_t duration_seconds = 0;
  std::string number;
  std::string called;
  double amount = 0.0;
};

// A call as the driver delivered it, made into its CallRow on the first
// ask: a poll's sinks that only count calls never pay for the conversion,
// and those that take the row share one (the figure: bench/README.md, "The
// host as a pipeline").
class DeliveredCall {
 public:
  using Make = void (*)(const void* raw, CallRow* row);
  // The driver's values at raw, made into a row by make.
  DeliveredCall(Make make, const void* raw) : make_(make), raw_(raw) {}
  // A row made already; it must outlive the call.
  explicit DeliveredCall(const CallRow& row) : given_(&row) {}
  DeliveredCall(const DeliveredCall&) = delete;
  DeliveredCall& operator=(const DeliveredCall&) = delete;

  // May throw (out of memory) on the first ask.
  const CallRow& row() const {
    if (given_ != nullptr) return *given_;
    if (!made_) {
      make_(raw_, &row_);
      made_ = true;
    }
    return row_;
  }

 private:
  Make make_ = nullptr;
  const void* raw_ = nullptr;
  const CallRow* given_ = nullptr;
  mutable bool made_ = false;
  mutable CallRow row_;
};

// The amount in the shortest form that reads back to the same double, with
// a decimal point whatever the locale ("12.5", "0", "inf", "nan").
std::string FormatAmount(double amount);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_CALL_ROW_H_
