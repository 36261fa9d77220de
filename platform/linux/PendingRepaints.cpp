#include "platform/PendingRepaints.h"

// X11 repaints go out from the framework's own timer.
void PendingRepaints::flush() {}
