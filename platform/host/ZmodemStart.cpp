/*
 * Keeps one process-wide switch, false until the setter changes it.
 */
#include "platform/host/ZmodemStart.h"

namespace pc {

namespace {
bool autoStart = false;
}  // namespace

void SetZmodemAutoStart(bool on) { autoStart = on; }
bool ZmodemAutoStart() { return autoStart; }

}  // namespace pc
