// Placeholder until the answer file lands: POSTINFO does nothing yet.
#include "door/door.h"

namespace door {
void DoPostInfo() {}
void SaveAnswers(std::string_view) {}
}  // namespace door
