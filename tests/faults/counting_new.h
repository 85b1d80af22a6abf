// A replaced global operator new that counts, and fails on request, the
// allocations made inside a window the test opens. Allocations made inside
// the window carry a mark, so that the test can tell whether every one of
// them was freed again, wherever that happened.
//
// Only one executable links this, and never beside AddressSanitizer.
#ifndef KALVENOR_TESTS_FAULTS_COUNTING_NEW_H_
#define KALVENOR_TESTS_FAULTS_COUNTING_NEW_H_

namespace kalvenor::faults::counting_new {

// Opens the window: from now on allocations are counted, and the
// `fail_at`-th one (from 1; 0 for none) throws std::bad_alloc, and so does
// every later one when `sticky`.
void Open(long fail_at, bool sticky);
// Closes the window; counting and failing stop.
void Close();

// Allocations made while the window was open and not paused.
long Counted();
// Of those, how many are not freed yet.
long Live();
// How many were made to fail.
long Failed();

// Inside the window, pauses counting (for code that is not under test: the
// test's own host, clock and transfer script) for the lifetime of the object.
class Pause {
 public:
  Pause();
  ~Pause();
  Pause(const Pause&) = delete;
  Pause& operator=(const Pause&) = delete;

 private:
  bool saved_;
};

// Counting again inside a Pause, for the lifetime of the object (the
// driver's callbacks called from the transfer script).
class Resume {
 public:
  Resume();
  ~Resume();
  Resume(const Resume&) = delete;
  Resume& operator=(const Resume&) = delete;

 private:
  bool saved_;
};

}  // namespace kalvenor::faults::counting_new

#endif  // KALVENOR_TESTS_FAULTS_COUNTING_NEW_H_
