// The hosted instrument: loading, swapping and unloading it, the restore of a project's
// instrument, and the scan for instruments.

#include "engine/TalvikProcessorInternal.h"

void TalvikProcessor::restorePendingInstrument (const PendingInstrument& pending)
{
    instrumentRestoreError.clear();
    {
        // The new project's instrument replaces whatever the last one kept or had to say.
        const juce::ScopedLock lock (pendingLock);
        unopenedInstrument.reset();
        instrumentNotice.clear();
    }
    if (! pending.instrument)
    {
        if (hostedInstrument != nullptr)
            unloadInstrument();
        return;
    }

    // The description comes from a file anyone may have written: only a plug-in file that a
    // scan would accept is opened; anything else leaves the built-in sound, saying why.
    const auto& saved = *pending.instrument;
    juce::String error;
    if (! InstrumentLoader::isAcceptableSavedInstrument (formatManager, saved.description))
        error = "Aucun plugin lisible dans " + juce::File::createFileWithoutCheckingPath (saved.description.fileOrIdentifier).getFileName();
    else if (loadInstrumentWithState (saved.description, saved.hasState ? &saved.state : nullptr, error))
        setParameterValue ("source", saved.active ? 1.0f : 0.0f);

    if (error.isNotEmpty())
    {
        instrumentRestoreError = error;

        // Its folder or drive may only be missing for now: the project keeps the instrument,
        // state included, until the user chooses another one or removes it.
        auto name = saved.description.name.isNotEmpty()
                        ? saved.description.name
                        : juce::File::createFileWithoutCheckingPath (saved.description.fileOrIdentifier).getFileName();
        {
            const juce::ScopedLock lock (pendingLock);
            if (saved.description.fileOrIdentifier.isNotEmpty())
                unopenedInstrument = saved;
            instrumentNotice = "L'instrument " + (name.isNotEmpty() ? name + " " : juce::String()) + "du projet n'a pas pu etre ouvert (" + error
                               + "). Le son integre joue a sa place ; le projet garde cet instrument"
                                 " tant que tu n'en choisis pas un autre ou ne le retires pas.";
        }
        releaseHostedInstrument(); // the previous project's, if any: the kept one stays
    }
}

juce::String TalvikProcessor::takeInstrumentNotice()
{
    const juce::ScopedLock lock (pendingLock);
    return std::exchange (instrumentNotice, juce::String());
}

void TalvikProcessor::swapHostedInstrument (std::unique_ptr<juce::AudioPluginInstance> newInstrument)
{
    auto prepared = preparedSettings();
    auto prepare = [&newInstrument] (PreparedSettings settings)
    {
        newInstrument->setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
        newInstrument->prepareToPlay (settings.sampleRate, settings.blockSize);
    };
    if (newInstrument != nullptr)
        prepare (prepared);

    const bool takesSysEx = newInstrument == nullptr || newInstrument->getPluginDescription().pluginFormatName != "VST3";

    const juce::ScopedLock owner (instrumentOwnerLock);
    // A host that prepared again meanwhile, on its own thread, prepared only the old instance:
    // this one follows before it plays. The host cannot prepare again while the lock is held.
    if (newInstrument != nullptr && (prepared.sampleRate != preparedSampleRate || prepared.blockSize != preparedBlockSize))
        prepare ({ preparedSampleRate, preparedBlockSize });
    {
        const juce::ScopedLock lock (instrumentLock);
        if (newInstrument != nullptr)
        {
            const int channels = juce::jmax (2, newInstrument->getTotalNumInputChannels(),
                                             newInstrument->getTotalNumOutputChannels());
            if (instrumentBuffer.getNumChannels() < channels || instrumentBuffer.getNumSamples() < 2 * preparedBlockSize)
                instrumentBuffer.setSize (channels, 2 * preparedBlockSize);
        }
        std::swap (hostedInstrument, newInstrument);
        hostedInstrumentTakesSysEx = takesSysEx;
        hostedInstrumentLoaded.store (hostedInstrument != nullptr);
        hostedInstrumentWaitsForMessageThread.store (hostedInstrument != nullptr
                                                     && dynamic_cast<Vst2Instance*> (hostedInstrument.get()) == nullptr);
        hostedInstrumentChanged.store (true);
    }
    {
        // From here a save holds the instance, not the restored instrument it replaces, nor
        // one a project kept without being able to open it.
        const juce::ScopedLock lock (pendingLock);
        restoringInstrument.reset();
        if (hostedInstrument != nullptr)
            unopenedInstrument.reset();
    }

    if (newInstrument != nullptr)
        newInstrument->releaseResources();
    newInstrument.reset();
}

bool TalvikProcessor::loadInstrument (const juce::PluginDescription& description, juce::String& errorMessage)
{
    return loadInstrumentWithState (description, nullptr, errorMessage);
}

namespace
{
    InstrumentLoadMarks loadMarks()
    {
        const auto folder = getSettingsFolder();
        return InstrumentLoadMarks (folder == juce::File() ? juce::File() : folder.getChildFile ("instrument_loads.xml"));
    }
    juce::File pluginFileOf (const juce::PluginDescription& description)
    {
        return juce::File (juce::File::isAbsolutePath (description.fileOrIdentifier) ? description.fileOrIdentifier : juce::String());
    }
}
bool TalvikProcessor::loadInstrumentWithState (const juce::PluginDescription& description, const juce::MemoryBlock* state,
                                               juce::String& errorMessage)
{
    // A plug-in that took the process down while it was being opened is not opened again.
    auto marks = loadMarks();
    const auto opening = marks.open (pluginFileOf (description), errorMessage);
    return opening && openInstrument (description, state, errorMessage);
}

bool TalvikProcessor::openInstrument (const juce::PluginDescription& description, const juce::MemoryBlock* state,
                                      juce::String& errorMessage)
{
    const auto prepared = preparedSettings();
    auto instrument = InstrumentLoader::createInstrument (formatManager, description, prepared.sampleRate,
                                                          prepared.blockSize, errorMessage);
    if (instrument == nullptr)
        return false;

    // A restored instrument gets its state before anyone can hear it.
    if (state != nullptr && state->getSize() > 0 && state->getSize() < (size_t) std::numeric_limits<int>::max())
        instrument->setStateInformation (state->getData(), (int) state->getSize());

    // The editor closes the old instrument's window now, before the old instance goes.
    instrumentSwapPending.exchange (true);
    sendSynchronousChangeMessage();
    instrumentSwapPending.exchange (false);

    swapHostedInstrument (std::move (instrument));
    setParameterValue ("source", 1.0f);
    sendChangeMessage();
    return true;
}

bool TalvikProcessor::loadInstrumentFile (const juce::File& file, juce::String& errorMessage)
{
    // Reading what the file holds runs its code already.
    auto marks = loadMarks();
    const auto opening = marks.open (file, errorMessage);
    if (! opening)
        return false;

    juce::PluginDescription instrument;
    if (! InstrumentLoader::findInstrumentInFile (formatManager, file, instrument, errorMessage))
        return false;
    if (pluginFileOf (instrument) == file)
        return openInstrument (instrument, nullptr, errorMessage);
    return loadInstrument (instrument, errorMessage);
}

void TalvikProcessor::unloadInstrument()
{
    {
        // Removing the instrument removes it from the project too, even one not opened.
        const juce::ScopedLock lock (pendingLock);
        unopenedInstrument.reset();
    }
    releaseHostedInstrument();
}

void TalvikProcessor::releaseHostedInstrument()
{
    instrumentSwapPending.exchange (true);
    sendSynchronousChangeMessage();
    instrumentSwapPending.exchange (false);

    swapHostedInstrument (nullptr);
    setParameterValue ("source", 0.0f);
    sendChangeMessage();
}

juce::Array<juce::PluginDescription> TalvikProcessor::scanInstruments()
{
    const auto folder = getSettingsFolder();
    InstrumentScanner scanner (formatManager, folder == juce::File() ? juce::File() : folder.getChildFile ("plugin_cache.xml"));
    return scanner.scan();
}
