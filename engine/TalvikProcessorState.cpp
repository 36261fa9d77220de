// The host state: what getStateInformation saves and how setStateInformation restores it
// (the instrument and the MIDI port follow on the message thread).

#include "engine/TalvikProcessorInternal.h"

namespace
{
    const juce::StringArray defaultSlotNames { "BOUM", "KA", "TS", "TSSS", "CLAP", "PSHH" };

    /** Whether the caller is a host's own thread, with the message thread running elsewhere. */
    bool offTheMessageThread()
    {
        return juce::MessageManager::getInstanceWithoutCreating() != nullptr
               && ! juce::MessageManager::existsAndIsCurrentThread();
    }
}

void TalvikProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    HostState state;
    state.parameters = parameters.copyState().createXml();
    if (state.parameters == nullptr)
        return;

    // A restored instrument still waiting for the message thread is the project's: a host
    // that saves at once after opening a project must not lose it. So is one that could not
    // be opened, while no other has taken its place (taken together, so that a swap between
    // the two reads below cannot lose both).
    bool pending = false;
    std::optional<HostState::Instrument> unopened;
    {
        const juce::ScopedLock lock (pendingLock);
        if (auto* waiting = pendingHostedState != nullptr ? pendingHostedState.get() : restoringInstrument.get())
        {
            pending = true;
            state.instrument = waiting->instrument;
        }
        unopened = unopenedInstrument;
    }

    // Only the copy happens under the owner lock, which the audio thread never takes: the
    // instrument keeps playing through a save, and the formatting happens after it.
    if (! pending)
    {
        withHostedInstrumentHeld ([this, &state, &unopened]
        {
            if (hostedInstrument == nullptr)
            {
                state.instrument = std::move (unopened);
                return;
            }
            HostState::Instrument instrument;
            hostedInstrument->fillInPluginDescription (instrument.description);
            hostedInstrument->getStateInformation (instrument.state);
            instrument.hasState = true;
            instrument.active = (int) rawValue (raw.source) == 1;
            state.instrument = std::move (instrument);
        });
    }

    state.midiOutputSpec = currentMidiOutputChoice();
    if (offTheMessageThread())
    {
        // The message thread may be editing the take: a restore it has not applied yet is the
        // project, else the copy it published after its last change.
        const juce::ScopedLock lock (projectLock);
        if (auto* restored = pendingProject != nullptr ? pendingProject.get() : applyingProject.get())
        {
            state.beatbox = HostState::Beatbox { restored->beatbox.examples, restored->beatbox.names.value_or (defaultSlotNames), {} };
            for (size_t slot = 0; slot < 6; ++slot)
            {
                const auto path = slot < restored->beatbox.samplePaths.size() ? restored->beatbox.samplePaths[slot] : juce::String();
                state.beatbox->samplePaths.push_back (juce::File::isAbsolutePath (path) ? juce::File (path).getFullPathName() : juce::String());
            }
            if (restored->take && ! restored->take->events.empty())
                state.take = restored->take;
        }
        else
        {
            state.beatbox = HostState::Beatbox { hitExamples.toString(), publishedProject.names, {} };
            for (const auto& path : publishedProject.samplePaths)
                state.beatbox->samplePaths.push_back (path);
            state.take = publishedProject.take;
            TakeFileClaims::claim (this, state.take ? juce::File (state.take->midiFilePath) : juce::File());
        }
    }
    else
    {
        state.beatbox = HostState::Beatbox { hitExamples.toString(), slotNames, {} };
        for (const auto& path : slotSamplePaths)
            state.beatbox->samplePaths.push_back (path);
        if (! takeEvents.empty())
            state.take = HostState::TakePart { takeEvents, takeBpm, takeLength, barOffset, takeMidiFile.getFullPathName() };
        TakeFileClaims::claim (this, takeMidiFile);
    }

    HostStateFormat::write (state, destData);
}

void TalvikProcessor::publishProjectCopy()
{
    ProjectPart copy;
    if (! takeEvents.empty())
        copy.take = HostState::TakePart { takeEvents, takeBpm, takeLength, barOffset, takeMidiFile.getFullPathName() };
    copy.names = slotNames;
    copy.samplePaths = slotSamplePaths;

    const juce::ScopedLock lock (projectLock);
    std::swap (publishedProject, copy); // the old copy is freed outside the lock
}

void TalvikProcessor::applyPendingProject()
{
    // Only this thread changes applyingProject; saves elsewhere read it under the lock.
    {
        const juce::ScopedLock lock (projectLock);
        applyingProject = std::move (pendingProject);
    }
    if (applyingProject == nullptr)
        return;

    restoreBeatbox (applyingProject->beatbox, applyingProject->setsSlotSounds);
    restoreTake (applyingProject->take);
    publishProjectCopy();
    std::unique_ptr<PendingProject> applied;
    const juce::ScopedLock lock (projectLock);
    std::swap (applyingProject, applied);
}

void TalvikProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto restored = HostStateFormat::read (data, sizeInBytes);
    if (! restored)
        return;

    // Everything the project holds replaces what this instance had: what the state leaves
    // out goes back to its default, nothing of the previous project stays. The take and the
    // slots are the message thread's: a host's own thread leaves them to the asynchronous
    // update (triggered below), where the parameters restored here already hold the slots'
    // saved sounds.
    if (offTheMessageThread())
    {
        auto pending = std::make_unique<PendingProject> (PendingProject { restored->beatbox.value_or (HostState::Beatbox()),
                                                                          restored->take, restored->parameters == nullptr });
        const juce::ScopedLock lock (projectLock);
        std::swap (pendingProject, pending); // one not applied yet is freed outside the lock
    }
    else
    {
        std::unique_ptr<PendingProject> older; // from another thread: it never comes after this one
        {
            const juce::ScopedLock lock (projectLock);
            std::swap (pendingProject, older);
        }
        restoreBeatbox (restored->beatbox.value_or (HostState::Beatbox()));
        restoreTake (restored->take);
        publishProjectCopy();
    }
    if (restored->parameters != nullptr)
    {
        // A preset copy under way ends first, and none runs until the restore is done: run in
        // the middle, it would put a preset's values over parameters already restored. The
        // lock is not held while the parameters change: a preset change holds that
        // parameter's listener lock when it comes to take presetCopyLock.
        {
            const juce::ScopedLock lock (presetCopyLock);
            ++restoresUnderWay;
        }
        restoreParameters (*restored->parameters);
        const juce::ScopedLock lock (presetCopyLock);
        --restoresUnderWay;
        presetChanged.exchange (false);
    }

    {
        const juce::ScopedLock lock (pendingLock);
        pendingHostedState = std::make_unique<PendingInstrument> (PendingInstrument { std::move (restored->instrument) });
        pendingMidiOutputSpec = restored->midiOutputSpec;
        unopenedMidiOutputChoice = restored->midiOutputSpec;
    }
    presetChanged.exchange (false);
    triggerAsyncUpdate();
}

void TalvikProcessor::restoreParameters (const juce::XmlElement& saved)
{
    // Every parameter of the layout, with its saved value when the state has a readable one
    // and its default otherwise, in the order the framework keeps them (so a second save is
    // the same bytes); ids the layout does not know are dropped.
    juce::ValueTree tree (parameters.state.getType());
    for (int i = 0; i < saved.getNumAttributes(); ++i)
        tree.setProperty (saved.getAttributeName (i), saved.getAttributeValue (i), nullptr);

    juce::StringArray ids;
    for (const auto& child : parameters.state)
        if (child.hasProperty ("id"))
            ids.addIfNotAlreadyThere (child.getProperty ("id").toString());
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ids.addIfNotAlreadyThere (ranged->paramID);

    for (const auto& id : ids)
    {
        auto* ranged = parameters.getParameter (id);
        if (ranged == nullptr)
            continue;
        float value = ranged->convertFrom0to1 (ranged->getDefaultValue());
        for (auto* child : saved.getChildWithTagNameIterator ("PARAM"))
            if (child->getStringAttribute ("id") == id)
                value = ranged->convertFrom0to1 (ranged->convertTo0to1 ((float) child->getDoubleAttribute ("value")));
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);
        child.setProperty ("value", value, nullptr);
        tree.appendChild (child, nullptr);
        if (id == "preset")
            presetInPlace.store ((int) value);
    }
    parameters.replaceState (tree);
}

void TalvikProcessor::restoreBeatbox (const HostState::Beatbox& beatbox, bool setsSlotSounds)
{
    hitExamples.fromString (beatbox.examples);
    slotNames = beatbox.names.value_or (defaultSlotNames);

    // Only a regular file is taken: a folder or a FIFO named as a sample must not be read.
    for (int slot = 0; slot < 6; ++slot)
    {
        const auto path = slot < (int) beatbox.samplePaths.size() ? beatbox.samplePaths[(size_t) slot] : juce::String();
        const juce::File file (juce::File::isAbsolutePath (path) ? path : juce::String());
        juce::String error;
        if (file != juce::File() && FileKinds::isRegularFile (file) && placeSlotSample (slot, file, error, setsSlotSounds))
            continue;

        // A file that is not there (a drive not mounted yet) stays the project's sample: the
        // slot plays its built-in sound meanwhile and the next save keeps the path. One that is
        // there but unreadable is dropped.
        if (file != juce::File() && ! file.exists())
        {
            drumMachine.setMissingSample (slot, defaultSlotSound (slot));
            slotSamplePaths.set (slot, file.getFullPathName());
            continue;
        }
        drumMachine.setSlotSample (slot, nullptr, 0.0);
        slotSamplePaths.set (slot, juce::String());
    }
}

void TalvikProcessor::restoreTake (const std::optional<HostState::TakePart>& take)
{
    takes.clear();
    undoStack.clear();
    redoStack.clear();
    takeEvents.clear();
    takeBpm = 120.0;
    takeLength = 0.0;
    barOffset = 0.0;
    takeMidiFile = juce::File();
    currentTakeIndex = -1;

    if (take)
    {
        takeEvents = take->events;
        takeBpm = take->bpm;
        takeLength = take->lengthSec;
        barOffset = take->barOffset;

        // The state names the file the next edit rewrites: only a .mid of the export folder,
        // not a link, and not one another instance writes; otherwise the take gets a new file.
        const juce::File named (juce::File::isAbsolutePath (take->midiFilePath) ? take->midiFilePath : juce::String());
        const auto exports = getDocumentsFolder();
        if (named != juce::File() && exports != juce::File() && named.getParentDirectory() == exports
            && named.getFileExtension() == ".mid" && ! named.isDirectory() && ! FileKinds::isSymbolicLink (named)
            && TakeFileClaims::claim (this, named))
            takeMidiFile = named;

        takes.push_back (Take { takeEvents, takeBpm, takeLength, barOffset, takeMidiFile, take->isBeatbox() });
        currentTakeIndex = 0;
    }
    if (takeMidiFile == juce::File())
        TakeFileClaims::claim (this, {});

    takeRestored.store (true);
    sendChangeMessage();
}

juce::String TalvikProcessor::currentMidiOutputChoice()
{
    if (midiPort.hasMidiOutput())
        return midiPort.getMidiOutputSpec();
    const juce::ScopedLock lock (pendingLock);
    return unopenedMidiOutputChoice;
}
