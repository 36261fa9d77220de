#include "platform/ScopedPluginCall.h"

// Windows has no process-wide error handler for a plug-in's toolkit to replace: nothing to keep.
ScopedPluginCall::ScopedPluginCall() = default;
ScopedPluginCall::~ScopedPluginCall() = default;
