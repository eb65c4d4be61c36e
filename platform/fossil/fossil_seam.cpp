#include "platform/fossil/fossil.h"

namespace platform {
namespace {
FossilDriver* g_driver = nullptr;
}

FossilDriver* TheFossil() { return g_driver; }
void UseFossil(FossilDriver* driver) { g_driver = driver; }

}  // namespace platform
