// arcv/shared/worker_pool: starting and stopping the workers of a pool. The threads are the
// host's own (pthreads), whose creation answers an error code where std::thread would throw.
#include "arcv/shared/worker_pool.h"

namespace arcv {
namespace {

extern "C" void* RunWork(void* work) {
  (*static_cast<std::function<void()>*>(work))();
  return nullptr;
}

}  // namespace

unsigned StartWorkers(WorkerPool& pool, unsigned count, const std::function<void()>& work) {
  for (unsigned k = 0; k < count; ++k) {
    pool.threads.reserve(pool.threads.size() + 1);
    pool.work.push_back(std::make_unique<std::function<void()>>(work));
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, RunWork, pool.work.back().get()) != 0) {
      pool.work.pop_back();
      return k;
    }
    pool.threads.push_back(thread);
  }
  return count;
}

void StopWorkers(WorkerPool& pool) {
  {
    const std::lock_guard lock(pool.mutex);
    pool.stop = true;
  }
  pool.forWorkers.notify_all();
  for (pthread_t thread : pool.threads) pthread_join(thread, nullptr);
  pool.threads.clear();
  pool.work.clear();
}

}  // namespace arcv
