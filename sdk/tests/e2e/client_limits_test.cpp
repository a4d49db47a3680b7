// A report longer than the client can convert is refused whole, before any
// call: Send() says kTooLong, Post() returns false and counts it as dropped.
// Nothing is cut to the part that fits the system's counts.
//
// The reports are views over reserved address space: only the first page is
// readable, so a conversion of anything but a length cut to a few units
// would fault, and one cut to a few units would be sent or posted.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <string_view>

#include "ZarnicClient.h"

namespace {

// A report of 4 GiB + 5 units: a count cast to 32 bits keeps the 5.
constexpr std::size_t kCutTo = 5;
constexpr std::size_t kUnits = (std::size_t{1} << 32) + kCutTo;

class ReservedText {
 public:
  explicit ReservedText(std::size_t bytes)
      : base_(VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS)) {
    if (base_ != nullptr && VirtualAlloc(base_, 4096, MEM_COMMIT, PAGE_READWRITE) != nullptr) {
      FillMemory(base_, 4096, 'x');
    }
  }
  ~ReservedText() {
    if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
  }
  bool Available() const { return base_ != nullptr; }
  std::string_view Narrow(std::size_t size) const {
    return {static_cast<const char*>(base_), size};
  }
  std::wstring_view Wide(std::size_t size) const {
    return {static_cast<const wchar_t*>(base_), size};
  }

 private:
  void* base_;
};

TEST(KitLimits, ReportTooLongToConvertIsRefusedWhole) {
  ReservedText text(kUnits * sizeof(wchar_t));
  ASSERT_TRUE(text.Available());
  zarnic::ClientOptions options;
  options.buffer_units = kUnits;  // the buffer's own bound would drop it anyway
  zarnic::Client client(options);

  for (const zarnic::SendResult& result :
       {client.Send(text.Narrow(kUnits)), client.Send(text.Wide(kUnits))}) {
    EXPECT_EQ(result.verdict, zarnic::Verdict::kTooLong) << result.description;
    EXPECT_EQ(result.hr, static_cast<long>(E_INVALIDARG));
    EXPECT_NE(result.description.find("too long"), std::string::npos) << result.description;
  }

  EXPECT_FALSE(client.Post(text.Narrow(kUnits)));
  EXPECT_FALSE(client.Post(text.Wide(kUnits)));
  const zarnic::PostCounts counts = client.Counts();
  EXPECT_EQ(counts.dropped, 2u);
  EXPECT_EQ(counts.posted, 0u);
}

}  // namespace
