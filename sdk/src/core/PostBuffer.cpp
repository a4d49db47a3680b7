#include "PostBuffer.h"

#include <utility>

namespace zarnic {

bool PostBuffer::Push(std::wstring report) {
  if (reports_.size() >= max_reports_ || report.size() > max_units_ - units_) {
    ++counts_.dropped;
    return false;
  }
  units_ += report.size();
  reports_.push_back(std::move(report));
  ++counts_.posted;
  return true;
}

void PostBuffer::PopFront() {
  units_ -= reports_.front().size();
  reports_.pop_front();
}

void PostBuffer::PopDelivered() {
  PopFront();
  ++counts_.delivered;
}

void PostBuffer::PopRefused(const SendResult& why) {
  PopFront();
  ++counts_.refused;
  counts_.last_refusal = why;
}

PostCounts PostBuffer::Counts() const {
  PostCounts counts = counts_;
  counts.waiting = reports_.size();
  return counts;
}

}  // namespace zarnic
