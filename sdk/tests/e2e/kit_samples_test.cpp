// The kit's samples, built by tests/kit-from-its-files from a copy of the kit
// folder alone, run against the real gateway, whose upload takes their
// reports to the reference library in the order they were sent. Skips
// unless run through that script (GATEWAY_KIT_SAMPLES) beside a library.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "ZarnicReport.h"
#include "support/Gateway.h"
#include "support/Processes.h"
#include "upload_library.h"

namespace {

// game_loop's frames, and the checkpoints it posts among them.
constexpr int kFrames = 8;
constexpr int kEveryFrames = 2;
constexpr int kCheckpoints = kFrames / kEveryFrames;

std::wstring SamplesFolder() {
  const char* folder = std::getenv("GATEWAY_KIT_SAMPLES");
  return folder != nullptr ? e2e::Wide(folder) : std::wstring();
}

// The report game_loop posts for its checkpoint-th checkpoint.
std::string GameLoopReport(const std::string& tag, int checkpoint) {
  return zarnic::ReportBuilder()
      .Add("vReport", tag + "-" + std::to_string(checkpoint))
      .Add("vMap", "c1a0")
      .Add("vFrame", checkpoint * kEveryFrames)
      .Add("vX", 12.5 + checkpoint)
      .Add("vNote", "door & key: stuck")
      .Text();
}

TEST(KitSamples, ReportsOfBothSamplesReachTheLibraryInOrder) {
  const std::wstring samples = SamplesFolder();
  e2e::ReferenceLibrary library;
  if (samples.empty() || !library.Available()) {
    GTEST_SKIP() << "runs through sdk/tests/kit-from-its-files";
  }
  e2e::GatewayCopy gateway(L"kit samples", library.PageUrl());
  e2e::WriteFileBytes(gateway.SettingsFile(), e2e::PlaytesterSettings(library.PageUrl()));
  ASSERT_EQ(gateway.RunToEnd({L"/RegServer"}).exit_code, 0u);
  ASSERT_TRUE(gateway.Start());
  ASSERT_NE(gateway.WaitForMainWindow(e2e::kStartTimeoutMs, gateway.process().id()), nullptr);

  const std::string marker = "kit" + std::to_string(GetTickCount());
  const std::vector<std::string> sent_by_console = {"vReport=" + marker + "-console-1&vMap=c1a0",
                                                    "vReport=" + marker + "-console-2&vMap=c2a0"};
  // The console sender's Send() is one call: it may meet a gateway that
  // does not take reports yet, and then says so; offered again until taken.
  const std::vector<std::wstring> arguments = {e2e::Wide(sent_by_console[0]),
                                               e2e::Wide(sent_by_console[1])};
  const std::wstring console_sender = samples + L"\\console_sender.exe";
  e2e::ProgramRun console = e2e::RunProgram(console_sender, arguments);
  const DWORD start = GetTickCount();
  while (console.exit_code == 1 && console.output.rfind("not sent:", 0) == 0 &&
         GetTickCount() - start < 20000) {
    Sleep(200);
    console = e2e::RunProgram(console_sender, arguments);
  }
  ASSERT_EQ(console.exit_code, 0u) << console.output;
  std::cout << console.output;

  const e2e::ProgramRun loop = e2e::RunProgram(samples + L"\\game_loop.exe",
                                               {L"--frames", std::to_wstring(kFrames), L"--fps",
                                                L"30", L"--event-every",
                                                std::to_wstring(kEveryFrames), L"--tag",
                                                e2e::Wide(marker + "-loop")},
                                               90000);
  ASSERT_EQ(loop.exit_code, 0u) << loop.output;
  EXPECT_NE(loop.output.find(std::to_string(kCheckpoints) + " delivered"), std::string::npos)
      << loop.output;
  std::cout << loop.output;

  std::vector<std::string> expected;
  for (const std::string& report : sent_by_console) expected.push_back(e2e::StoredLine(report));
  for (int checkpoint = 1; checkpoint <= kCheckpoints; ++checkpoint) {
    expected.push_back(e2e::StoredLine(GameLoopReport(marker + "-loop", checkpoint)));
  }
  // The gateway uploads one report per tick of its upload timer.
  std::vector<std::string> stored;
  const DWORD upload_start = GetTickCount();
  while (stored.size() < expected.size() && GetTickCount() - upload_start < 180000) {
    bool ok = false;
    std::vector<std::string> now = library.ReportsWith(marker, &ok);
    if (ok) stored = now;
    if (stored.size() < expected.size()) Sleep(500);
  }
  EXPECT_EQ(stored, expected) << "every report once, in the order sent";
}

}  // namespace
