#include "foundation/loop/semaphore.h"

namespace Kernel {

Semaphore::Semaphore(const char* /*name*/, int /*count*/) { pthread_mutex_init(&m_mutex, nullptr); }

Semaphore::~Semaphore() { pthread_mutex_destroy(&m_mutex); }

bool Semaphore::Lock(int /*timeout_ms*/) {
    pthread_mutex_lock(&m_mutex);
    return true;
}

void Semaphore::Unlock() { pthread_mutex_unlock(&m_mutex); }

}  // namespace Kernel
