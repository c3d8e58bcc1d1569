// arcv/shared/worker_threads: starting and joining the worker threads of arcv's pools. A thread
// the host will not give (a process or thread limit, no memory for its stack) is an answer, not
// a failure: the pool goes on with the workers it has, down to none (the calling thread then
// does all the work).
#pragma once

#include <pthread.h>
#include <vector>

namespace arcv {

struct WorkerThreads {
  std::vector<pthread_t> started;
};

// Starts one more thread running task(argument); false when the host gives none.
[[nodiscard]] bool StartWorkerThread(WorkerThreads& workers, void (*task)(void*), void* argument);

// Waits for every started thread to end and forgets them.
void JoinWorkerThreads(WorkerThreads& workers);

// The task that runs Work(pool) on the new thread: StartWorkerThread(workers, RunWorker<Pool, Work>, &pool).
template <class Pool, void (*Work)(Pool&)>
void RunWorker(void* pool) {
  Work(*static_cast<Pool*>(pool));
}

}  // namespace arcv
