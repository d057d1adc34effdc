// Kernel::Semaphore: a named lock over one plain operating-system mutex.
//
// The name and the initial count are accepted for the callers' sake and not
// kept; the lock is not recursive and Lock never times out.
#pragma once

#include <pthread.h>

namespace Kernel {

class Semaphore {
  public:
    Semaphore(const char* name, int count);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;
    virtual ~Semaphore();

    // Waits as long as it takes, whatever the timeout says; always true.
    bool Lock(int timeout_ms = -1);
    void Unlock();

  private:
    pthread_mutex_t m_mutex;
};

}  // namespace Kernel
