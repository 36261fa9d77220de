#pragma once

/*
    The VST 2.4 binary interface as the host sees it: the records come from Debian's fst
    headers, the numbers are the published ones. Several of fst's own constants are
    placeholders for numbers its authors did not know, so the host never uses its enums,
    only the constants below.
*/

// fst marks its guessed constants with #warning and deprecation attributes under GCC and
// clang only, and GCC 12 cannot silence #warning by pragma: the header is read as if by
// another compiler. FST2VST names its effect record AEffect, as the framework expects.
#pragma push_macro("__GNUC__")
#pragma push_macro("__clang__")
#undef __GNUC__
#undef __clang__
#define FST2VST 1
#include <pluginterfaces/fst/fst.h>
#pragma pop_macro("__clang__")
#pragma pop_macro("__GNUC__")

#include <cstdint>

namespace vst2
{
    using Effect = AEffect;
    using Rect = ERect;
    using IntPtr = t_fstPtrInt;
    using HostCallback = IntPtr (*) (Effect*, int, int, IntPtr, void*, float);
    using EntryPoint = Effect* (*) (HostCallback);

    constexpr std::int32_t effectMagic = 0x56737450; // "VstP"

    // Host opcodes (plug-in to host).
    enum HostOpcode : int
    {
        audioMasterAutomate = 0,
        audioMasterVersion = 1,
        audioMasterIdle = 3,
        audioMasterGetTime = 7,
        audioMasterProcessEvents = 8,
        audioMasterIOChanged = 13,
        audioMasterSizeWindow = 15,
        audioMasterGetSampleRate = 16,
        audioMasterGetBlockSize = 17,
        audioMasterGetCurrentProcessLevel = 23,
        audioMasterGetVendorString = 32,
        audioMasterGetProductString = 33,
        audioMasterGetVendorVersion = 34,
        audioMasterCanDo = 37,
        audioMasterGetLanguage = 38,
        audioMasterUpdateDisplay = 42
    };

    // Effect opcodes (host to plug-in).
    enum EffectOpcode : int
    {
        effOpen = 0,
        effClose = 1,
        effSetProgram = 2,
        effGetProgram = 3,
        effGetProgramName = 5,
        effSetSampleRate = 10,
        effSetBlockSize = 11,
        effMainsChanged = 12,
        effEditGetRect = 13,
        effEditOpen = 14,
        effEditClose = 15,
        effEditIdle = 19,
        effGetChunk = 23,
        effSetChunk = 24,
        effProcessEvents = 25,
        effGetPlugCategory = 35,
        effGetEffectName = 45,
        effGetVendorString = 47,
        effGetProductString = 48,
        effStartProcess = 71,
        effStopProcess = 72
    };

    constexpr int effFlagsHasEditor = 0x1;
    constexpr int effFlagsCanReplacing = 0x10;
    constexpr int effFlagsProgramChunks = 0x20;
    constexpr int effFlagsIsSynth = 0x100;

    constexpr int kPlugCategSynth = 2;
    constexpr int kPlugCategShell = 10;

    constexpr int kVstMidiType = 1;
    constexpr int kVstProcessLevelUser = 1;
    constexpr int kVstProcessLevelRealtime = 2;
    constexpr int kVstLangEnglish = 1;

    /** The flags word is declared pointer-wide in the headers but only 32 bits are the
        plug-in's; the rest is padding that may hold anything. */
    inline int flagsOf (const Effect& effect) noexcept
    {
        return (int) (std::uint32_t) ((std::uint64_t) effect.flags & 0xffffffffu);
    }

    static_assert (sizeof (VstMidiEvent) == 32, "a VstMidiEvent is 32 bytes");
}
