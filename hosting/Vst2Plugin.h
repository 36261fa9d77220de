#pragma once

#include "hosting/Vst2Abi.h"
#include "platform/DynamicLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>

class Vst2Instance;

/** What the probe learns about a plug-in without keeping it. The caller zeroes it first. */
struct Vst2ProbeInfo
{
    int flags = 0;
    int category = 0;
    int uniqueId = 0;
    int version = 0;
    int numInputs = 0;
    int numOutputs = 0;
    char name[256] {};
    char vendor[256] {};
};

/** The exported "VSTPluginMain", else "main", else null. */
vst2::EntryPoint getVst2EntryPoint (DynamicLibrary::Handle module);

/** Opens the plug-in through its entry point, reads its figures and closes it again. */
bool probeVst2Plugin (vst2::EntryPoint entryPoint, Vst2ProbeInfo& info);

/** The callback every plug-in talks to; the instance is the one in the effect's `user` field. */
vst2::IntPtr vst2HostCallback (vst2::Effect* effect, int opcode, int index, vst2::IntPtr value, void* ptr, float opt);

/** Loads the plug-in file of the description; null with a French error text when it fails. */
std::unique_ptr<Vst2Instance> loadVst2Plugin (const juce::PluginDescription& description, double sampleRate,
                                              int blockSize, juce::String& errorMessage);

/** An effect record that the host can safely drive: the right magic, a dispatcher, and
    channel and parameter counts within reason (a broken binary must not make the host
    allocate gigabytes). */
bool isUsableVst2Effect (const vst2::Effect* effect);
