// arcv/shared/worker_threads: pthreads, whose creation answers an error code instead of throwing.
#include "arcv/shared/worker_threads.h"

#include <new>

namespace arcv {
namespace {

// pthread_create hands over a single pointer, so task and argument travel together in one heap
// block.
struct Start {
  void (*task)(void*);
  void* argument;
};

extern "C" void* RunStart(void* start) {
  // The new thread owns the block and frees it before the task runs, however long that takes.
  const Start copy = *static_cast<Start*>(start);
  delete static_cast<Start*>(start);
  copy.task(copy.argument);
  return nullptr;
}

}  // namespace

bool StartWorkerThread(WorkerThreads& workers, void (*task)(void*), void* argument) {
  auto* start = new (std::nothrow) Start{task, argument};
  if (start == nullptr) return false;
  // Room is made before the thread exists, so push_back cannot throw and lose a running thread
  // nobody would join.
  workers.started.reserve(workers.started.size() + 1);
  pthread_t thread{};
  if (pthread_create(&thread, nullptr, RunStart, start) != 0) {
    delete start;
    return false;
  }
  workers.started.push_back(thread);
  return true;
}

void JoinWorkerThreads(WorkerThreads& workers) {
  for (pthread_t thread : workers.started) pthread_join(thread, nullptr);
  workers.started.clear();
}

}  // namespace arcv
