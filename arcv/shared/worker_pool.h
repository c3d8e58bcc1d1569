// arcv/shared/worker_pool: the threads of a pool of workers and their life cycle, for the
// members decoded ahead (test, extract) and the members compressed (create, pack): threads
// started to run the owner's work function, the mutex and the wake-up the owner's shared state
// is kept under, and the stop that wakes and joins them all. What the workers do, and the rest
// of the state they share, is the owner's. A thread the host will not give (a process or thread
// limit, no memory for its stack) is an answer, not a failure: the pool has fewer workers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <pthread.h>
#include <vector>

namespace arcv {

struct WorkerPool {
  std::mutex mutex;                    // the owner's shared state is kept under it
  std::condition_variable forWorkers;  // there is work for the workers, or stop
  std::atomic<bool> stop{false};       // set under `mutex`; a worker returns once it sees it
  std::vector<pthread_t> threads;
  std::vector<std::unique_ptr<std::function<void()>>> work;  // what each started thread runs
};

// Starts up to `count` more workers, each running work(); answers how many it did start. A
// caller that got fewer (none included) does the work with fewer threads or on its own.
unsigned StartWorkers(WorkerPool& pool, unsigned count, const std::function<void()>& work);

// Sets stop, wakes every worker and waits until all have returned.
void StopWorkers(WorkerPool& pool);

}  // namespace arcv
