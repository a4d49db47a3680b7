// Client::Send() against the real gateway: one call on the calling thread,
// whose result carries the HRESULT, the verdict and a description.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "ZarnicClient.h"
#include "support/ComClient.h"
#include "support/Gateway.h"

namespace {

using Entries = std::vector<std::string>;

class KitSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(gateway_.RunToEnd({L"/RegServer"}).exit_code, 0u);
    ASSERT_TRUE(gateway_.Start());
    ASSERT_NE(gateway_.WaitForMainWindow(e2e::kStartTimeoutMs, gateway_.process().id()), nullptr);
  }
  void TearDown() override { gateway_.StopAll(); }

  // The first report, once the gateway takes reports (a second after its
  // main window shows, until the gateway takes them from the start).
  void SendFirst(zarnic::Client& client, const std::string& report) {
    const DWORD start = GetTickCount();
    zarnic::SendResult result = client.Send(report);
    while (!result.ok() && GetTickCount() - start < 20000) {
      Sleep(100);
      result = client.Send(report);
    }
    ASSERT_TRUE(result.ok()) << result.description;
  }

  e2e::GatewayCopy gateway_{L"kit send"};
  e2e::ComApartment com_;
};

TEST_F(KitSendTest, ResultSaysWhatTheGatewayAnswered) {
  zarnic::Client client;
  ASSERT_NO_FATAL_FAILURE(SendFirst(client, "vReport=kit-send-1"));

  const zarnic::SendResult refused = client.Send("vNote=" + std::string(12000, 'x'));
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.hr, static_cast<long>(DISP_E_EXCEPTION));
  // Windows carries the gateway's reason across; Wine does not.
  EXPECT_TRUE(refused.verdict == zarnic::Verdict::kTooLong ||
              refused.verdict == zarnic::Verdict::kUnexplained)
      << refused.description;
  EXPECT_FALSE(refused.description.empty());

  const zarnic::SendResult taken = client.Send(L"vReport=kit-send-2&vPlayer=Zo\u00eb");
  EXPECT_TRUE(taken.ok()) << taken.description;
  EXPECT_EQ(taken.hr, 0);
  EXPECT_EQ(gateway_.QueueEntries(),
            (Entries{"POST:vReport=kit-send-1", "POST:vReport=kit-send-2&vPlayer=Zo\xeb"}));
}

TEST_F(KitSendTest, AnotherThreadSendsOnAConnectionOfItsOwn) {
  zarnic::Client client;
  ASSERT_NO_FATAL_FAILURE(SendFirst(client, "vReport=kit-main-thread"));
  zarnic::SendResult from_worker;
  std::thread worker([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    from_worker = client.Send("vReport=kit-other-thread");
    CoUninitialize();
  });
  worker.join();
  EXPECT_TRUE(from_worker.ok()) << from_worker.description;
  EXPECT_TRUE(client.Send("vReport=kit-main-again").ok());
  EXPECT_EQ(gateway_.QueueEntries(),
            (Entries{"POST:vReport=kit-main-thread", "POST:vReport=kit-other-thread",
                     "POST:vReport=kit-main-again"}));
}

TEST_F(KitSendTest, KeptConnectionFindsTheRestartedGateway) {
  zarnic::Client client;
  ASSERT_NO_FATAL_FAILURE(SendFirst(client, "vReport=kit-before-restart"));
  EXPECT_TRUE(gateway_.StopAll());
  ASSERT_TRUE(gateway_.Start());
  ASSERT_NE(gateway_.WaitForMainWindow(e2e::kStartTimeoutMs, gateway_.process().id()), nullptr);
  ASSERT_NO_FATAL_FAILURE(SendFirst(client, "vReport=kit-after-restart"));
  EXPECT_EQ(gateway_.QueueEntries(),
            (Entries{"POST:vReport=kit-before-restart", "POST:vReport=kit-after-restart"}));
}

}  // namespace
