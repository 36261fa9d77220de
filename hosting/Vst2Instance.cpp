/*
 * Drives the plug-in through its dispatcher and its processing functions. The constructor opens it
 * and wires up the event records, prepareToPlay sizes the audio buffers and switches it on, and
 * processBlock then hands pieces of at most maxBlockSize samples to renderPiece. Blocks that
 * arrive while it is not prepared come out silent. Saved state is a tag followed by either the
 * plug-in's own chunk or its plain parameter values.
 */
#include "hosting/Vst2Instance.h"
#include "hosting/Vst2Editor.h"
#include "platform/ScopedPluginCall.h"

#include <cstring>

namespace
{
    // Saved states begin with one of these tags, and a state with an unknown tag is ignored, so
    // changing a number makes existing states unreadable.
    constexpr int chunkTag = 1;
    constexpr int parameterTag = 2;
    // 256 MiB still fits in an int, so the size written to the state survives its cast.
    constexpr vst2::IntPtr maxChunkBytes = (vst2::IntPtr) 256 * 1024 * 1024;
    constexpr size_t eventsHeaderBytes = 16; // 32-bit count, padding, pointer-sized reserved word

    int inputCountOf (const vst2::Effect* effect) { return juce::jmax (0, (int) effect->numInputs); }
    // A plug-in that reports no outputs is treated as having one, so the output bus and the
    // pointer array are never empty.
    int outputCountOf (const vst2::Effect* effect) { return juce::jmax (1, (int) effect->numOutputs); }
}

juce::AudioProcessor::BusesProperties Vst2Instance::busesFor (int inputs, int outputs)
{
    {
        BusesProperties buses;
        if (inputs > 0)
            buses = buses.withInput ("Input", juce::AudioChannelSet::canonicalChannelSet (inputs), true);
        return buses.withOutput ("Output", juce::AudioChannelSet::canonicalChannelSet (outputs), true);
    }
}

// The effect must not be null: its channel counts are read for the base class before the body
// runs.
Vst2Instance::Vst2Instance (const juce::PluginDescription& d, DynamicLibrary::Handle m, vst2::Effect* e)
    : juce::AudioPluginInstance (busesFor (inputCountOf (e), outputCountOf (e))),
      description (d), module (m), effect (e)
{
    // Set before effOpen, because a plug-in may already call the host while it opens.
    effect->user = this;
    {
        const ScopedPluginCall call;
        dispatch (vst2::effOpen, 0, 0, nullptr, 0.0f);
    }

    // Read again after effOpen: some plug-ins settle their channel counts there.
    numInputs = inputCountOf (effect);
    numOutputs = outputCountOf (effect);
    if (getTotalNumInputChannels() != numInputs || getTotalNumOutputChannels() != numOutputs)
        setPlayConfigDetails (numInputs, numOutputs, 44100.0, 512);
    else
        setRateAndBufferSizeDetails (44100.0, 512);

    vstEvents.calloc (eventsHeaderBytes + sizeof (void*) * (size_t) maxEventsPerBlock);
    midiEvents.resize ((size_t) maxEventsPerBlock);
    std::memset (midiEvents.data(), 0, sizeof (VstMidiEvent) * midiEvents.size());

    // The pointer table follows the header and is filled once, here. midiEvents must therefore
    // never be resized afterwards, or the plug-in would be handed dangling pointers.
    auto** pointers = reinterpret_cast<VstEvent**> (vstEvents.get() + eventsHeaderBytes);
    for (int i = 0; i < maxEventsPerBlock; ++i)
        pointers[i] = reinterpret_cast<VstEvent*> (&midiEvents[(size_t) i]);
}

Vst2Instance::~Vst2Instance()
{
    releaseResources();
    {
        const ScopedPluginCall call;
        dispatch (vst2::effClose, 0, 0, nullptr, 0.0f);
    }
    // From here dispatch returns 0 instead of calling the plug-in. The module is released last
    // because effClose runs code that lives in it.
    effect = nullptr;
    DynamicLibrary::release (module);
}

vst2::IntPtr Vst2Instance::dispatch (int opcode, int index, vst2::IntPtr value, void* ptr, float opt)
{
    return effect != nullptr ? effect->dispatcher (effect, opcode, index, value, ptr, opt) : 0;
}

//==============================================================================
void Vst2Instance::prepareToPlay (double sampleRate, int newBlockSize)
{
    // The plug-in is switched off before its rate and block size change; this does nothing on the
    // first call.
    releaseResources();

    // Written as a negated comparison so that NaN is caught along with zero and negative rates;
    // infinity needs the second test.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        sampleRate = 44100.0;
    setRateAndBufferSizeDetails (sampleRate, newBlockSize);
    // Stored before the plug-in is told, so a host callback made during the calls below already
    // sees the new values.
    callbackSampleRate.store (sampleRate);
    callbackBlockSize.store (newBlockSize);
    // The minimum of 16 also keeps the step of the loop in processBlock above zero.
    maxBlockSize = juce::jmax (16, newBlockSize);

    // At least one silent channel exists even for a plug-in without inputs, so the input array is
    // never empty.
    silentInputs.assign ((size_t) juce::jmax (1, numInputs), std::vector<float> ((size_t) maxBlockSize, 0.0f));
    inputPointers.clear();
    for (auto& channel : silentInputs)
        inputPointers.push_back (channel.data());
    outputPointers.assign ((size_t) numOutputs, nullptr);
    if (scratchBuffer.getNumChannels() != numOutputs || scratchBuffer.getNumSamples() != maxBlockSize)
        scratchBuffer.setSize (numOutputs, maxBlockSize);

    // Rate and block size are set while the plug-in is off; then it is switched on and processing
    // starts. releaseResources undoes the last two in reverse order.
    dispatch (vst2::effSetSampleRate, 0, 0, nullptr, (float) sampleRate);
    dispatch (vst2::effSetBlockSize, 0, maxBlockSize, nullptr, 0.0f);
    dispatch (vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
    dispatch (vst2::effStartProcess, 0, 0, nullptr, 0.0f);
    prepared = true;
}

void Vst2Instance::releaseResources()
{
    if (! prepared)
        return;
    dispatch (vst2::effStopProcess, 0, 0, nullptr, 0.0f);
    dispatch (vst2::effMainsChanged, 0, 0, nullptr, 0.0f);
    prepared = false;
}

void Vst2Instance::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (! prepared || n <= 0)
    {
        buffer.clear();
        return;
    }

    // A block longer than the plug-in was prepared for goes through in prepared-size pieces:
    // preparing again here would run the plug-in's setup on the audio thread.
    for (int start = 0; start < n; start += maxBlockSize)
    {
        // With maxBlockSize 512 and 1200 samples the pieces start at 0, 512 and 1024 and are 512,
        // 512 and 176 long.
        const int length = juce::jmin (maxBlockSize, n - start);
        renderPiece (buffer, midi, start, length, start + length >= n);
    }
}

void Vst2Instance::renderPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int length, bool lastPiece)
{
    int taken = 0;
    for (const auto metadata : midi)
    {
        const int position = metadata.samplePosition;
        // The first piece also takes events placed before the block and the last one those past
        // its end, so a stray position does not lose a note.
        const bool inPiece = (position >= start || start == 0) && (position < start + length || lastPiece);
        if (! inPiece)
            continue;
        // Long messages and system exclusive do not fit the short event record and are dropped, as
        // are events beyond 512 in one piece.
        if (taken >= maxEventsPerBlock || metadata.numBytes <= 0 || metadata.numBytes > 3 || metadata.data[0] == 0xf0)
            continue;

        auto& event = midiEvents[(size_t) taken++];
        std::memset (&event, 0, sizeof (event));
        event.type = (t_fstEventType) vst2::kVstMidiType;
        event.byteSize = (int) sizeof (VstMidiEvent);
        // Offsets count from the start of the piece: position 600 in the piece starting at 512
        // becomes 88.
        event.deltaFrames = juce::jlimit (0, length - 1, position - start);
        std::memcpy (event.midiData, metadata.data, (size_t) metadata.numBytes);
    }

    if (taken > 0)
    {
        auto* header = reinterpret_cast<VstEvents*> (vstEvents.get());
        header->numEvents = taken;
        header->_pad = 0;
        dispatch (vst2::effProcessEvents, 0, 0, header, 0.0f);
    }

    // The plug-in writes to all its outputs, so a buffer with fewer channels cannot be passed
    // directly and the scratch buffer stands in.
    const bool direct = buffer.getNumChannels() >= numOutputs;
    for (int i = 0; i < numOutputs; ++i)
    {
        float* channel = direct ? buffer.getWritePointer (i, start) : scratchBuffer.getWritePointer (i);
        // Needed because process adds to what the outputs hold, and the host's buffer may arrive
        // with old content.
        juce::FloatVectorOperations::clear (channel, length);
        outputPointers[(size_t) i] = channel;
    }

    if (effect->processReplacing != nullptr && (vst2::flagsOf (*effect) & vst2::effFlagsCanReplacing) != 0)
        effect->processReplacing (effect, inputPointers.data(), outputPointers.data(), length);
    else if (effect->process != nullptr)
        effect->process (effect, inputPointers.data(), outputPointers.data(), length);
    else
        effect->processReplacing (effect, inputPointers.data(), outputPointers.data(), length);

    // An eight-output plug-in in a stereo buffer keeps its first two outputs and the rest are
    // dropped. In the opposite case the surplus channels are silenced.
    if (! direct)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom (c, start, scratchBuffer, c, 0, length);
    else
        for (int c = numOutputs; c < buffer.getNumChannels(); ++c)
            buffer.clear (c, start, length);
}

//==============================================================================
juce::AudioProcessorEditor* Vst2Instance::createEditor()
{
    return hasEditor() ? new Vst2Editor (*this) : nullptr;
}

bool Vst2Instance::hasEditor() const
{
    return (vst2::flagsOf (*effect) & vst2::effFlagsHasEditor) != 0;
}

int Vst2Instance::getNumPrograms()
{
    // Zero, one or a negative count is reported as one program, since the framework expects at
    // least one.
    return effect->numPrograms < 2 ? 1 : (int) effect->numPrograms;
}

int Vst2Instance::getCurrentProgram()
{
    return (int) dispatch (vst2::effGetProgram, 0, 0, nullptr, 0.0f);
}

void Vst2Instance::setCurrentProgram (int index)
{
    dispatch (vst2::effSetProgram, 0, index, nullptr, 0.0f);
}

const juce::String Vst2Instance::getProgramName (int index)
{
    // The opcode takes no index and names the current program; switching programs just to read
    // another name would change the sound.
    if (index != getCurrentProgram())
        return {};
    char name[256] {};
    dispatch (vst2::effGetProgramName, 0, 0, name, 0.0f);
    // Ends the text even if the plug-in filled the whole buffer.
    name[sizeof (name) - 1] = 0;
    return juce::String::fromUTF8 (name);
}

//==============================================================================
void Vst2Instance::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream out (destData, false);

    if ((vst2::flagsOf (*effect) & vst2::effFlagsProgramChunks) != 0)
    {
        void* chunk = nullptr;
        auto size = dispatch (vst2::effGetChunk, 0, 0, &chunk, 0.0f);
        // A negative or absurd size from the plug-in counts as no chunk.
        if (size < 0 || size > maxChunkBytes)
            size = 0;
        out.writeInt (chunkTag);
        // A missing chunk is stored as size 0, which setStateInformation takes as nothing to
        // restore.
        out.writeInt (chunk != nullptr ? (int) size : 0);
        if (chunk != nullptr && size > 0)
            out.write (chunk, (size_t) size);
        return;
    }

    out.writeInt (parameterTag);
    out.writeInt (effect->numParams);
    for (int i = 0; i < effect->numParams; ++i)
        out.writeFloat (effect->getParameter != nullptr ? effect->getParameter (effect, i) : 0.0f);
}

void Vst2Instance::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 4)
        return;

    juce::MemoryInputStream in (data, (size_t) sizeInBytes, false);
    const int tag = in.readInt();

    if (tag == chunkTag)
    {
        if (in.getNumBytesRemaining() < 4)
            return;
        const int declared = in.readInt();
        if (declared <= 0)
            return;
        // A truncated state is cut to what is there: 1000 bytes declared with 600 left passes on
        // 600, in a block of 601.
        const auto available = (int) juce::jmin ((juce::int64) declared, in.getNumBytesRemaining());
        if (available <= 0)
            return;
        // The plug-in gets a copy that lives until the next one (some keep the pointer), with
        // a zero byte after it: some read their chunk as text up to a terminator.
        restoredChunk.setSize ((size_t) available + 1, true);
        in.read (restoredChunk.getData(), available);
        static_cast<char*> (restoredChunk.getData())[available] = 0;
        dispatch (vst2::effSetChunk, 0, available, restoredChunk.getData(), 0.0f);
    }
    else if (tag == parameterTag)
    {
        const int count = in.getNumBytesRemaining() >= 4 ? in.readInt() : 0;
        // A state with 10 values applied to 8 parameters sets 8; one with 5 sets the first 5 and
        // leaves the others alone. A negative count sets none.
        const int applied = juce::jmin (count, (int) effect->numParams);
        for (int i = 0; i < applied; ++i)
        {
            // Values missing from a truncated state are applied as 0.
            float value = in.getNumBytesRemaining() >= 4 ? in.readFloat() : 0.0f;
            // Tested before the clamp, because NaN would pass through jlimit unchanged.
            if (! std::isfinite (value))
                value = 0.0f;
            if (effect->setParameter != nullptr)
                effect->setParameter (effect, i, juce::jlimit (0.0f, 1.0f, value));
        }
    }
}
