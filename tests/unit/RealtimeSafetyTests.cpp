// The audio callback must never touch the heap: every allocation and release made on the
// test thread while a processBlock call runs is counted, over real sung melodies.

#include "tests/unit/FakeInstrument.h"
#include "tests/unit/ProcessorTestAccess.h"
#include "tests/unit/TestHelpers.h"
#include "tests/support/VoiceRendering.h"
#include "engine/synth/SynthPresets.h"
#include "engine/TalvikProcessor.h"
#include "ui/widgets/BeatSlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <execinfo.h>
#include <filesystem>
#include <limits>
#include <map>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Under AddressSanitizer or ThreadSanitizer the sanitizer owns the heap: nothing is replaced
// and the tests skip.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define LUMVO_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  // Compilers disagree on how they announce a sanitizer: some define the two macros above, Clang
  // answers through __has_feature. The query sits in a nested #if because a preprocessor without
  // __has_feature could not parse it inside the #elif condition itself.
  #define LUMVO_COUNT_ALLOCATIONS 0
 #endif
#endif
#ifndef LUMVO_COUNT_ALLOCATIONS
 // With 1 the malloc family and the operators below are replaced. With 0 nothing calls note(), the
 // counters stay at zero, and the tests use this value to skip instead of passing without having
 // measured anything.
 #define LUMVO_COUNT_ALLOCATIONS 1
#endif

//==============================================================================
namespace heapwatch
{
namespace
{
    // Set around each processBlock call; only the thread that set it is counted, so the
    // framework's timer thread and the like never disturb a measurement.
    std::atomic<bool> armed { false };
    // The per-thread half of the switch: `armed` is seen by the whole process, this flag is true
    // only in the thread that called arm(). A plain bool is enough, since no thread reads another
    // thread's copy.
    thread_local bool armingThread = false;
    // Guards against re-entry: backtrace() may allocate, which would come back through malloc into
    // note() and be charged to the code under test.
    thread_local bool insideHook = false;

    // Both counters keep their values after disarm() and are cleared by the next arm(), so a
    // caller reads them in between.
    std::atomic<int> allocations { 0 };
    std::atomic<int> releases { 0 };

    // Call stack of the first heap operation of the current armed span.
    constexpr int maxFrames = 48;
    // Plain storage without a lock: note() fills it only in the arming thread, and a test keeps
    // one armed span open at a time.
    void* firstStack[maxFrames];
    int firstStackDepth = 0;
    bool firstStackTaken = false;

    // Relaxed order suffices here. The arming thread always sees its own store to `armed`, and any
    // other thread is turned away by its own armingThread whatever value of `armed` it happens to
    // read.
    inline bool counting() noexcept
    {
        return armed.load (std::memory_order_relaxed) && armingThread && ! insideHook;
    }

    // Runs before the real heap call in each hook, so an attempt that then fails is counted as
    // well. Nothing in here may count itself or throw, because it is reached from inside malloc
    // and free.
    inline void note (std::atomic<int>& counter) noexcept
    {
        if (! counting())
            return;

        // Must be set before the stack is taken and cleared on the way out; left set, it would
        // silence all later counting on this thread.
        insideHook = true;
        counter.fetch_add (1, std::memory_order_relaxed);
        if (! firstStackTaken)
        {
            // Only the first operation of a span is recorded. Walking the stack is far slower than
            // counting, and one call path is enough to find the culprit.
            firstStackTaken = true;
            firstStackDepth = backtrace (firstStack, maxFrames);
        }
        insideHook = false;
    }

    // The old results are wiped first and `armed` is set last, so the span starts with clean
    // counters. Calling this again discards the previous span's numbers and stack, which therefore
    // have to be copied out beforehand.
    void arm() noexcept
    {
        allocations.store (0);
        releases.store (0);
        firstStackTaken = false;
        firstStackDepth = 0;
        armingThread = true;
        armed.store (true);
    }

    // Leaves counters and stack as they are for the caller to read. It has to run on the thread
    // that called arm(), because armingThread is cleared for the current thread only.
    void disarm() noexcept
    {
        armed.store (false);
        armingThread = false;
    }

    // The copy allocates, so call it after disarm(), or it is counted itself. When the span had no
    // heap operation the depth is 0 and the result is empty.
    std::vector<void*> takeFirstStack()
    {
        return std::vector<void*> (firstStack, firstStack + firstStackDepth);
    }

    // Function names of a recorded stack, through addr2line: slow, so only for a report.
    std::string describe (const std::vector<void*>& frames)
    {
        std::string text;
        // Frame 0 belongs to the counting hook and says nothing about the culprit. At most frames
        // 1 to 23 are resolved, as each one starts a process of its own.
        for (size_t i = 1; i < juce::jmin (frames.size(), (size_t) 24); ++i)
        {
            // Finds the executable or library that contains the address; frames that belong to no
            // known module are left out of the text.
            Dl_info info {};
            if (dladdr (frames[i], &info) == 0 || info.dli_fname == nullptr)
                continue;

            // addr2line wants an address relative to the module, hence the subtraction of its load
            // base. A recorded frame is a return address, one past the call, so 1 is taken off to
            // land inside the calling instruction: frame 0x7f0000001235 with base 0x7f0000000000
            // gives 0x1234. Without it the report could name the line after the call.
            const auto offset = (std::uintptr_t) frames[i] - (std::uintptr_t) info.dli_fbase - 1;
            juce::ChildProcess addr2line;
            juce::String where;
            // The flags ask for function names, demangled, with inlined callers too. That gives
            // several output lines per frame, which are joined with bars, and the markers for
            // unknown places are removed. If the tool cannot be started, `where` stays empty and
            // the frame shows as a blank line.
            if (addr2line.start ({ "addr2line", "-f", "-C", "-i", "-e", info.dli_fname, "0x" + juce::String::toHexString ((juce::int64) offset) }))
                where = addr2line.readAllProcessOutput().trim().replace ("\n", " | ").replace (" | ??:?", "").replace (" | :?", "");
            text += "    " + where.toStdString() + "\n";
        }
        return text;
    }

    // backtrace() loads the unwinder on first use, which allocates: do it before any count.
    [[maybe_unused]] const int unwinderLoaded = []
    {
        void* frames[2];
        return backtrace (frames, 2);
    }();
}
}

#if LUMVO_COUNT_ALLOCATIONS
// The C allocator is wrapped too: the framework's buffers come from malloc, not from new.
extern "C"
{
    // The C library's own entry points. The wrappers need them because calling malloc by its usual
    // name would lead straight back into the wrapper and recurse without end.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    // Has to stay free of anything that allocates outside note()'s guard, since whatever it called
    // would re-enter here.
    void* malloc (size_t size) noexcept
    {
        heapwatch::note (heapwatch::allocations);
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        heapwatch::note (heapwatch::allocations);
        return __libc_calloc (count, size);
    }

    // Counts as one allocation whatever happens to the block: growing in place, moving or being
    // freed by a size of 0 all look the same here, and no release is added for the old block.
    void* realloc (void* block, size_t size) noexcept
    {
        heapwatch::note (heapwatch::allocations);
        return __libc_realloc (block, size);
    }

    // free(nullptr) does nothing by definition, so it is not counted; clean-up code that frees
    // empty pointers would otherwise fail a block that never touched the heap.
    void free (void* block) noexcept
    {
        if (block != nullptr)
            heapwatch::note (heapwatch::releases);
        __libc_free (block);
    }
}

namespace
{
    // The common core of the replaced operators new. It calls the C library directly and not the
    // wrapped malloc, so one `new` adds exactly one to the counter.
    void* allocateOrNull (std::size_t size, std::size_t alignment) noexcept
    {
        heapwatch::note (heapwatch::allocations);
        // operator new must return a usable pointer even for 0 bytes, while malloc(0) is allowed
        // to return null, which allocateOrThrow would take for exhausted memory.
        if (size == 0)
            size = 1;
        // malloc already satisfies alignments up to that of max_align_t. A stricter request, such
        // as the 64 bytes used in the first test, needs memalign. Blocks from either source can go
        // back through __libc_free, so release() does not have to know which one was used.
        return alignment <= alignof (std::max_align_t) ? __libc_malloc (size)
                                                       : __libc_memalign (alignment, size);
    }

    // Follows the standard contract of operator new: on failure the installed handler is called
    // and the allocation tried again, until it succeeds, the handler leaves by other means, or no
    // handler is set and bad_alloc is thrown. Each try is counted.
    void* allocateOrThrow (std::size_t size, std::size_t alignment)
    {
        for (;;)
        {
            if (void* block = allocateOrNull (size, alignment))
                return block;
            if (auto handler = std::get_new_handler())
                handler();
            else
                throw std::bad_alloc();
        }
    }

    // The single way back for all forms of delete. It bypasses the wrapped free so that a delete
    // counts once, and it ignores null as delete must.
    void release (void* block) noexcept
    {
        if (block == nullptr)
            return;
        heapwatch::note (heapwatch::releases);
        __libc_free (block);
    }

    // The alignment passed for ordinary requests; it is exactly the limit in allocateOrNull, so
    // they take the malloc branch.
    constexpr std::size_t plain = alignof (std::max_align_t);
}

// The throwing forms loop through the new-handler. Array and single forms share one helper because
// the size already arrives as a byte count.
void* operator new (std::size_t size) { return allocateOrThrow (size, plain); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size, plain); }
// The nothrow forms report failure with a null pointer and do not enter the handler loop.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size, plain); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size, plain); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, (std::size_t) a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateOrNull (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateOrNull (size, (std::size_t) a); }

// Size and alignment arguments are dropped in all these overloads, since the C library finds the
// block's extent by itself. The sized and aligned forms still have to exist, because the compiler
// picks them by type and language mode, and a form left to the library could escape the count.
void operator delete (void* block) noexcept { release (block); }
void operator delete[] (void* block) noexcept { release (block); }
void operator delete (void* block, const std::nothrow_t&) noexcept { release (block); }
void operator delete[] (void* block, const std::nothrow_t&) noexcept { release (block); }
void operator delete (void* block, std::size_t) noexcept { release (block); }
void operator delete[] (void* block, std::size_t) noexcept { release (block); }
void operator delete (void* block, std::align_val_t) noexcept { release (block); }
void operator delete[] (void* block, std::align_val_t) noexcept { release (block); }
void operator delete (void* block, std::size_t, std::align_val_t) noexcept { release (block); }
void operator delete[] (void* block, std::size_t, std::align_val_t) noexcept { release (block); }
void operator delete (void* block, std::align_val_t, const std::nothrow_t&) noexcept { release (block); }
void operator delete[] (void* block, std::align_val_t, const std::nothrow_t&) noexcept { release (block); }
#endif

//==============================================================================
namespace
{
    // A MIDI port whose device logs into a fixed table, so that sending never allocates.
    struct FixedMidiLog
    {
        // 8192 messages of three bytes are set aside up front, about 24 kB. When they are used up,
        // further messages are only tallied in `dropped`, so a test can tell a quiet port from a
        // full log.
        static constexpr int capacity = 8192;
        std::array<std::array<juce::uint8, 3>, capacity> messages {};
        int count = 0;
        int dropped = 0;

        // The mask ignores the channel in the low four bits. A note-on with velocity 0 means
        // note-off in MIDI, so 0x93 60 100 is counted and 0x93 60 0 is not.
        int countNoteOns() const
        {
            int ons = 0;
            for (int i = 0; i < count; ++i)
                if ((messages[(size_t) i][0] & 0xf0) == 0x90 && messages[(size_t) i][2] > 0)
                    ++ons;
            return ons;
        }
    };

    // Holds only a reference, so the log must outlive the device and hence the processor that owns
    // it. Callers declare the log before the processor for this reason.
    class FixedLogDevice final : public MidiPortDevice
    {
    public:
        explicit FixedLogDevice (FixedMidiLog& logToFill) : log (logToFill) {}
        juce::String getName() const override { return "Journal fixe"; }

        void sendMessageNow (const juce::MidiMessage& message) override
        {
            // Checked before the index is used, which keeps `count` within 0 to capacity; growing
            // the table instead would allocate in the middle of a measurement.
            if (log.count >= FixedMidiLog::capacity)
            {
                ++log.dropped;
                return;
            }
            auto& slot = log.messages[(size_t) log.count++];
            // A shorter message is padded with zeros, so a two-byte program change has 0 in its
            // third slot, and a longer one such as SysEx keeps only its first three bytes. Padding
            // also overwrites whatever the slot held.
            const auto* bytes = message.getRawData();
            for (int i = 0; i < 3; ++i)
                slot[(size_t) i] = i < message.getRawDataSize() ? bytes[i] : 0;
        }

    private:
        FixedMidiLog& log;
    };

    // Offers no existing devices and opens none, so the log can be reached only by creating a new
    // port. The device is allocated while the port is being set up, before any span is armed.
    class FixedLogBackend final : public MidiPortBackend
    {
    public:
        explicit FixedLogBackend (FixedMidiLog& logToFill) : log (logToFill) {}
        std::unique_ptr<MidiPortDevice> openDevice (const juce::String&) override { return nullptr; }
        std::unique_ptr<MidiPortDevice> createNewDevice (const juce::String&) override { return std::make_unique<FixedLogDevice> (log); }
        juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override { return {}; }

    private:
        FixedMidiLog& log;
    };

    // A hosted instrument that breaks the rule: it allocates in every block.
    class AllocatingInstrument final : public TestInstrumentBase
    {
    public:
        // Stereo output and no other set-up: the scenario swaps it into the processor, and its
        // processBlock then runs within the armed span.
        AllocatingInstrument() : TestInstrumentBase ("Allocating", juce::AudioChannelSet::stereo()) {}

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            // The new array is made before the old one is released, so the first block shows one
            // allocation and no release, later ones show one of each. The extra element keeps
            // index 0 valid for a block without samples.
            scratch.reset (new float[(size_t) buffer.getNumSamples() + 1]);
            scratch[0] = 0.0f;
        }
        using juce::AudioPluginInstance::processBlock;

    private:
        std::unique_ptr<float[]> scratch;
    };

    // A host that plays at a steady tempo; the test moves it on between blocks.
    class SteadyPlayHead final : public juce::AudioPlayHead
    {
    public:
        // Called by the processor while a block runs, so it fills a value and touches no heap.
        // Bars are four quarter notes long: at ppq 9.5 the last bar began at floor(9.5 / 4) * 4 =
        // 8.
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (100.0);
            info.setIsPlaying (true);
            info.setPpqPosition (ppq);
            info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
            return info;
        }

        // In quarter notes. It is changed between blocks by the same thread that runs them, so it
        // needs no lock.
        double ppq = 0.0;
    };

    //==========================================================================
    // A sung melody rendered by fluidsynth with the "Voice Oohs" patch, once per rate, before
    // any counting starts.
    std::vector<SungNote> sungMelody()
    {
        // Notes begin every 0.625 s from 0.25 s on, so the tenth begins at 0.25 + 9 * 0.625 =
        // 5.875 s. The keys go up and down again without repeating one directly, so each note is a
        // change of pitch.
        std::vector<SungNote> notes;
        double start = 0.25;
        for (const int key : { 55, 57, 59, 60, 62, 64, 62, 60, 57, 55 })
        {
            notes.push_back ({ key, start, 0.5 });
            start += 0.625;
        }
        return notes;
    }

    // Must match the number of keys in sungMelody(). The tests ask for a fraction of it: half is 5
    // notes, and a quarter is 2 by integer division.
    constexpr int melodyNotes = 10;

    // Returns null and sets `error` when no usable voice was made; a failure is not stored, so the
    // next test tries again. The pointer stays valid for the whole run, because adding another
    // rate to a std::map does not move the entries already in it.
    const juce::AudioBuffer<float>* renderedMelody (double rate, std::string& error)
    {
        static std::map<int, juce::AudioBuffer<float>> renders;
        const int key = (int) rate;
        if (auto found = renders.find (key); found != renders.end())
            return &found->second;

        juce::String failure;
        auto voice = renderVoiceOohs (sungMelody(), rate, failure);
        // Fewer samples than the rate means less than a second of sound, which also covers the
        // empty buffer of a failed rendering. Stopping here keeps the tests from running over next
        // to nothing and passing.
        if (voice.getNumSamples() < (int) rate)
        {
            error = failure.isNotEmpty() ? failure.toStdString() : "the rendered melody is shorter than a second";
            return nullptr;
        }
        return &renders.emplace (key, std::move (voice)).first->second;
    }

    //==========================================================================
    struct Scenario
    {
        // Only the pointer is kept, so it has to be a literal or something else that outlives the
        // run.
        const char* name;
        double rate = 44100.0;
        // What prepareToPlay is told. The blocks really sent may be longer, and expectNoHeapUse
        // uses this value to decide which of them may grow buffers.
        int announcedBlock = 512;
        std::vector<int> blockSizes { 512 };   // repeated over the melody
        int randomMaxBlock = 0;                // above 0: random sizes 0 .. this instead
        bool beatbox = false;
        bool micOn = true;
        bool midiPort = false;                 // port open and a take being captured
        bool hostedInstrument = false;
        bool allocatingInstrument = false;     // the negative control
        bool switchEngines = false;            // melody and beatbox in turn
        bool previews = false;                 // a beatbox slot's TEST button now and then
        bool metronome = false;
        bool loop = false;                     // a take plays in a loop, rebuilt by edits now and then
        bool automatePreset = false;           // the host moves `preset` during blocks
        bool hostMidiFlood = false;            // now and then far more host MIDI than reserved
        bool bypassSpells = false;             // the host bypasses the plug-in now and then
        bool nonFiniteBursts = false;          // NaN and infinities in the input now and then
        bool hostSysEx = false;                // the host sends long SysEx messages now and then
        bool vst3TestSynth = false;            // the test VST3 instrument, hosted by the framework
        bool dryVoice = true;                  // the voice heard in the output too
    };

    // One entry for each processBlock call, copied out of the heap counters before the next arm()
    // clears them.
    struct BlockRecord
    {
        int size = 0;
        int allocations = 0;
        int releases = 0;
        std::vector<void*> stack;   // of the first heap operation, when there was one
    };

    // Filled partly by the audio thread and partly after it was joined. Fields that a scenario
    // does not exercise keep their defaults: -1 in lastPreset means that no preset was automated,
    // and the instrument counts stay 0 without a FakeInstrument.
    struct RunResult
    {
        std::vector<BlockRecord> blocks;
        int noteOnsToHost = 0;
        int portNoteOns = 0;
        int portDropped = 0;
        int instrumentVoiceNoteOns = 0;     // the tracker's notes, channel 1
        int instrumentPreviewNoteOns = 0;   // beatbox previews, channel 10
        int instrumentLoopNoteOns = 0;      // the looped take's note 96, which nobody sings
        float outputPeak = 0.0f;
        std::vector<std::string> instrumentStuckNotes;   // of the flood's notes
        int instrumentFloodNoteOffs = 0;
        int instrumentSysExReceived = 0;
        bool presetUpdateTriggeredByAudio = false;
        float attackAfterwards = 0.0f;      // once the message thread has caught up
        int lastPreset = -1;                // the last value the host automated
    };

    // A flood of host MIDI, more than any MIDI buffer of the processor holds (72 kB): 1000
    // distinct notes on channels 4 .. 11 struck in the block's first half and ended in its
    // second, among 6000 controller moves on channel 12. Dropping the wrong events leaves notes on.
    constexpr int floodFirstChannel = 4, floodLastChannel = 11;

    void fillWithFlood (juce::MidiBuffer& midi, int numSamples)
    {
        // 128 notes fit on a channel, so k / 128 runs from 0 to 7 and fills channels 4 to 11; note
        // 999 becomes channel 11, key 103. No pair of channel and key occurs twice, so each
        // note-on has one matching note-off. The 2000 note events and 6000 controller moves take
        // nine bytes each in a MidiBuffer, 72000 in all.
        constexpr int notes = 1000, controllerMoves = 6000;
        static std::map<int, juce::MidiBuffer> floods; // built once per block size: building is slow
        auto& flood = floods[numSamples];
        if (flood.isEmpty())
        {
            // At least 1, so that a one-sample block still works: its note-ons go to sample 0, and
            // the note-offs, computed as 1 or more, are pulled back to 0 by the jmin below.
            const int half = juce::jmax (1, numSamples / 2);
            for (int k = 0; k < controllerMoves; ++k)
                flood.addEvent (juce::MidiMessage::controllerEvent (12, 1, k % 128), (int) ((juce::int64) k * numSamples / controllerMoves));
            for (int k = 0; k < notes; ++k)
            {
                const int channel = floodFirstChannel + k / 128, note = k % 128;
                // With 512 samples `half` is 256, so note 999 starts at sample 255 and ends at
                // 511. When both fall on the same sample, the note-on still comes first, because
                // addEvent places an event after those already there at that time.
                flood.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 70), (int) ((juce::int64) k * half / notes));
                flood.addEvent (juce::MidiMessage::noteOff (channel, note), juce::jmin (numSamples - 1, half + (int) ((juce::int64) k * half / notes)));
            }
        }
        // Replaces whatever the host had put in the buffer for this block, and may allocate, so it
        // must be done before arm().
        midi = flood;
    }

    /** The test synth writes a text line of every message into a log until it is full, which
        allocates in its own code: filled first, it only plays, and what is counted is the host's side. */
    void fillTestSynthLog (juce::AudioPluginInstance& synth, int blockSize)
    {
        // At least two channels even if the synth reports fewer, and as many as it has otherwise,
        // since it writes its output straight into this buffer.
        juce::AudioBuffer<float> block (juce::jmax (2, synth.getTotalNumOutputChannels()), blockSize);
        juce::MidiBuffer midi;
        // 2000 pairs make 4000 messages in a single block. Each note is ended at the sample where
        // it starts, so none is left sounding for the measured run.
        for (int k = 0; k < 2000; ++k)
        {
            midi.addEvent (juce::MidiMessage::noteOn (16, k % 128, (juce::uint8) 1), 0);
            midi.addEvent (juce::MidiMessage::noteOff (16, k % 128), 0);
        }
        synth.processBlock (block, midi);
    }

    /** A synthesiser's patch dump as a host sends it: manufacturer, data bytes, end of SysEx. */
    juce::MidiMessage patchDump (int dataBytes)
    {
        // The result has five bytes more than dataBytes: 36 gives 41 and 400 gives 405. The
        // remainder by 128 keeps the data below 0x80, as a higher byte would be a status byte and
        // break off the SysEx.
        std::vector<juce::uint8> bytes { 0xf0, 0x43, 0x00, 0x09 };
        for (int i = 0; i < dataBytes; ++i)
            bytes.push_back ((juce::uint8) (i * 7 % 128));
        bytes.push_back (0xf7);
        return juce::MidiMessage (bytes.data(), (int) bytes.size());
    }

    // Sets up a fresh processor on the calling thread, plays the whole voice through it on a
    // second thread and evaluates what was recorded once that thread has ended. Whatever the
    // runner itself allocates has to stay outside the arm() and disarm() pair, or it is blamed on
    // the processor.
    RunResult runScenario (const Scenario& s, const juce::AudioBuffer<float>& voice)
    {
        RunResult result;
        // Declared before the processor so that it is destroyed after it; the port device inside
        // the processor writes here through a reference.
        FixedMidiLog portLog;
        TalvikProcessor processor (std::make_unique<FixedLogBackend> (portLog));
        SteadyPlayHead playHead;
        processor.setPlayHead (&playHead);

        processor.setParameterValue ("engine", s.beatbox ? 1.0f : 0.0f);
        processor.setParameterValue ("micOn", s.micOn ? 1.0f : 0.0f);
        processor.setParameterValue ("metro", s.metronome ? 1.0f : 0.0f);
        processor.setParameterValue ("bbMidiOut", 1.0f);
        processor.setParameterValue ("dryOn", s.dryVoice ? 1.0f : 0.0f);
        processor.setParameterValue ("dry", 0.3f);

        // Comes after the parameters, so the processor is prepared with the scenario's settings
        // already in place. The growth allowance in expectNoHeapUse starts from the block size
        // given here.
        processor.prepareToPlay (s.rate, s.announcedBlock);

        FakeInstrument* instrument = nullptr;
        if (s.hostedInstrument)
        {
            auto owned = std::make_unique<FakeInstrument>();
            // The instrument stores incoming events in this vector during the armed span. With
            // room for 131072 of them it does not grow there, which would be counted against the
            // processor.
            owned->received.reserve (1 << 17); // what a flood brings
            // Ownership goes to the processor on the next line; this pointer is kept to read the
            // recorded events at the end, while the processor still exists.
            instrument = owned.get();
            processor.swapHostedInstrument (std::move (owned));
            processor.setParameterValue ("source", 1.0f);
        }
        if (s.allocatingInstrument)
        {
            processor.swapHostedInstrument (std::make_unique<AllocatingInstrument>());
            processor.setParameterValue ("source", 1.0f);
        }

        if (s.vst3TestSynth)
        {
            juce::String error;
            const auto bundle = std::filesystem::path (LUMVO_TEST_SYNTH_BUNDLE).lexically_normal();
            // Reported without stopping, because a fatal gtest assertion can only be used in a
            // function that returns void. The run goes on and the scenario is marked as failed.
            if (! processor.loadInstrumentFile (juce::File (juce::String (bundle.string())), error))
                ADD_FAILURE() << "the test synth did not load: " << error;
            else
                fillTestSynthLog (*processor.hostedInstrument, s.announcedBlock);
        }

        if (s.midiPort)
        {
            juce::String error;
            processor.createVirtualMidiOutput ("Lumvo Studio", error);
            // Capture and the take-start flag are set before the audio thread starts, so recording
            // frames is part of the measured work from the first block on.
            processor.frameRecorder.startCapture();
            processor.stampTakeStart.store (true);
        }

        if (s.loop)
        {
            for (int i = 0; i < 8; ++i)
            {
                NoteEvent e;
                e.startSec = 0.25 * i;
                e.endSec = e.startSec + 0.2;
                // Events start every 0.25 s and alternate between 96 and the low notes 37, 39, 41
                // and 43. 96 lies far above the sung keys, which end at 64, so it can only come
                // from the loop.
                e.note = i % 2 == 0 ? 96 : 36 + i;
                e.slot = s.beatbox ? i % 3 : -1;
                processor.takeEvents.push_back (e);
            }
            // The region holds the events that start at 0 to 1.25 s; those at 1.5 and 1.75 s fall
            // outside. This leaves three notes 96 in each pass, at 0, 0.5 and 1.0 s.
            processor.setLoopRegion (0.0, 1.5);
        }

        // Every block is a window onto `work`, so it must be as long as the longest size the
        // scenario can ask for.
        const int largestBlock = juce::jmax (s.randomMaxBlock, *std::max_element (s.blockSizes.begin(), s.blockSizes.end()));
        juce::AudioBuffer<float> work (2, juce::jmax (1, largestBlock));
        juce::MidiBuffer hostMidi;
        // The processor puts its own notes into this buffer during the armed span, so room is made
        // for them now.
        hostMidi.ensureSize (8192);

        // Built once in advance. addEvent copies their bytes, so the same two messages serve the
        // whole run.
        const auto shortDump = patchDump (36), longDump = patchDump (400);

        // The fixed seed, used with plain remainders and not a library distribution, gives the
        // same sizes and event positions on each run, so a failing block number can be found
        // again.
        std::mt19937 rng (1234);
        // hostNote is -1 until the host has struck its first note, so no note-off is sent for a
        // note that never began.
        int position = 0, blockIndex = 0, hostNote = -1;
        const int total = voice.getNumSamples();
        auto* presetParameter = processor.parameters.getParameter ("preset");

        // The blocks run on a thread of their own, as a host's audio thread does.
        std::thread audioThread ([&]
        {
            // Empty blocks do not move `position`, so the listed sizes need at least one above 0
            // or the loop would never end.
            while (position < total)
            {
                // The random range includes both ends, 0 and randomMaxBlock. The listed sizes
                // repeat: with three entries block 4 uses the second one.
                const int n = s.randomMaxBlock > 0 ? (int) (rng() % (unsigned) (s.randomMaxBlock + 1))
                                                   : s.blockSizes[(size_t) blockIndex % s.blockSizes.size()];

                for (int c = 0; c < 2; ++c)
                {
                    // Clears the last block's output first, so that the final, partly filled block
                    // ends in silence: with 100 samples left of a 512 block, 412 stay zero. A mono
                    // voice is copied to both channels.
                    work.clear (c, 0, work.getNumSamples());
                    const int available = juce::jmin (n, total - position);
                    if (available > 0)
                        work.copyFrom (c, 0, voice, juce::jmin (c, voice.getNumChannels() - 1), position, available);
                    // Blocks 3, 10, 17 and so on are spoiled at every fifth sample: NaN at 0,
                    // minus infinity at 5, NaN at 10. The samples between stay good, so the input
                    // mixes usable and unusable values.
                    if (s.nonFiniteBursts && blockIndex % 7 == 3)
                        for (int i = 0; i < available; i += 5)
                            work.setSample (c, i, i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                             : -std::numeric_limits<float>::infinity());
                }

                // The host plays notes of its own now and then, one of them past the block's end,
                // also in blocks without samples (they are held for the next block).
                hostMidi.clear();
                if (blockIndex % 5 == 0)
                {
                    // The check for n avoids a remainder by zero in an empty block, where position
                    // 0 is the only one left.
                    const auto anywhere = [&] { return n > 0 ? (int) (rng() % (unsigned) n) : 0; };
                    if (hostNote >= 0)
                        hostMidi.addEvent (juce::MidiMessage::noteOff (2, hostNote), anywhere());
                    // Climbs one key at each turn and starts over after twelve: block 0 plays 48,
                    // block 5 plays 49, block 60 plays 48 again. The note-off above uses the old
                    // value, so it has to be added before this line.
                    hostNote = 48 + (blockIndex / 5) % 12;
                    hostMidi.addEvent (juce::MidiMessage::noteOn (2, hostNote, (juce::uint8) 90), anywhere());
                    if (blockIndex % 35 == 0)
                        hostMidi.addEvent (juce::MidiMessage::controllerEvent (2, 123, 0), juce::jmax (0, n - 1));
                    // Ten samples beyond the block. It is on channel 3 and never ended, which is
                    // why the later search for stuck notes looks at the flood's channels alone.
                    hostMidi.addEvent (juce::MidiMessage::noteOn (3, 70, (juce::uint8) 60), n + 10);
                }

                // The first 90 blocks use the scenario's own engine, the next 90 beatbox, then
                // melody again, so the change happens both ways while notes may be sounding.
                if (s.switchEngines && blockIndex > 0 && blockIndex % 90 == 0)
                    processor.setParameterValue ("engine", (blockIndex / 90) % 2 == 1 ? 1.0f : 0.0f);
                // Blocks 7, 47, 87 and so on ask for slots 0 to 5 in turn, through the atomic that
                // the processor reads in its next block.
                if (s.previews && blockIndex % 40 == 7)
                    processor.previewSlot.store ((blockIndex / 40) % 6);
                if (s.loop && blockIndex % 50 == 25)
                {
                    // Done between blocks and unarmed, since rebuilding the events is an edit and
                    // not part of the callback. What is measured is how the following blocks take
                    // over the new events.
                    processor.takeEvents[1].startSec += 0.01; // an edit: the loop's events are rebuilt
                    processor.rebuildLoopEvents();
                }

                if (s.hostSysEx && blockIndex % 3 == 1)
                {
                    // As above, an empty block leaves position 0 as the only choice.
                    const auto anywhere = [&] { return n > 0 ? (int) (rng() % (unsigned) n) : 0; };
                    hostMidi.addEvent (shortDump, anywhere());
                    if (blockIndex % 9 == 4)
                        hostMidi.addEvent (longDump, anywhere());
                }

                // The flood overwrites the host's other events, but blocks 3, 103, 203 and so on
                // leave 3 when divided by 5, so they never coincide with the blocks in which the
                // host ends or starts its own note.
                if (s.hostMidiFlood && n > 0 && blockIndex % 100 == 3)
                    fillWithFlood (hostMidi, n);

                // Refers to the samples in `work` and copies none, so the processor's output lands
                // there. Its length is exactly n, also when n is 0.
                juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), 2, n);

                // The measured span covers the preset change and the processing call, just what a
                // host does on its audio thread. Any test code that allocates belongs before this
                // line or after disarm().
                heapwatch::arm();
                if (s.automatePreset && blockIndex % 7 == 2)
                {
                    // Goes through 0 to 16: block 2 sets 0, block 9 sets 1. The last value is kept
                    // to be compared with the preset's attack after the run.
                    result.lastPreset = (blockIndex / 7) % 17;
                    presetParameter->setValueNotifyingHost (presetParameter->convertTo0to1 ((float) result.lastPreset));
                }
                // Blocks 60 to 119, 180 to 239 and so on take the bypass path, so entering and
                // leaving bypass are both covered by the count.
                if (s.bypassSpells && (blockIndex / 60) % 2 == 1)
                    processor.processBlockBypassed (block, hostMidi);
                else
                    processor.processBlock (block, hostMidi);
                heapwatch::disarm();
                result.outputPeak = juce::jmax (result.outputPeak, n > 0 ? block.getMagnitude (0, n) : 0.0f);

                // The counters are read here because the next arm() clears them. The stack is
                // copied only for blocks that touched the heap.
                BlockRecord record { n, heapwatch::allocations.load(), heapwatch::releases.load(), {} };
                if (record.allocations + record.releases > 0)
                    record.stack = heapwatch::takeFirstStack();
                result.blocks.push_back (std::move (record));

                // Read after the call, so it counts what the processor handed back and not what
                // was sent in: the scenario with the microphone off expects 0 here although the
                // host strikes notes of its own.
                for (const auto metadata : hostMidi)
                    if (metadata.getMessage().isNoteOn())
                        ++result.noteOnsToHost;

                // Uses the same 100 BPM as the play head reports: 512 samples at 44100 Hz are 11.6
                // ms, or about 0.0193 quarter notes. A different figure here would make the
                // position drift from the reported tempo.
                playHead.ppq += (double) n / s.rate * 100.0 / 60.0;
                position += n;
                ++blockIndex;
            }
        });
        // From here on the records and logs can be read without locks, because the thread that
        // wrote them has ended.
        audioThread.join();

        // Read before the message loop runs below, because running it could carry out a pending
        // update and hide that the audio thread had asked for one.
        result.presetUpdateTriggeredByAudio = TalvikProcessorTestAccess::isUpdatePending (processor);
        // The processor's timer picks up what the audio thread flagged.
        for (int waited = 0; s.automatePreset && processor.presetChanged.load() && waited < 2000; waited += 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        // The wait above gives up after about two seconds, so if the timer never acts, this holds
        // the old value and the comparison in the automation test fails rather than hanging.
        result.attackAfterwards = processor.parameters.getRawParameterValue ("attack")->load();

        result.portNoteOns = portLog.countNoteOns();
        result.portDropped = portLog.dropped;
        if (instrument != nullptr)
            for (const auto& event : instrument->received)
                if (event.message.isNoteOn())
                {
                    // Channel 10 can carry other notes too, so previews are told apart by their
                    // velocity of 100. The check for note 96 is separate from the channel checks:
                    // one event may add to two counts.
                    if (event.message.getChannel() == 1)
                        ++result.instrumentVoiceNoteOns;
                    else if (event.message.getChannel() == 10 && event.message.getVelocity() == 100)
                        ++result.instrumentPreviewNoteOns;
                    if (event.message.getNoteNumber() == 96)
                        ++result.instrumentLoopNoteOns;
                }
        if (instrument != nullptr)
        {
            result.instrumentSysExReceived = instrument->longMessagesReceived;
            // Restricted to the flood's channels, because the host's note on channel 3 is
            // deliberately never ended and would be reported as stuck.
            std::vector<TimedMidi> played;
            for (const auto& event : instrument->received)
                if (event.message.getChannel() >= floodFirstChannel && event.message.getChannel() <= floodLastChannel)
                    played.push_back ({ event.sample, event.message });
            result.instrumentStuckNotes = findStuckNotes (played, false);
            result.instrumentFloodNoteOffs = 0;
            for (const auto& event : played)
                result.instrumentFloodNoteOffs += event.message.isNoteOff() ? 1 : 0;
        }

        // The play head was declared after the processor and is destroyed before it, so the
        // pointer is withdrawn first.
        processor.setPlayHead (nullptr);
        return result;
    }

    /** A block may touch the heap only to grow its buffers: once, when it is longer than the
        announced size and than every block before it. Every other block must not touch it. */
    void expectNoHeapUse (const RunResult& result, int announcedBlock)
    {
        int longestSoFar = announcedBlock;
        int reported = 0;
        for (size_t i = 0; i < result.blocks.size(); ++i)
        {
            const auto& b = result.blocks[i];
            // Traced for an announced size of 256 and blocks of 64, 300, 700, 1000, 2000, 1000, 13
            // and 2000: allowed are 0, 1, 1, 1, 1, 0, 0, 0. When the list repeats nothing exceeds
            // 2000, so no further growth is accepted. The allowance is one allocation and one
            // release, for a buffer replaced by a larger one.
            const int allowed = b.size > longestSoFar ? 1 : 0;
            longestSoFar = juce::jmax (longestSoFar, b.size);

            // `reported` goes up for each offending block, but only the first three are described,
            // as resolving a stack is slow and a broken path usually fails in every block. The
            // final check shows the full number.
            if ((b.allocations > allowed || b.releases > allowed) && reported++ < 3)
                ADD_FAILURE() << "block " << i << " of " << b.size << " samples: " << b.allocations
                              << " allocations, " << b.releases << " releases (allowed " << allowed
                              << "); first one from:\n" << heapwatch::describe (b.stack);
        }
        EXPECT_EQ (reported, 0) << "blocks that touched the heap";
    }

    bool countingIsPossible()
    {
        return LUMVO_COUNT_ALLOCATIONS != 0;
    }
}

//==============================================================================
namespace
{
    // Keeps the optimiser from removing an allocation whose result is never read.
    void* volatile escape = nullptr;
}

// Checks the counter itself, on which all the other tests rest: it must see the three kinds of
// allocation and the framework's buffers, and nothing done by other threads.
TEST (RealtimeSafety, TheCounterSeesHeapUseOnTheArmingThreadOnly)
{
    if (! countingIsPossible())
        GTEST_SKIP() << "the sanitizer owns the heap in this build";

    {
        heapwatch::arm();
        auto* fromNew = new int[100];
        escape = fromNew;
        void* fromMalloc = std::malloc (64);
        escape = fromMalloc;
        auto* aligned = new (std::align_val_t (64)) float[16];
        escape = aligned;
        // The framework's block comes from malloc and not from new, so it shows that the C
        // wrappers are in effect. It lives until the closing brace, after disarm().
        juce::HeapBlock<float> fromFramework (256);
        escape = fromFramework.get();
        delete[] fromNew;
        std::free (fromMalloc);
        ::operator delete[] (aligned, std::align_val_t (64));
        heapwatch::disarm();
    }
    // Four allocations: new[], malloc, the aligned new and the HeapBlock. Three releases, as the
    // HeapBlock is freed only once counting has stopped.
    EXPECT_EQ (heapwatch::allocations.load(), 4);
    EXPECT_EQ (heapwatch::releases.load(), 3);

    // Another thread allocating while this one is armed is not counted.
    std::atomic<int> stage { 0 };
    // Started before arm(), because creating a thread allocates on the creating thread. It waits
    // for stage 1, so its vector is certain to be allocated while the span is open.
    std::thread other ([&stage]
    {
        while (stage.load() == 0)
            std::this_thread::yield();
        std::vector<int> elsewhere (1000);
        escape = elsewhere.data();
        stage.store (2);
    });
    heapwatch::arm();
    stage.store (1);
    // Holds the span open until the other thread has allocated; disarming earlier would let the
    // test pass without the overlap it is about.
    while (stage.load() != 2)
        std::this_thread::yield();
    heapwatch::disarm();
    other.join();
    EXPECT_EQ (heapwatch::allocations.load(), 0);
    EXPECT_EQ (heapwatch::releases.load(), 0);
}

// The negative control: an instrument known to allocate has to be seen in every block, and the
// recorded stack has to lead to it. Without this, zero counts elsewhere could mean a blind
// counter.
TEST (RealtimeSafety, AnInstrumentThatAllocatesIsCaughtAndNamed)
{
    if (! countingIsPossible())
        GTEST_SKIP() << "the sanitizer owns the heap in this build";

    std::string error;
    const auto* voice = renderedMelody (44100.0, error);
    ASSERT_NE (voice, nullptr) << error;

    Scenario s { "allocating instrument" };
    s.allocatingInstrument = true;
    const auto result = runScenario (s, *voice);
    ASSERT_FALSE (result.blocks.empty());

    int caught = 0;
    for (const auto& b : result.blocks)
        caught += b.allocations >= 1 ? 1 : 0;
    EXPECT_EQ (caught, (int) result.blocks.size());
    // Any block would do, as each one allocates; the melody is long enough for index 3 to exist.
    // The name can be found only if addr2line is installed and can read the test's symbols.
    const auto stack = heapwatch::describe (result.blocks[3].stack);
    EXPECT_NE (stack.find ("AllocatingInstrument::processBlock"), std::string::npos) << stack;
}

TEST (RealtimeSafety, AWholeSungMelodyAllocatesNothing)
{
    if (! countingIsPossible())
        GTEST_SKIP() << "the sanitizer owns the heap in this build";

    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        std::string error;
        const auto* voice = renderedMelody (rate, error);
        ASSERT_NE (voice, nullptr) << error;

        Scenario s { "melody" };
        s.rate = rate;
        const auto result = runScenario (s, *voice);
        expectNoHeapUse (result, s.announcedBlock);
        // Guards against an empty success: a processor that ignores its input would allocate
        // nothing too. At least 5 of the 10 sung notes must come out.
        EXPECT_GE (result.noteOnsToHost, melodyNotes / 2) << "the melody engine produced too few notes";
    }
}

TEST (RealtimeSafety, OddAndChangingBlockSizesAllocateOnlyToGrowOnce)
{
    if (! countingIsPossible())
        GTEST_SKIP() << "the sanitizer owns the heap in this build";

    std::string error;
    const auto* voice = renderedMelody (48000.0, error);
    ASSERT_NE (voice, nullptr) << error;

    struct Case { const char* name; std::vector<int> sizes; int randomMax; };
    // With 256 announced, sizes 1 and 37 may never allocate, while 512 and 1000 may grow once, in
    // their first block. The single entry in the random case is not used for sizes, but the list
    // has to be non-empty for the largest size to be found.
    const Case cases[] = {
        { "1 sample", { 1 }, 0 },
        { "37 samples", { 37 }, 0 },
        { "512 samples", { 512 }, 0 },
        { "1000 samples", { 1000 }, 0 },
        { "growing then shrinking", { 64, 300, 700, 1000, 2000, 1000, 13, 2000 }, 0 },
        { "random 0 .. 1024", { 1 }, 1024 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Scenario s { c.name };
        s.rate = 48000.0;
        s.announcedBlock = 256;
        s.blockSizes = c.sizes;
        s.randomMaxBlock = c.randomMax;
        const auto result = runScenario (s, *voice);
        expectNoHeapUse (result, s.announcedBlock);
        EXPECT_GE (result.noteOnsToHost, melodyNotes / 2) << "the melody engine produced too few notes";
    }
}

TEST (RealtimeSafety, EveryEngineAndRouteAllocatesNothing)
{
    if (! countingIsPossible())
        GTEST_SKIP() << "the sanitizer owns the heap in this build";

    std::string error;
    const auto* voice = renderedMelody (44100.0, error);
    ASSERT_NE (voice, nullptr) << error;

    // Each scenario names a sign that its route was really in use, since an idle route would pass
    // the heap check for free. `none` leaves the heap check alone.
    enum Check { melodyIsHeard, melodyNotesReachHost, noNotesFromTheVoice, notesReachThePort, notesReachTheInstrument, loopReachesTheInstrument,
                 sysExReachesTheInstrument, instrumentIsHeard, none };
    struct Case { Scenario scenario; Check check; };

    Scenario beatbox { "beatbox engine" };
    beatbox.beatbox = true;
    beatbox.metronome = true;
    beatbox.blockSizes = { 512, 100, 333 };
    beatbox.previews = true;

    Scenario micOff { "micOn off" };
    micOff.micOn = false;

    Scenario port { "MIDI port open while a take is captured" };
    port.midiPort = true;

    Scenario hosted { "hosted instrument, with previews in the beatbox engine" };
    hosted.hostedInstrument = true;
    hosted.switchEngines = true;
    hosted.previews = true;

    Scenario bypass { "bypassed now and then, hosted instrument, port open" };
    bypass.bypassSpells = true;
    bypass.hostedInstrument = true;
    bypass.midiPort = true;
    bypass.previews = true;
    bypass.switchEngines = true;
    // The empty block in the pattern takes the bypass path too, with the hosted instrument and the
    // port connected.
    bypass.blockSizes = { 512, 0, 300 };

    Scenario spoiled { "NaN and infinities in the input, voice heard dry" };
    spoiled.nonFiniteBursts = true;

    Scenario switching { "switching engines with the port open" };
    switching.switchEngines = true;
    switching.midiPort = true;
    switching.blockSizes = { 256, 480 };

    Scenario loop { "a take looping into the hosted instrument while it is edited" };
    loop.loop = true;
    loop.hostedInstrument = true;
    loop.blockSizes = { 512, 77 };

    Scenario loopedBeat { "a beat looping on the drum machine while it is edited" };
    loopedBeat.loop = true;
    loopedBeat.beatbox = true;

    Scenario sysExToSynth { "SysEx from the host, melody through the synthesiser" };
    sysExToSynth.hostSysEx = true;

    Scenario sysExToDrums { "SysEx from the host, beatbox on the drum machine" };
    sysExToDrums.hostSysEx = true;
    sysExToDrums.beatbox = true;

    Scenario sysExToInstrument { "SysEx from the host, hosted instrument" };
    sysExToInstrument.hostSysEx = true;
    sysExToInstrument.hostedInstrument = true;
    sysExToInstrument.blockSizes = { 512, 128 };

    Scenario sysExToVst3 { "SysEx from the host, the test VST3 instrument" };
    sysExToVst3.hostSysEx = true;
    sysExToVst3.vst3TestSynth = true;
    // The singer must not be heard here, or the output peak would be reached by the voice and
    // prove nothing about the instrument.
    sysExToVst3.dryVoice = false;

    Scenario heard { "melody through the synthesiser, with the metronome" };
    heard.metronome = true;
    heard.blockSizes = { 512, 64, 999 };

    const Case cases[] = {
        { heard, melodyIsHeard },
        { beatbox, none },
        { loop, loopReachesTheInstrument },
        { loopedBeat, none },
        { micOff, noNotesFromTheVoice },
        { port, notesReachThePort },
        { hosted, notesReachTheInstrument },
        { switching, notesReachThePort },
        { bypass, notesReachTheInstrument },
        { spoiled, melodyNotesReachHost },
        { sysExToSynth, melodyIsHeard },
        { sysExToDrums, none },
        { sysExToInstrument, sysExReachesTheInstrument },
        { sysExToVst3, instrumentIsHeard },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scenario.name);
        const auto result = runScenario (c.scenario, *voice);
        expectNoHeapUse (result, c.scenario.announcedBlock);

        switch (c.check)
        {
            case melodyIsHeard:
                EXPECT_GE (result.noteOnsToHost, melodyNotes / 2);
                EXPECT_GT (result.outputPeak, 0.05f) << "the synthesiser did not sound";
                break;
            case melodyNotesReachHost:
                EXPECT_GE (result.noteOnsToHost, melodyNotes / 2);
                break;
            case noNotesFromTheVoice:
                EXPECT_EQ (result.noteOnsToHost, 0) << "a silent microphone produced notes";
                break;
            case notesReachThePort:
                EXPECT_GE (result.portNoteOns, melodyNotes / 4) << "the port received too few notes";
                // Shows that the fixed log had room for everything, so the count above is
                // complete.
                EXPECT_EQ (result.portDropped, 0);
                break;
            case notesReachTheInstrument:
                EXPECT_GE (result.instrumentVoiceNoteOns, melodyNotes / 4) << "the instrument received too few sung notes";
                EXPECT_GT (result.instrumentPreviewNoteOns, 0) << "no preview reached the instrument";
                break;
            case loopReachesTheInstrument:
                // three 96s in each 1.5 s pass of the loop, over more than 6 s of melody
                EXPECT_GE (result.instrumentLoopNoteOns, 12) << "the loop did not reach the instrument";
                break;
            case sysExReachesTheInstrument:
                // one short dump every third block, a long one every ninth, over ~400 blocks
                EXPECT_GE (result.instrumentSysExReceived, 150) << "the host's SysEx did not reach the instrument";
                EXPECT_GE (result.instrumentVoiceNoteOns, melodyNotes / 4);
                break;
            case instrumentIsHeard:
                EXPECT_GT (result.outputPeak, 0.05f) << "the sung notes did not sound through the instrument";
                break;
            case none:
                break;
        }
    }
}

TEST (RealtimeSafety, HostAutomationAndFloodsOfHostMidiAllocateNothing)
{
    if (! countingIsPossible())
        GTEST_SKIP() << "the sanitizer owns the heap in this build";

    std::string error;
    const auto* voice = renderedMelody (44100.0, error);
    ASSERT_NE (voice, nullptr) << error;

    Scenario synth { "built-in synthesiser" };
    Scenario hosted { "hosted instrument" };
    hosted.hostedInstrument = true;

    // Taken by value, because the two flags are set on the copy.
    for (auto s : { synth, hosted })
    {
        SCOPED_TRACE (s.name);
        s.automatePreset = true;
        s.hostMidiFlood = true;
        const auto result = runScenario (s, *voice);
        expectNoHeapUse (result, s.announcedBlock);

        // The preset copy is the message thread's: the audio thread only flagged it, and the
        // processor's timer made the copy of the last preset the host chose.
        EXPECT_FALSE (result.presetUpdateTriggeredByAudio);
        // Fatal, since the value is used as an index on the next line and -1 would read outside
        // the presets.
        ASSERT_GE (result.lastPreset, 0);
        EXPECT_NEAR (result.attackAfterwards, synthPresets[(size_t) result.lastPreset].attack, 1e-4f);

        // What a flood could not carry was dropped so that no note stays on.
        EXPECT_TRUE (result.instrumentStuckNotes.empty()) << result.instrumentStuckNotes.front();
        if (s.hostedInstrument)
        {
            // An empty list of stuck notes would also result if no flood had arrived at all, so
            // some of its note-offs must have been received. The synthesiser run has no recording
            // instrument, so there is nothing to ask of it.
            EXPECT_GT (result.instrumentFloodNoteOffs, 0);
        }
        EXPECT_GE (result.noteOnsToHost, melodyNotes / 2);
    }
}

TEST (RealtimeSafety, TheOwnVst2HostAllocatesNothingEvenForABlockLongerThanPrepared)
{
    if (! countingIsPossible())
        GTEST_SKIP() << "the sanitizer owns the heap in this build";

    // The fixture plug-in allocates nothing itself: what is counted is the host's side.
    const auto plugin = juce::File (LUMVO_VST2_FIXTURES).getChildFile ("fixture-good.so");
    TalvikProcessor processor;
    // 256 is the size the instrument is later tested against: the loop uses exactly that length,
    // the last call four times as much.
    processor.prepareToPlay (48000.0, 256);
    juce::String error;
    ASSERT_TRUE (processor.loadInstrumentFile (plugin, error)) << error;

    juce::AudioBuffer<float> buffer (2, 256), longBlock (2, 1024);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    int allocations = 0;
    for (int i = 0; i < 200; ++i)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + i % 12, (juce::uint8) 100), i % 200);
        // Ends the note struck in the round before: in round 1 key 61 starts and 60 ends, in round
        // 12 key 60 starts and 71 ends. Both positions stay below 256, inside the block.
        midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (i + 11) % 12), (i * 7) % 256);
        buffer.clear();
        heapwatch::arm();
        processor.processBlock (buffer, midi);
        heapwatch::disarm();
        allocations += heapwatch::allocations.load();
    }
    EXPECT_EQ (allocations, 0) << "through the processor";

    heapwatch::arm();
    // Calls the instrument directly, so that the 1024 samples meet the host code itself and not a
    // processor that might grow its own buffers first.
    processor.hostedInstrument->processBlock (longBlock, midi);
    heapwatch::disarm();
    EXPECT_EQ (heapwatch::allocations.load(), 0) << "four prepared blocks in one, played in pieces";
    processor.unloadInstrument();
}

//==============================================================================
#include "tests/support/DrumKitMaterial.h"

TEST (RealtimeSafety, TheBeatboxEngineOnRecordedDrumsAllocatesNothingWhileSamplesAreReplaced)
{
    if (! countingIsPossible())
        GTEST_SKIP() << "the sanitizer owns the heap in this build";

    const char* files[] = { "The Black Pearl 1.0/PearlKick-Hard.wav", "The Black Pearl 1.0/SabianHatClosed-Hard.wav",
                            "The Black Pearl 1.0/PearlSnare-Hard.wav", "The Black Pearl 1.0/HandClap.wav" };
    for (const auto* file : files)
        if (! drumkit::available (file))
            GTEST_SKIP() << "the recorded kits are missing " << drumkit::package;

    // Sixteenths at 140 BPM for four seconds, kick, hat, snare, clap.
    std::vector<drumkit::Placed> hits;
    // A sixteenth at 140 BPM is 44100 * 60 / 140 / 4 = 4725 samples. The last of the 36 hits
    // starts at 2000 + 35 * 4725 = 167375, before the end at 176400.
    for (int i = 0; i < 36; ++i)
        hits.push_back ({ files[i % 4], 2000 + (int) (i * 44100 * 60.0 / 140.0 / 4.0), 0.5f });
    const auto beat = drumkit::lay (hits, 44100 * 4);

    FixedMidiLog portLog;
    TalvikProcessor processor (std::make_unique<FixedLogBackend> (portLog));
    processor.setParameterValue ("engine", 1.0f);
    processor.setParameterValue ("bbMidiOut", 1.0f);
    processor.setParameterValue ("bbHold", 60.0f);
    processor.prepareToPlay (44100.0, 512);
    juce::String error;
    processor.createVirtualMidiOutput ("Lumvo Studio", error);
    processor.frameRecorder.startCapture();
    processor.stampTakeStart.store (true);
    const juce::File kitFolder (drumkit::root);
    // All six slots are filled before the second thread exists; slots 4 and 5 reuse the first two
    // files.
    for (int slot = 0; slot < 6; ++slot)
        ASSERT_TRUE (processor.loadSlotSample (slot, kitFolder.getChildFile (files[slot % 4])));

    // The message thread replaces the samples over and over while the audio runs.
    std::atomic<bool> running { true };
    std::atomic<int> replaced { 0 };
    // No fatal assertion may stand between this line and the join, because returning early would
    // destroy a running std::thread and end the process.
    std::thread messageThread ([&]
    {
        for (int i = 0; running.load(); ++i)
        {
            // The heap use of this thread is not counted. If the audio thread itself freed a
            // sample that had just been replaced, this would show there as a release inside the
            // armed span.
            processor.loadSlotSample (i % 6, kitFolder.getChildFile (files[(i + 1) % 4]));
            processor.drumMachine.releaseRetiredSamples();
            replaced.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    juce::AudioBuffer<float> work (2, 512);
    juce::MidiBuffer hostMidi;
    hostMidi.ensureSize (8192);
    int noteOns = 0, touched = 0;
    for (int pass = 0; pass < 3; ++pass)
        for (int position = 0; position + 512 <= beat.getNumSamples(); position += 512)
        {
            // Refilled for each block, because the processor leaves its output in the same buffer.
            // The recorded beat has one source channel, sent to both sides.
            for (int c = 0; c < 2; ++c)
                work.copyFrom (c, 0, beat, 0, position, 512);
            hostMidi.clear();
            // 8192 samples are 16 blocks, so every sixteenth block asks for a preview, going
            // through the six slots. Previews then meet samples that are being exchanged.
            if (position % 8192 == 0)
                processor.previewSlot.store ((position / 8192) % 6);

            heapwatch::arm();
            processor.processBlock (work, hostMidi);
            heapwatch::disarm();

            if (heapwatch::allocations.load() + heapwatch::releases.load() > 0 && touched++ < 3)
                ADD_FAILURE() << "a block touched the heap; first from:\n" << heapwatch::describe (heapwatch::takeFirstStack());
            for (const auto metadata : hostMidi)
                noteOns += metadata.getMessage().isNoteOn() ? 1 : 0;
            processor.drainHits();
            // Gives the other thread time to work: 3 passes of 344 blocks wait at least 206 ms
            // together, enough for far more than the 20 replacements demanded below at about one
            // per millisecond.
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    // The loop on the other thread ends only through this flag, so it is set before join(), and
    // both come before the processor is destroyed.
    running.store (false);
    messageThread.join();

    EXPECT_EQ (touched, 0);
    // 36 hits are played in each of three passes, 108 in all, and at least 90 note-ons are
    // required.
    EXPECT_GE (noteOns, 3 * 30) << "too few hits were detected";
    EXPECT_GT (replaced.load(), 20);
    EXPECT_EQ (portLog.dropped, 0);
}

//==============================================================================
// Not the audio thread, but the same measure: the six beat slot panels refresh every 33 ms,
// and a long beat take must not make each of them walk the take once per event (a twenty-minute
// take would stall the window). The heap use of a refresh tick is the same for a short take
// and a twenty-minute one.
TEST (MessageThreadCost, ABeatSlotRefreshTickDoesNoWorkPerTakeEvent)
{
    if (! LUMVO_COUNT_ALLOCATIONS)
        GTEST_SKIP() << "the heap belongs to the sanitizer";

    TalvikProcessor processor (std::make_unique<RecordingMidiBackend>());
    processor.setParameterValue ("engine", 1);
    // The parameter names count slots from 1, the BeatSlot objects below from 0. The values 1, 2,
    // 3, 4, 0, 1 give the panels different settings to show.
    for (int slot = 1; slot <= 6; ++slot)
        processor.setParameterValue (("bbKeep" + juce::String (slot)).toRawUTF8(), (float) (slot % 5));
    std::array<std::unique_ptr<BeatSlot>, 6> slots;
    for (int i = 0; i < 6; ++i)
        slots[(size_t) i] = std::make_unique<BeatSlot> (processor, i);

    const auto heapOfATick = [&] (double minutes)
    {
        // Eight hits a second over the six slots, one in seven muted.
        processor.takeEvents.clear();
        // Ten seconds give about 80 events, twenty minutes give 9600. The slot is (i * 7 + i / 5)
        // % 6, where the second term shifts the order every five hits, so the pattern does not
        // simply repeat.
        for (int i = 0; i < (int) (minutes * 60.0 * 8.0); ++i)
            processor.takeEvents.push_back ({ i * 0.125, i * 0.125 + 0.1, 36 + i % 6, 100, (i * 7 + i / 5) % 6, i % 7 == 3 });
        for (auto& s : slots)
            s->refresh(); // the labels take their new texts

        heapwatch::arm();
        // The second refresh over the same take is the one measured, so the cost of changing the
        // labels to a new take is left out and only the repeated tick remains.
        for (auto& s : slots)
            s->refresh();
        heapwatch::disarm();
        return heapwatch::allocations.load();
    };

    const int tenSeconds = heapOfATick (10.0 / 60.0);
    const int twentyMinutes = heapOfATick (20.0);
    // A tick is expected to allocate a little; 0 would suggest that the refresh did nothing or was
    // not counted, and the comparison below would then be empty.
    EXPECT_GT (tenSeconds, 0);
    // Twelve is two operations of slack for each of the six panels. A single allocation per event
    // would add more than 9500, so the limit tells the two cases apart clearly.
    EXPECT_LE (twentyMinutes, tenSeconds + 12) << "a tick over 9600 hits touched the heap " << twentyMinutes << " times";
}
