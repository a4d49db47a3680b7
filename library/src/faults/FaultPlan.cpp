/*
 * Keeps the armed faults as counters under one mutex and hands them out request by request. Arming
 * overwrites a counter instead of adding to it. WaitOut sleeps on a condition variable that Clear
 * and CancelWaits signal, so a delay already under way can end early.
 */
#include "faults/FaultPlan.h"

#include <chrono>

namespace reportlib {
namespace {

// Takes one from a counter; kEveryRequest never runs out.
bool TakeOne(int& count) {
  if (count == FaultPlan::kEveryRequest) return true;
  if (count <= 0) return false;
  --count;
  return true;
}

}  // namespace

void FaultPlan::Refuse(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  refuse_count_ = count;
}

void FaultPlan::Fail(int count, int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_count_ = count;
  fail_status_ = status;
}

void FaultPlan::Delay(int milliseconds, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  delay_ms_ = milliseconds;
  delay_count_ = count;
}

void FaultPlan::DropAcknowledgements(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  drop_ack_count_ = count;
}

void FaultPlan::Clear() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_count_ = fail_count_ = delay_count_ = drop_ack_count_ = 0;
    delay_ms_ = 0;
    fail_status_ = 500;
    // A waiter compares this with the number it saw on entry, so it notices a Clear even if new
    // faults are armed before it wakes.
    ++clear_generation_;
  }
  wake_.notify_all();
}

void FaultPlan::CancelWaits() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing here sets this back, so later calls of WaitOut return at once.
    cancelled_ = true;
  }
  wake_.notify_all();
}

FaultPlan::Decision FaultPlan::TakeForRequest() {
  std::lock_guard<std::mutex> lock(mutex_);
  Decision decision;
  // A delay of 0 ms leaves its count untouched. With refuse 1 and fail 1 armed, the first request
  // is refused and the second fails, because a refusal does not use up a failure.
  if (delay_ms_ > 0 && TakeOne(delay_count_)) decision.delay_ms = delay_ms_;
  if (TakeOne(refuse_count_)) {
    decision.refuse = true;
  } else if (TakeOne(fail_count_)) {
    decision.fail_status = fail_status_;
  }
  return decision;
}

bool FaultPlan::TakeDropAcknowledgement() {
  std::lock_guard<std::mutex> lock(mutex_);
  return TakeOne(drop_ack_count_);
}

void FaultPlan::WaitOut(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  const unsigned generation = clear_generation_;
  wake_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                 [&] { return cancelled_ || clear_generation_ != generation; });
}

std::string FaultPlan::Describe() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return "refuse " + std::to_string(refuse_count_) + "\nfail " + std::to_string(fail_count_) +
         "\nstatus " + std::to_string(fail_status_) + "\ndelay " + std::to_string(delay_ms_) +
         "\ndelay_count " + std::to_string(delay_count_) + "\ndrop_ack " +
         std::to_string(drop_ack_count_) + "\n";
}

}  // namespace reportlib
