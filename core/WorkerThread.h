// WorkerThread: one thread that runs the jobs posted to it, one at a time, in
// the order they were posted. A job must not throw (the thread catches and
// drops what escapes, so the next job still runs). Post and the waits are
// for any other thread; the destructor drops the jobs not begun, waits for
// the running one and ends the thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class WorkerThread {
 public:
  WorkerThread();
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  void Post(std::function<void()> job);
  // True once no job runs or waits; false after timeout.
  bool WaitIdle(std::chrono::milliseconds timeout);

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool running_job_ = false;
  bool ending_ = false;
  std::thread thread_;  // last: starts once the rest is ready
};
