#include "windows/spooler_thread.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace banslip {

namespace {

// How often a wait looks at its deadline and at the stop requests; also what
// any call is given before a stop request may cut its wait.
constexpr std::chrono::milliseconds kWaitStep{50};

}  // namespace

// Shared by the caller and the thread, which may outlive the caller.
struct SpoolerThread::Queue {
  struct Task {
    Call call;
    uint64_t number = 0;  // 0: nobody waits for its answer
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Task> tasks;
  bool closing = false;
  uint64_t given = 0;         // the number of the last call waited for
  uint64_t answered = 0;      // the number of the last one that answered
  Answer answer;              // its answer
  bool inline_calls = false;  // no thread could be started

  static void Serve(const std::shared_ptr<Queue>& queue) {
    std::unique_lock lock(queue->mutex);
    for (;;) {
      queue->changed.wait(lock, [&] { return !queue->tasks.empty() || queue->closing; });
      if (queue->tasks.empty()) return;
      Task task = std::move(queue->tasks.front());
      queue->tasks.pop_front();
      lock.unlock();
      Answer answer = task.call();
      lock.lock();
      if (task.number != 0) {
        queue->answer = std::move(answer);
        queue->answered = task.number;
        queue->changed.notify_all();
      }
    }
  }
};

SpoolerThread::SpoolerThread(std::chrono::milliseconds wait_limit, InterruptionWatch* interruptions)
    : queue_(std::make_shared<Queue>()),
      wait_limit_(std::max(wait_limit, std::chrono::milliseconds(1))),
      interruptions_(interruptions) {
  try {
    std::thread([queue = queue_] { Queue::Serve(queue); }).detach();
  } catch (const std::system_error&) {
    // Printing with unbounded waits still beats not printing at all.
    queue_->inline_calls = true;
  }
}

SpoolerThread::~SpoolerThread() {
  std::lock_guard lock(queue_->mutex);
  queue_->closing = true;
  queue_->changed.notify_all();
}

std::optional<SpoolerThread::Answer> SpoolerThread::Run(Call call) {
  if (stuck_) return std::nullopt;
  if (queue_->inline_calls) return call();
  InterruptibleWait wait(interruptions_, InterruptibleWait::Clock::now() + wait_limit_);
  std::unique_lock lock(queue_->mutex);
  const uint64_t number = ++queue_->given;
  queue_->tasks.push_back({std::move(call), number});
  queue_->changed.notify_all();
  const auto answered = [&] { return queue_->answered >= number; };
  std::chrono::milliseconds step = std::min(wait_limit_, kWaitStep);
  while (!queue_->changed.wait_for(lock, step, answered)) {
    // The watch is asked outside the lock: the thread must not wait on it.
    lock.unlock();
    const std::chrono::milliseconds left = wait.Left();
    lock.lock();
    if (answered()) break;
    if (left.count() == 0) {
      stuck_ = true;
      interrupted_ = wait.Interrupted();
      return std::nullopt;
    }
    step = std::min(left, kWaitStep);
  }
  return queue_->answer;
}

void SpoolerThread::Leave(Call call) {
  if (queue_->inline_calls) {
    call();
    return;
  }
  std::lock_guard lock(queue_->mutex);
  queue_->tasks.push_back({std::move(call), 0});
  queue_->changed.notify_all();
}

std::string SpoolerThread::Bound() const {
  if (wait_limit_.count() % 1000 == 0) return std::to_string(wait_limit_.count() / 1000) + " s";
  return std::to_string(wait_limit_.count()) + " ms";
}

}  // namespace banslip
