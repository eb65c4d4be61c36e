/*
 * Keeps one process-wide driver pointer and one wait check; both start null, and running a null
 * check does nothing.
 */
#include "platform/fossil/fossil.h"

namespace platform {
namespace {
FossilDriver* g_driver = nullptr;
LineWaitCheck g_wait_check = nullptr;
}

FossilDriver* TheFossil() { return g_driver; }
void UseFossil(FossilDriver* driver) { g_driver = driver; }

void SetLineWaitCheck(LineWaitCheck check) { g_wait_check = check; }

void RunLineWaitCheck() {
  if (g_wait_check) g_wait_check();
}

}  // namespace platform
