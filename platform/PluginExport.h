#pragma once

/** Marks a function a plug-in binary exports to its host (the test plug-ins' entry points). */
#if defined (_WIN32)
 #define LUMVO_PLUGIN_EXPORT __declspec (dllexport)
#else
 #define LUMVO_PLUGIN_EXPORT __attribute__ ((visibility ("default")))
#endif
