// arcv/shared/worker_pool: starting and stopping the workers of a pool.
#include "arcv/shared/worker_pool.h"

namespace arcv {

unsigned StartWorkers(WorkerPool& pool, unsigned count, const std::function<void()>& work) {
  for (unsigned k = 0; k < count; ++k) pool.threads.emplace_back(work);
  return count;
}

void StopWorkers(WorkerPool& pool) {
  {
    const std::lock_guard lock(pool.mutex);
    pool.stop = true;
  }
  pool.forWorkers.notify_all();
  for (std::thread& worker : pool.threads) worker.join();
  pool.threads.clear();
}

}  // namespace arcv
