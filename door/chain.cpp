// Placeholder until chaining and validation land: IFYES and VALIDATE do nothing yet.
#include "door/door.h"

namespace door {
bool DoIfYes() { return false; }
void DoValidate() {}
}  // namespace door
