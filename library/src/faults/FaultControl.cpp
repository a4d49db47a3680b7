/*
 * Turns the text parameters of a fault order into calls on a FaultPlan, and makes the token that
 * such orders carry. ApplyFaultRequest works in two passes: the first reads the parameters into a
 * local map of numbers, the second arms the plan from that map once the combinations have been
 * checked too. A port closure is handed back in the result instead, since the plan holds no such
 * fault.
 */
#include "faults/FaultControl.h"

#include <optional>
#include <random>

namespace reportlib {
namespace {

constexpr int kLargestNumber = 100000000;

// Takes digits only, so a sign, a space or an empty text gives no number. Nine digits at most keep
// value within int while it grows; 100000001 passes that test and fails the last one.
std::optional<int> ReadNumber(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value <= kLargestNumber ? std::optional<int>(value) : std::nullopt;
}

std::optional<int> ReadCount(const std::string& text) {
  if (text == "all") return FaultPlan::kEveryRequest;
  return ReadNumber(text);
}

}  // namespace

std::string NewFaultToken() {
  static const char kHex[] = "0123456789abcdef";
  std::random_device random;  // the kernel's random source
  std::string token;
  while (token.size() < 32) {
    // One draw gives eight digits, lowest four bits first, so four draws fill the token.
    unsigned value = random();
    for (int i = 0; i < 8 && token.size() < 32; ++i, value >>= 4) token += kHex[value & 15];
  }
  return token;
}

FaultRequest ApplyFaultRequest(const std::multimap<std::string, std::string>& params,
                               FaultPlan& plan) {
  FaultRequest request;
  std::map<std::string, int> values;
  for (const auto& [name, text] : params) {
    const bool is_count =
        name == "refuse" || name == "fail" || name == "delay_count" || name == "drop_ack";
    const bool is_number = name == "status" || name == "delay" || name == "down";
    if (!is_count && !is_number) {
      request.error = "unknown parameter " + name;
      return request;
    }
    const std::optional<int> value = is_count ? ReadCount(text) : ReadNumber(text);
    if (!value) {
      request.error = "bad value for " + name + ": " + text;
      return request;
    }
    // Equal names come in the order they were inserted, so of refuse=1 and refuse=3 the 3 stays.
    values[name] = *value;
  }
  auto given = [&values](const char* name) { return values.count(name) != 0; };
  if (given("status") && !given("fail")) request.error = "status needs fail";
  if (given("status") && (values["status"] < 200 || values["status"] > 599)) {
    request.error = "status must lie between 200 and 599";
  }
  if (given("delay_count") && !given("delay")) request.error = "delay_count needs delay";
  if (!request.error.empty()) return request;

  if (given("refuse")) plan.Refuse(values["refuse"]);
  if (given("fail")) plan.Fail(values["fail"], given("status") ? values["status"] : 500);
  if (given("delay")) {
    plan.Delay(values["delay"],
               given("delay_count") ? values["delay_count"] : FaultPlan::kEveryRequest);
  }
  if (given("drop_ack")) plan.DropAcknowledgements(values["drop_ack"]);
  if (given("down")) request.down_ms = values["down"];
  return request;
}

}  // namespace reportlib
