/*
 * Takes a VST2 binary from its exported entry point to a checked effect record, which then follows
 * one of two routes. The probe opens the plug-in, copies its figures and closes it, while the
 * caller keeps charge of the library. Loading passes both the library and the effect on to a
 * Vst2Instance. On either route the plug-in may call vst2HostCallback at any moment, even from
 * inside its entry point, so the callback has to give an answer when no instance is attached yet.
 */
#include "hosting/Vst2Plugin.h"
#include "hosting/Vst2Editor.h"
#include "hosting/Vst2Instance.h"
#include "platform/ScopedPluginCall.h"

#include <cstring>

namespace
{
    // Both limits are inclusive: 128 channels pass and 129 are refused.
    constexpr int maxChannels = 128;
    constexpr int maxParameters = 100000;

    Vst2Instance* instanceOf (vst2::Effect* effect)
    {
        // The cast is unchecked, so the user field may hold nothing but a Vst2Instance pointer or
        // null.
        return effect != nullptr ? static_cast<Vst2Instance*> (effect->user) : nullptr;
    }

    bool isOneOfHostCanDos (const char* text)
    {
        if (text == nullptr)
            return false;
        // The comparison is exact and case-sensitive; any other text is answered with "no".
        for (const char* known : { "sendVstEvents", "sendVstMidiEvent", "sizeWindow", "startStopProcess" })
            if (std::strcmp (text, known) == 0)
                return true;
        return false;
    }

    void copyProductName (void* destination)
    {
        static const char productName[] = "Lumvo Studio"; // 13 bytes with the terminating zero
        if (destination != nullptr)
            std::memcpy (destination, productName, sizeof (productName));
    }

    /** Calls the entry point; null when the plug-in gives nothing usable. */
    vst2::Effect* openEffect (vst2::EntryPoint entryPoint)
    {
        if (entryPoint == nullptr)
            return nullptr;
        // Has to be in place before the entry point runs, since a toolkit may start up inside it.
        const ScopedPluginCall call;
        auto* effect = entryPoint (vst2HostCallback);
        return isUsableVst2Effect (effect) ? effect : nullptr;
    }
}

bool isUsableVst2Effect (const vst2::Effect* effect)
{
    // The null test must stay first, as the later ones read the record. One of the two processing
    // functions is enough, and a parameter count of -1 is refused like one of 100001.
    return effect != nullptr
        && effect->magic == vst2::effectMagic
        && effect->dispatcher != nullptr
        && effect->numInputs <= maxChannels && effect->numOutputs <= maxChannels
        && effect->numParams >= 0 && effect->numParams <= maxParameters
        && (effect->processReplacing != nullptr || effect->process != nullptr);
}

vst2::EntryPoint getVst2EntryPoint (DynamicLibrary::Handle module)
{
    if (auto* symbol = DynamicLibrary::findSymbol (module, "VSTPluginMain"))
        return reinterpret_cast<vst2::EntryPoint> (symbol);
    // Older plug-ins export "main" instead. When that is missing too, the null result makes
    // openEffect give up.
    return reinterpret_cast<vst2::EntryPoint> (DynamicLibrary::findSymbol (module, "main"));
}

bool probeVst2Plugin (vst2::EntryPoint entryPoint, Vst2ProbeInfo& info)
{
    // On failure info is left as the caller passed it.
    auto* effect = openEffect (entryPoint);
    if (effect == nullptr)
        return false;

    // The user field stays unset: the callback answers a probed plug-in with its defaults.
    const ScopedPluginCall call;
    // The plug-in must be opened before it is asked for its category and names.
    effect->dispatcher (effect, vst2::effOpen, 0, 0, nullptr, 0.0f);

    info.flags = vst2::flagsOf (*effect);
    info.uniqueId = effect->uniqueID;
    info.version = effect->version;
    info.numInputs = effect->numInputs;
    info.numOutputs = effect->numOutputs;
    info.category = (int) effect->dispatcher (effect, vst2::effGetPlugCategory, 0, 0, nullptr, 0.0f);

    // Plug-ins may write past the 64 bytes the interface promises; the fields are 256.
    effect->dispatcher (effect, vst2::effGetEffectName, 0, 0, info.name, 0.0f);
    // Ends the text even if the plug-in filled the whole array, because the caller reads it up to
    // the first zero.
    info.name[sizeof (info.name) - 1] = 0;
    // The product string is the second choice for a name; if it is empty too, findAllTypesForFile
    // uses the file name.
    if (info.name[0] == 0)
    {
        effect->dispatcher (effect, vst2::effGetProductString, 0, 0, info.name, 0.0f);
        info.name[sizeof (info.name) - 1] = 0;
    }
    effect->dispatcher (effect, vst2::effGetVendorString, 0, 0, info.vendor, 0.0f);
    info.vendor[sizeof (info.vendor) - 1] = 0;

    // Must be the last call: the plug-in frees its effect on closing, so the record can't be read
    // afterwards.
    effect->dispatcher (effect, vst2::effClose, 0, 0, nullptr, 0.0f);
    return true;
}

vst2::IntPtr vst2HostCallback (vst2::Effect* effect, int opcode, int index, vst2::IntPtr value, void* ptr, float)
{
    // Null while probing and until the user field is set; the cases below then use fixed defaults.
    auto* instance = instanceOf (effect);

    switch (opcode)
    {
        case vst2::audioMasterVersion:
            // Stands for VST 2.4.
            return 2400;

        case vst2::audioMasterSizeWindow:
            if (instance != nullptr)
            {
                // The resize runs later on the message thread. The editor may be deleted in
                // between, in which case the safe pointer turns null and the request is dropped.
                // The plug-in gets its 1 before anything has changed size.
                juce::Component::SafePointer<Vst2Editor> editor (instance->activeEditor);
                const int width = index, height = (int) value;
                juce::MessageManager::callAsync ([editor, width, height]
                {
                    if (editor != nullptr)
                        editor->resizeEditor (width, height);
                });
            }
            return 1;

        case vst2::audioMasterGetSampleRate:
            // The cast drops any fraction: 44100.5 is reported as 44100.
            return instance != nullptr ? (vst2::IntPtr) instance->callbackSampleRate.load() : 44100;

        case vst2::audioMasterGetBlockSize:
            return instance != nullptr ? (vst2::IntPtr) instance->callbackBlockSize.load() : 512;

        case vst2::audioMasterGetCurrentProcessLevel:
            // Every thread other than the message thread counts as realtime, background threads
            // included.
            return juce::MessageManager::existsAndIsCurrentThread() ? vst2::kVstProcessLevelUser
                                                                    : vst2::kVstProcessLevelRealtime;

        case vst2::audioMasterGetVendorString:
        case vst2::audioMasterGetProductString:
            copyProductName (ptr);
            return 1;

        case vst2::audioMasterGetVendorVersion:
            return 1;

        case vst2::audioMasterCanDo:
            return isOneOfHostCanDos (static_cast<const char*> (ptr)) ? 1 : 0;

        case vst2::audioMasterGetLanguage:
            return vst2::kVstLangEnglish;

        default:
            // No time information, no automation feedback, no MIDI from the plug-in.
            return 0;
    }
}

std::unique_ptr<Vst2Instance> loadVst2Plugin (const juce::PluginDescription& description, double sampleRate,
                                              int blockSize, juce::String& errorMessage)
{
    const juce::File file (juce::File::isAbsolutePath (description.fileOrIdentifier) ? description.fileOrIdentifier
                                                                                     : juce::String());
    // An identifier that is no absolute path has no file name here, so the message shows it as it
    // stands.
    const auto fileName = file.getFileName().isNotEmpty() ? file.getFileName() : description.fileOrIdentifier;

    auto module = file.existsAsFile() ? DynamicLibrary::open (file) : nullptr;
    if (module == nullptr)
    {
        errorMessage = "Impossible d'ouvrir " + fileName;
        return {};
    }

    auto* effect = openEffect (getVst2EntryPoint (module));
    if (effect == nullptr)
    {
        // No instance has taken the library yet, so it must be released here.
        DynamicLibrary::release (module);
        errorMessage = fileName + " n'est pas un plugin VST2 lisible.";
        return {};
    }

    // From here on the library is no longer released in this function; it goes to the instance
    // together with the effect.
    auto instance = std::make_unique<Vst2Instance> (description, module, effect);
    // A zero or negative rate or block size becomes 44100 or 512, the same values the callback
    // gives without an instance.
    instance->setRateAndBufferSizeDetails (sampleRate > 0.0 ? sampleRate : 44100.0, blockSize > 0 ? blockSize : 512);
    // The callback reads these two copies, so they must follow the values set just above.
    instance->callbackSampleRate.store (instance->getSampleRate());
    instance->callbackBlockSize.store (instance->getBlockSize());
    return instance;
}
