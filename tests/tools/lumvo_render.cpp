// lumvo-render: feeds an audio file through Lumvo Studio's processor, block by block, and writes
// what comes out (audio and the MIDI sent to the host). Used by the end-to-end tests.
//
//   lumvo-render INPUT.wav [options]
//
// The processor runs in this process by default; --plugin loads the built VST3 bundle through the
// framework's VST3 hosting instead, so that the deliverable itself is what gets tested.
// After the file, --tail seconds of silence (default 1 s) are processed so that the notes still
// sounding at the end of the file are ended and their note-offs reach the output.
// --record makes the run one take, as REC before the file and STOP after the tail would; the
// take's .mid (and with --render-take its WAV render) stays in the export folder and is copied
// to the given file. With --plugin the take commands are reached through the bundle's component.
// --state-in restores a saved host state before anything else, --instrument loads a hosted
// instrument through the system's own loading path, --state-out saves the state at the end.

#include "engine/TalvikProcessor.h"
#include "engine/state/UserFolders.h"
#include "engine/take/TakeCommands.h"
#include "hosting/Vst2LiteFormat.h"
#include "platform/PluginFolders.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include <pluginterfaces/vst/ivstcomponent.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>
#include <vector>

namespace
{
    constexpr int maxBlockSize = 65536;
    // With the longest input at the highest accepted rate, 33554432 frames plus 60 s at 768 kHz
    // (46080000) make 79634432 samples, well inside an int.
    constexpr double maxTailSeconds = 60.0;
    constexpr juce::int64 maxInputFrames = juce::int64 (1) << 25; // about 11 minutes at 48 kHz

    //==============================================================================
    /** A failure that ends the program with a message on stderr. */
    struct RenderError
    {
        juce::String message;
        int exitCode = 1;
    };

    // Exit code 2 marks a bad command line: main() prints the usage text after the message for
    // this code alone. Failures while working keep the default code 1.
    RenderError usageError (const juce::String& message) { return { message, 2 }; }

    //==============================================================================
    struct ParameterSetting
    {
        juce::String id;
        // In the parameter's own units, not 0..1; resolveSettings() converts it through the
        // parameter's range.
        float plainValue = 0.0f;
    };

    /** A parameter set while the file plays, at the first block that starts at or after `seconds`. */
    struct TimedSetting
    {
        double seconds = 0.0;
        ParameterSetting setting;
    };

    /** Everything the command line can ask for. */
    struct RenderOptions
    {
        juce::File input;
        // None means the processor built into this program.
        std::optional<juce::File> pluginBundle;
        // With randomBlocks this is the largest size, not the only one. It is also the size
        // announced to prepareToPlay, so no block may exceed it.
        int blockSize = 512;
        bool randomBlocks = false;
        juce::int64 seed = 1;
        std::vector<ParameterSetting> settings;
        // In command-line order, not time order; scheduleChanges() sorts them.
        std::vector<TimedSetting> changes;
        std::optional<juce::File> outWav;
        int wavBits = 32;
        std::optional<juce::File> outMidi;
        std::optional<double> playHeadBpm;
        double tailSeconds = 1.0;
        std::optional<juce::File> recordMidi;
        std::optional<juce::File> renderTakeWav;
        std::optional<juce::File> stateIn, stateOut, instrument;
        bool showHelp = false, scan = false;
    };

    const char* usageText()
    {
        return "usage: lumvo-render INPUT.wav [options]\n"
               "  --plugin PATH        host the VST3 bundle at PATH instead of the built-in processor\n"
               "  --block N            block size announced to prepareToPlay and used (default 512)\n"
               "  --random-blocks      blocks of varying sizes 1..N\n"
               "  --seed S             seed of the block sizes (default 1)\n"
               "  --set ID=VALUE       set a parameter to a plain value (repeatable)\n"
               "  --change SEC:ID=VALUE  set it at the first block starting at SEC seconds or later (repeatable)\n"
               "  --out-wav FILE       write the audio output (2 channels, input's rate)\n"
               "  --bits 32|24         sample format of --out-wav: 32-bit float (default) or 24-bit\n"
               "  --out-midi FILE      write the MIDI sent to the host: seconds,sample,status,data1,data2\n"
               "  --play-head BPM      a host transport playing from 0 at BPM, 4/4\n"
               "  --tail SEC           silence processed after the file, so that the last notes are ended (default 1.0)\n"
               "  --record FILE.mid    record the run as a take and copy the take's .mid file to FILE.mid\n"
               "  --render-take FILE.wav  with --record: render the take as the WAV export does, copied to FILE.wav\n"
               "  --state-in FILE      restore this saved host state first\n"
               "  --instrument PATH    load this VST2 .so or VST3 bundle as the hosted instrument (sets source to it)\n"
               "  --state-out FILE     save the host state after the render\n"
               "  --scan               print the user folders and the instruments found in the plug-in folders, then end\n";
    }

    //==============================================================================
    bool parseInteger (const juce::String& text, juce::int64& value)
    {
        // Takes digits with an optional leading minus, so "+5" and "1e3" are refused. The limit of
        // 18 characters, sign included, keeps every accepted number inside 64 bits, whose largest
        // value has 19 digits. On refusal `value` is left as it was.
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || ! trimmed.substring (trimmed[0] == '-' ? 1 : 0).containsOnly ("0123456789")
            || trimmed.length() > 18)
            return false;
        value = trimmed.getLargeIntValue();
        return true;
    }

    bool parseReal (const juce::String& text, double& value)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty())
            return false;
        char* end = nullptr;
        const auto utf8 = trimmed.toStdString();
        value = std::strtod (utf8.c_str(), &end);
        // strtod stops at the first character it cannot use, so the end pointer must have reached
        // the terminator: "1.5" and "1e3" pass, "1.5x" does not. strtod also accepts "inf" and
        // "nan", which the last test refuses. `value` may have been overwritten even when this
        // returns false.
        return end != nullptr && *end == 0 && std::isfinite (value);
    }

    /** A path from the command line as an absolute file, with "." and ".." taken out: the VST3
        format recognises a bundle by its name, which "Name.vst3/Contents/x86_64-linux/../.." hides. */
    juce::File fileArgument (const juce::String& path)
    {
        // A relative path is taken from the working directory. The normalising works on the text
        // alone and does not look at the disk. "/b/Name.vst3/Contents/x86_64-linux/../.." becomes
        // "/b/Name.vst3/" with a trailing slash, which counts as having no file name; taking the
        // parent path then drops the slash and leaves "/b/Name.vst3".
        auto full = std::filesystem::absolute (std::filesystem::path (path.toStdString())).lexically_normal();
        if (! full.has_filename() && full.has_parent_path())
            full = full.parent_path();
        return juce::File (juce::String::fromUTF8 (full.string().c_str()));
    }

    ParameterSetting parseSetting (const juce::String& option, const juce::String& setting)
    {
        // The split is at the first "=", and all that follows must be one number, so "ID=1=2" is
        // refused. Whether the ID exists is not known yet; resolveSettings() finds that out.
        // `option` serves only to name the culprit in the message.
        const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
        double value = 0.0;
        if (! setting.contains ("=") || id.isEmpty() || ! parseReal (setting.fromFirstOccurrenceOf ("=", false, false), value))
            throw usageError (option + " needs ID=VALUE with a number, got '" + setting + "'");
        return { id, (float) value };
    }

    /** Reads argv into options. Throws RenderError on a bad command line. */
    RenderOptions parseArguments (const juce::StringArray& args)
    {
        RenderOptions options;
        bool haveInput = false;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];
            // Returns the argument after the current option and moves the loop index onto it, so
            // that the loop does not read the value as an argument of its own. A following "--"
            // word counts as a missing value rather than being swallowed, while a single dash
            // passes, as in "--seed -1".
            auto nextValue = [&]() -> juce::String
            {
                if (i + 1 >= args.size() || args[i + 1].startsWith ("--"))
                    throw usageError ("option " + arg + " needs a value");
                return args[++i];
            };

            if (arg == "--help" || arg == "-h")
            {
                options.showHelp = true;
            }
            else if (arg == "--scan")
            {
                options.scan = true;
            }
            else if (arg == "--plugin")
            {
                options.pluginBundle = fileArgument (nextValue());
            }
            else if (arg == "--block")
            {
                juce::int64 value = 0;
                if (! parseInteger (nextValue(), value) || value < 1 || value > maxBlockSize)
                    throw usageError ("--block needs a whole number from 1 to " + juce::String (maxBlockSize));
                options.blockSize = (int) value;
            }
            else if (arg == "--random-blocks")
            {
                options.randomBlocks = true;
            }
            else if (arg == "--seed")
            {
                if (! parseInteger (nextValue(), options.seed))
                    throw usageError ("--seed needs a whole number");
            }
            else if (arg == "--set")
            {
                options.settings.push_back (parseSetting ("--set", nextValue()));
            }
            else if (arg == "--change")
            {
                // The first ":" ends the time and the rest goes through the same parser as --set:
                // "2.5:ID=0.4" gives 2.5 seconds and "ID=0.4". The value is fetched once into a
                // variable because each nextValue() call uses up an argument.
                const auto change = nextValue();
                double seconds = 0.0;
                if (! change.contains (":") || ! parseReal (change.upToFirstOccurrenceOf (":", false, false), seconds)
                    || seconds < 0.0)
                    throw usageError ("--change needs SEC:ID=VALUE with SEC at least 0, got '" + change + "'");
                options.changes.push_back ({ seconds, parseSetting ("--change", change.fromFirstOccurrenceOf (":", false, false)) });
            }
            else if (arg == "--out-wav")
            {
                options.outWav = fileArgument (nextValue());
            }
            else if (arg == "--bits")
            {
                const auto bits = nextValue();
                if (bits != "32" && bits != "24")
                    throw usageError ("--bits must be 32 or 24");
                options.wavBits = bits.getIntValue();
            }
            else if (arg == "--out-midi")
            {
                options.outMidi = fileArgument (nextValue());
            }
            else if (arg == "--play-head")
            {
                double bpm = 0.0;
                if (! parseReal (nextValue(), bpm) || bpm < 1.0 || bpm > 1000.0)
                    throw usageError ("--play-head needs a tempo from 1 to 1000 BPM");
                options.playHeadBpm = bpm;
            }
            else if (arg == "--tail")
            {
                double seconds = 0.0;
                if (! parseReal (nextValue(), seconds) || seconds < 0.0 || seconds > maxTailSeconds)
                    throw usageError ("--tail needs a number of seconds from 0 to " + juce::String (maxTailSeconds));
                options.tailSeconds = seconds;
            }
            else if (arg == "--record")
            {
                options.recordMidi = fileArgument (nextValue());
            }
            else if (arg == "--render-take")
            {
                options.renderTakeWav = fileArgument (nextValue());
            }
            else if (arg == "--state-in")
            {
                options.stateIn = fileArgument (nextValue());
            }
            else if (arg == "--state-out")
            {
                options.stateOut = fileArgument (nextValue());
            }
            else if (arg == "--instrument")
            {
                options.instrument = fileArgument (nextValue());
            }
            else if (arg.startsWith ("-") && arg != "-")
            {
                // A lone "-" does not come here: it is taken as a file name.
                throw usageError ("unknown option " + arg);
            }
            else if (! haveInput)
            {
                options.input = fileArgument (arg);
                haveInput = true;
            }
            else
            {
                throw usageError ("only one input file is accepted, got another: " + arg);
            }
        }

        // These checks wait until the whole line is read, so options and input may come in any
        // order. --help and --scan end the program before any audio is needed and so do without an
        // input.
        if (! haveInput && ! options.showHelp && ! options.scan)
            throw usageError ("no input file given");
        if (options.renderTakeWav.has_value() && ! options.recordMidi.has_value())
            throw usageError ("--render-take needs --record");

        return options;
    }

    //==============================================================================
    /** The input file, always as two channels (a mono file feeds both). */
    struct InputAudio
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
    };

    // Checks each number of the header before using it, because the length sizes the buffer and
    // the rate is later a divisor and a factor for the tail. An input of no samples is accepted;
    // the render then consists of the tail alone.
    InputAudio readInput (const juce::File& file)
    {
        if (! file.existsAsFile())
            throw RenderError { "input file not found: " + file.getFullPathName() };

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            throw RenderError { "cannot read the input file as audio: " + file.getFullPathName() };

        const double rate = reader->sampleRate;
        if (! std::isfinite (rate) || rate < 1000.0 || rate > 768000.0)
            throw RenderError { "unusable sample rate " + juce::String (rate) + " in " + file.getFullPathName() };
        if (reader->numChannels < 1)
            throw RenderError { "no audio channel in " + file.getFullPathName() };
        // The upper bound also makes the cast of the length to int further down exact.
        if (reader->lengthInSamples < 0 || reader->lengthInSamples > maxInputFrames)
            throw RenderError { "input file too long or damaged: " + file.getFullPathName() };

        // An uncompressed file cannot hold more frames than its bytes allow; a header that says
        // otherwise is damaged, and believing it would allocate for audio that is not there.
        const auto format = reader->getFormatName();
        // Compressed formats are left out of this test, since they may rightly hold more audio
        // than their size in bytes suggests.
        if (format.startsWith ("WAV") || format.startsWith ("AIFF"))
        {
            // One second of 16-bit stereo at 48 kHz declares 48000 * 2 * 2 = 192000 bytes. The sum
            // is done in 64 bits, and a depth below 8 bits counts as one byte instead of zero,
            // which would make the test pass for any length.
            const auto declaredBytes = reader->lengthInSamples * (juce::int64) reader->numChannels
                                       * (juce::int64) juce::jmax (1u, reader->bitsPerSample / 8);
            if (declaredBytes > file.getSize())
                throw RenderError { "damaged input file (it declares more audio than it holds): " + file.getFullPathName() };
        }

        InputAudio input;
        input.sampleRate = rate;
        const int length = (int) reader->lengthInSamples;
        // Two channels whatever the file has: a mono file is copied to the second one below, and
        // of a file with more channels only the first two are kept.
        input.samples.setSize (2, length);
        input.samples.clear();

        if (length > 0)
        {
            if (! reader->read (&input.samples, 0, length, 0, true, reader->numChannels > 1))
                throw RenderError { "cannot read the samples of " + file.getFullPathName() };
            if (reader->numChannels == 1)
                input.samples.copyFrom (1, 0, input.samples, 0, 0, length);
        }
        return input;
    }

    //==============================================================================
    /** Index of `id` in the processor's fixed parameter order, or -1. A hosted VST3 exposes
        the parameters in that order. */
    int indexOfParameter (const TalvikProcessor& reference, const juce::String& id)
    {
        // Parameters of another type cannot match, but they still count, so that the index fits
        // the full list of the hosted plug-in as well.
        const auto& all = reference.getParameters();
        for (int i = 0; i < all.size(); ++i)
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (all[i]); ranged != nullptr && ranged->getParameterID() == id)
                return i;
        return -1;
    }

    //==============================================================================
    /** The processor under test: either built in or a hosted VST3 instance (with what keeps it loaded). */
    struct ProcessorUnderTest
    {
        // Declared before the processor because members are destroyed in reverse order: the hosted
        // instance goes first and the format that made it afterwards. Null for the built-in
        // processor.
        std::unique_ptr<juce::VST3PluginFormat> format;
        std::unique_ptr<juce::AudioProcessor> processor;
        // Tells resolveSettings() and findTakeCommands() which way to reach parameters and
        // commands.
        bool hosted = false;
    };

    ProcessorUnderTest createProcessor (const RenderOptions& options, double sampleRate)
    {
        // The built-in processor needs neither rate nor block size yet, as render() prepares it.
        // For a bundle the path goes from its module file to the descriptions found in it, and
        // from the first description to an instance.
        ProcessorUnderTest result;
        if (! options.pluginBundle.has_value())
        {
            result.processor = std::make_unique<TalvikProcessor>();
            return result;
        }

        const auto bundle = *options.pluginBundle;
        if (! bundle.exists())
            throw RenderError { "plug-in not found: " + bundle.getFullPathName() };

        result.format = std::make_unique<juce::VST3PluginFormat>();
        juce::OwnedArray<juce::PluginDescription> types;
        const auto module = PluginFolders::getVst3ModuleFile (bundle).getFullPathName();
        // A file the format does not recognise leaves the list empty and so ends in the same error
        // as a module that fails to load.
        if (result.format->fileMightContainThisPluginType (module))
            result.format->findAllTypesForFile (types, module);
        if (types.isEmpty())
            throw RenderError { "no VST3 plug-in could be loaded from " + bundle.getFullPathName() };

        juce::String error;
        // Only the first type found in the module is used. The rate and block size given here are
        // those that render() later passes to prepareToPlay.
        auto instance = result.format->createInstanceFromDescription (*types[0], sampleRate, options.blockSize, error);
        if (instance == nullptr)
            throw RenderError { "cannot create the plug-in " + types[0]->name + ": " + (error.isNotEmpty() ? error : "unknown error") };

        result.processor = std::move (instance);
        result.hosted = true;
        return result;
    }

    /** A parameter of the processor under test and the normalised value to give it. */
    struct ResolvedSetting
    {
        // Not owned: it belongs to the processor under test, which must outlive each resolved
        // setting.
        juce::AudioProcessorParameter* parameter = nullptr;
        float normalised = 0.0f;
    };

    /** Finds each setting's parameter, through the layout's ranges. Unknown IDs are an error. */
    std::vector<ResolvedSetting> resolveSettings (ProcessorUnderTest& target, const std::vector<ParameterSetting>& settings)
    {
        std::vector<ResolvedSetting> resolved;
        // Without settings there is no need to build a whole second processor for reference.
        if (settings.empty())
            return resolved;

        // A processor of our own gives each ID's position and range.
        const TalvikProcessor reference;
        for (const auto& setting : settings)
        {
            const int index = indexOfParameter (reference, setting.id);
            if (index < 0)
                throw usageError ("unknown parameter ID: " + setting.id);

            // The cast is sound because indexOfParameter() returns only indices whose parameter
            // passed a dynamic_cast to this type.
            const auto& layoutParameter = *static_cast<juce::RangedAudioParameter*> (reference.getParameters()[index]);
            // Maps the plain value into 0..1 by the parameter's own range; on a linear range from
            // 0 to 10, a value of 2.5 becomes 0.25. The reference supplies the range because a
            // hosted parameter is driven here by its normalised value alone.
            const float normalised = layoutParameter.convertTo0to1 (setting.plainValue);

            juce::AudioProcessorParameter* parameter = nullptr;
            if (target.hosted)
            {
                // The hosted plug-in is addressed by position, so the name at that position is
                // compared with the reference. Without this, a bundle with a different parameter
                // order would silently get the value on the wrong parameter.
                const auto& hostedParameters = target.processor->getParameters();
                if (index < hostedParameters.size())
                    parameter = hostedParameters[index];
                if (parameter == nullptr || parameter->getName (256) != layoutParameter.getName (256))
                    throw RenderError { "the plug-in's parameter " + juce::String (index) + " is not " + setting.id
                                        + ": its parameters are not in the expected order" };
            }
            else if (auto* processor = dynamic_cast<TalvikProcessor*> (target.processor.get()))
            {
                // In this process the ID is enough; position and name play no part.
                parameter = processor->parameters.getParameter (setting.id);
            }

            if (parameter == nullptr)
                throw usageError ("unknown parameter ID: " + setting.id);

            resolved.push_back ({ parameter, normalised });
        }
        return resolved;
    }

    /** Applies the --set values. */
    void applySettings (ProcessorUnderTest& target, const std::vector<ParameterSetting>& settings)
    {
        // All settings are resolved before the first one is applied, so an unknown ID leaves the
        // processor unchanged. An ID given twice is set twice in command-line order, and the later
        // value stands.
        for (const auto& s : resolveSettings (target, settings))
            s.parameter->setValueNotifyingHost (s.normalised);
    }

    /** A --change resolved: the sample from which it applies. */
    struct ScheduledSetting
    {
        juce::int64 sample = 0;
        ResolvedSetting setting;
    };

    std::vector<ScheduledSetting> scheduleChanges (ProcessorUnderTest& target, const std::vector<TimedSetting>& changes,
                                                   double sampleRate)
    {
        // The settings are taken out in the same order as the changes, so that resolved[i] below
        // belongs to changes[i]. Sorting before the two are joined would pair times with the wrong
        // parameters.
        std::vector<ParameterSetting> settings;
        for (const auto& c : changes)
            settings.push_back (c.setting);
        const auto resolved = resolveSettings (target, settings);

        std::vector<ScheduledSetting> scheduled;
        // Rounding up keeps a change from coming early: 1.00001 s at 48 kHz is sample 48000.48, so
        // it is due at 48001. With blocks of 512 it takes effect at the block starting at 48128.
        for (size_t i = 0; i < changes.size(); ++i)
            scheduled.push_back ({ (juce::int64) std::ceil (changes[i].seconds * sampleRate), resolved[i] });
        // render() walks this list once from the front, so it must be in time order. The stable
        // sort keeps changes due on the same sample in command-line order, and the last one given
        // wins.
        std::stable_sort (scheduled.begin(), scheduled.end(), [] (const auto& a, const auto& b) { return a.sample < b.sample; });
        return scheduled;
    }

    /** The take commands of the processor under test: through the VST3 component's queryInterface
        for the bundle, directly for the built-in processor. */
    TakeCommandInterface& findTakeCommands (ProcessorUnderTest& target)
    {
        void* object = nullptr;
        if (target.hosted)
        {
            // getExtensions() calls back the visitor method that fits the kind of plug-in.
            // `component` stays null if that is not a VST3 client, and the test below then counts
            // as finding no commands.
            struct ComponentFinder final : juce::ExtensionsVisitor
            {
                void visitVST3Client (const VST3Client& client) override { component = static_cast<Steinberg::FUnknown*> (client.getIComponentPtr()); }
                Steinberg::FUnknown* component = nullptr;
            } finder;
            if (auto* instance = dynamic_cast<juce::AudioPluginInstance*> (target.processor.get()))
                instance->getExtensions (finder);
            if (finder.component == nullptr || finder.component->queryInterface (takeCommandsIid, &object) != Steinberg::kResultOk)
                object = nullptr;
        }
        else if (auto* processor = dynamic_cast<TalvikProcessor*> (target.processor.get()))
        {
            // The built-in processor answers to the same interface ID, so past this point the
            // callers need not know which kind of processor they have.
            processor->queryIAudioProcessor (takeCommandsIid, &object);
        }
        if (object == nullptr)
            throw RenderError { "the plug-in offers no take commands" };
        // The pointer was asked for by takeCommandsIid, which is what makes this cast from void*
        // valid. run() keeps the target alive for as long as it uses the reference.
        return *static_cast<TakeCommandInterface*> (object);
    }

    /** Delivers the messages already queued (asynchronous reactions to parameter changes). */
    void dispatchPendingMessages()
    {
        // Runs the message loop for 50 ms on the calling thread, which has to be the message
        // thread. The callers use it after a state, a setting or prepareToPlay, whose effects may
        // be posted as messages that nothing else here would deliver.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    void restoreState (juce::AudioProcessor& processor, const juce::File& file)
    {
        juce::MemoryBlock bytes;
        if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
            throw RenderError { "cannot read the state " + file.getFullPathName() };
        // Part of a restore runs later on the message thread, so the queue is worked off before
        // the notice is read or anything else is set on top of the state.
        processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
        dispatchPendingMessages();

        // What the window would show once: a project instrument that could not be opened.
        if (auto* own = dynamic_cast<TalvikProcessor*> (&processor))
            if (const auto notice = own->takeInstrumentNotice(); notice.isNotEmpty())
                std::cout << "instrument notice: " << notice << std::endl;
    }

    /** Through the processor's own file loading: directly in this process, through the bundle's
        command interface when the processor is the VST3 bundle. */
    void loadInstrument (ProcessorUnderTest& target, const juce::File& file)
    {
        // The cast fails for a hosted bundle, which then takes the way through the command
        // interface below. The two report differently: loadInstrumentFile() returns true on
        // success, the interface returns 0.
        if (auto* processor = dynamic_cast<TalvikProcessor*> (target.processor.get()))
        {
            juce::String error;
            if (! processor->loadInstrumentFile (file, error))
                throw RenderError { "cannot load the instrument " + file.getFullPathName() + ": " + error };
            return;
        }

        // The text crosses the plug-in boundary as UTF-8 in a plain buffer of fixed size. Zeroing
        // it makes the message end cleanly even if nothing is written to it.
        char error[1024] = {};
        if (findTakeCommands (target).loadInstrument (file.getFullPathName().toRawUTF8(), error, (int32_t) sizeof (error)) != 0)
            throw RenderError { "cannot load the instrument " + file.getFullPathName() + ": " + juce::String::fromUTF8 (error) };
        dispatchPendingMessages();
    }

    void saveState (juce::AudioProcessor& processor, const juce::File& file)
    {
        juce::MemoryBlock bytes;
        processor.getStateInformation (bytes);
        // An empty state counts as a failure and has to be caught first, because replaceWithData()
        // with no bytes deletes the file instead of writing it.
        if (bytes.isEmpty() || ! file.replaceWithData (bytes.getData(), bytes.getSize()))
            throw RenderError { "cannot write the state " + file.getFullPathName() };
    }

    //==============================================================================
    /** A host transport that plays from the start of the file at a fixed tempo in 4/4. */
    class FakePlayHead final : public juce::AudioPlayHead
    {
    public:
        FakePlayHead (double bpmIn, double sampleRateIn) : bpm (bpmIn), sampleRate (sampleRateIn) {}

        // render() calls this before each block; the position stays put during a block, so the
        // processor sees the time of the block's first sample.
        void moveTo (juce::int64 sample) noexcept { position = sample; }

        juce::Optional<PositionInfo> getPosition() const override
        {
            const double seconds = (double) position / sampleRate;
            // Position in quarter notes. At 120 BPM and 48 kHz, sample 144000 is 3 s and so
            // quarter 6.
            const double ppq = seconds * bpm / 60.0;

            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (bpm);
            info.setTimeSignature (TimeSignature { 4, 4 });
            info.setTimeInSamples (position);
            info.setTimeInSeconds (seconds);
            info.setPpqPosition (ppq);
            // A 4/4 bar has four quarters, so quarter 6 lies in the bar that starts at floor(6 /
            // 4) * 4 = 4. The two fours here must follow the time signature set above.
            info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
            return info;
        }

    private:
        double bpm, sampleRate;
        juce::int64 position = 0;
    };

    //==============================================================================
    /** Sizes of the successive blocks: all N, or deterministic pseudo-random sizes 1..N. */
    class BlockSizes
    {
    public:
        // The same seed gives the same row of sizes, so a run with random blocks can be repeated
        // exactly. The maximum must be at least 1, which the check of --block ensures.
        BlockSizes (int maxSizeIn, bool randomIn, juce::int64 seed) : maxSize (maxSizeIn), random (randomIn), generator (seed) {}

        // nextInt (N) gives 0 to N - 1, and adding 1 moves that to 1 to N. A size of 0 would leave
        // render() standing on the same position. The last block of a render may be cut shorter
        // than the size returned here.
        int next() { return random ? 1 + generator.nextInt (maxSize) : maxSize; }

    private:
        int maxSize;
        bool random;
        juce::Random generator;
    };

    struct MidiEventRecord
    {
        // Counted from the start of the render, not of the block.
        juce::int64 sample = 0;
        int status = 0, data1 = 0, data2 = 0;
    };

    struct RenderResult
    {
        juce::AudioBuffer<float> output;
        std::vector<MidiEventRecord> midi;
    };

    void collectMidi (const juce::MidiBuffer& midi, juce::int64 blockStart, std::vector<MidiEventRecord>& into)
    {
        for (const auto metadata : midi)
        {
            const auto* bytes = metadata.data;
            const int size = metadata.numBytes;
            // Event positions are relative to their block: offset 100 in the block starting at
            // 1024 is recorded as 1124. Bytes that a short message lacks become 0, and of a longer
            // one, such as a SysEx message, only the first three are kept.
            into.push_back ({ blockStart + metadata.samplePosition,
                              size > 0 ? (int) bytes[0] : 0,
                              size > 1 ? (int) bytes[1] : 0,
                              size > 2 ? (int) bytes[2] : 0 });
        }
    }

    // Declared ahead because copyToOutput() needs it before its definition further down.
    void checkOutputPath (const juce::File& target);

    /** Copies a file of the export folder to an output, through a temporary file renamed over it. */
    void copyToOutput (const juce::File& source, const juce::File& target)
    {
        // Checked again although run() did so at the start, since the folder or file may have
        // changed during the render. The temporary file lies beside the target, so the final step
        // is a rename, and a failed copy leaves the old target in place.
        checkOutputPath (target);
        juce::TemporaryFile temporary (target);
        if (! source.copyFileTo (temporary.getFile()) || ! temporary.overwriteTargetFileWithTemporary())
            throw RenderError { "cannot copy " + source.getFullPathName() + " to " + target.getFullPathName() };
    }

    /** STOP, then the optional WAV export: the files stay in the export folder and are copied out. */
    void finishTake (TakeCommandInterface& commands, const RenderOptions& options)
    {
        // One buffer serves both commands: each leaves a file path in it on success and the reason
        // on failure.
        std::vector<char> path (4096);
        // Negative means that the file could not be written, zero that the take is empty, and a
        // positive number is the count of events. The two bad cases are told apart so that an
        // empty take is not reported as a disk error.
        const int events = commands.finishRecording (path.data(), (int32_t) path.size());
        const auto text = juce::String::fromUTF8 (path.data());
        if (events < 0)
            throw RenderError { "the take's .mid file could not be written: " + text };
        if (events == 0)
            throw RenderError { "nothing was recorded: no note or hit in the take" };
        // Made from its own copy of the text, as exportWav() below overwrites the buffer.
        const juce::File takeFile (text);
        if (! takeFile.existsAsFile())
            throw RenderError { "the take's file is missing: " + text };
        copyToOutput (takeFile, *options.recordMidi);
        std::cout << "take of " << events << " events: " << takeFile.getFullPathName() << "\n";

        if (! options.renderTakeWav.has_value())
            return;
        // Success is 1 here, unlike startRecording() and loadInstrument(), which return 0 for it.
        // The export comes after finishRecording(), because it renders the take which that call
        // has closed.
        if (commands.exportWav (path.data(), (int32_t) path.size()) != 1)
            throw RenderError { "the take's WAV render failed: " + juce::String::fromUTF8 (path.data()) };
        const juce::File wavFile (juce::String::fromUTF8 (path.data()));
        copyToOutput (wavFile, *options.renderTakeWav);
        std::cout << "take rendered: " << wavFile.getFullPathName() << "\n";
    }

    /** Runs the whole input plus the silent tail through the processor. */
    RenderResult render (juce::AudioProcessor& processor, const InputAudio& input, const RenderOptions& options,
                         const std::vector<ScheduledSetting>& changes, TakeCommandInterface* takeCommands)
    {
        // The order below matters: play head, prepareToPlay, pending messages, start of the take,
        // all blocks, end of the take, release. `changes` must be sorted by sample, and
        // `takeCommands` is null when nothing is recorded.
        const int inputLength = input.samples.getNumSamples();
        const auto tailLength = (juce::int64) std::ceil (options.tailSeconds * input.sampleRate);
        // Added in 64 bits and checked before the narrowing to int that sizes the output buffer.
        const auto totalLength = (juce::int64) inputLength + tailLength;
        if (totalLength > std::numeric_limits<int>::max())
            throw RenderError { "input file too long" };

        std::optional<FakePlayHead> playHead;
        if (options.playHeadBpm.has_value())
        {
            playHead.emplace (*options.playHeadBpm, input.sampleRate);
            // The processor keeps a pointer to this local object, which is why it is taken away
            // again before the function returns.
            processor.setPlayHead (&*playHead);
        }

        processor.setRateAndBufferSizeDetails (input.sampleRate, options.blockSize);
        processor.prepareToPlay (input.sampleRate, options.blockSize);
        dispatchPendingMessages();
        // Recording starts with the processor prepared and before the first block, so that the
        // take's beginning is the beginning of the file.
        if (takeCommands != nullptr && takeCommands->startRecording() != 0)
            throw RenderError { "the recording could not start" };
        // The editor's timer empties the capture queues while a take runs. This loop runs far
        // faster than real time, so it empties them itself every 8192 samples (some 40 frames of
        // the 4095 the queue holds), or they would fill and drop frames.
        const juce::int64 drainInterval = 8192;
        // Start position of the block after which the queue was last emptied.
        juce::int64 drained = 0;

        const int inputChannels = processor.getTotalNumInputChannels();
        const int outputChannels = processor.getTotalNumOutputChannels();
        // The same buffer carries the input in and the output back, so it needs the larger of the
        // two counts. It has at least two channels even for a processor that reports fewer.
        const int bufferChannels = juce::jmax (2, inputChannels, outputChannels);

        RenderResult result;
        result.output.setSize (2, (int) totalLength);
        // Stays silence if the processor has no output channel, as nothing is copied into it then.
        result.output.clear();

        juce::AudioBuffer<float> block (bufferChannels, options.blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (8192); // hosts reserve their MIDI buffer before playing

        BlockSizes sizes (options.blockSize, options.randomBlocks, options.seed);
        juce::int64 position = 0;
        size_t nextChange = 0;
        while (position < totalLength)
        {
            // Applies each change that is due by the start of this block, before the block is
            // processed. A change due inside a block therefore waits for the next one, and one due
            // after the start of the last block is not applied.
            for (; nextChange < changes.size() && changes[nextChange].sample <= position; ++nextChange)
                changes[nextChange].setting.parameter->setValueNotifyingHost (changes[nextChange].setting.normalised);

            // The last block is cut to what is left: 96000 samples in blocks of 512 are 187 full
            // blocks and one of 256.
            const int n = (int) juce::jmin ((juce::int64) sizes.next(), totalLength - position);
            // Refers to the memory of `block` without copying it, so the processor gets a buffer
            // of exactly n samples and no allocation is needed per block. Clearing it removes the
            // previous output, which would otherwise be fed back as input.
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), bufferChannels, n);
            view.clear();

            // Input left for this block, from n down to 0. A file of 1000 samples in blocks of 512
            // gives 512, then 488, then 1000 - 1024 = -24, which is raised to 0. The rest of the
            // view stays silent, which is how the tail comes about.
            const int available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, (juce::int64) inputLength - position);
            for (int c = 0; c < juce::jmin (2, inputChannels); ++c)
                if (available > 0)
                    view.copyFrom (c, 0, input.samples, c, (int) position, available);

            if (playHead.has_value())
                playHead->moveTo (position);

            // The MIDI buffer goes in empty and comes back with what the processor sends. Without
            // the clearing, events of one block would be handed in and collected again with the
            // next.
            midi.clear();
            processor.processBlock (view, midi);
            collectMidi (midi, position, result.midi);
            // `position` is still the start of the block just processed. With blocks of 512 the
            // first emptying follows the block at 8192, the next the one at 16384. With blocks
            // larger than the interval it happens after each block but the first.
            if (takeCommands != nullptr && position - drained >= drainInterval)
            {
                takeCommands->drainCapture();
                drained = position;
            }

            // A single output channel is written to both sides: for c = 1 the source index is held
            // at outputChannels - 1 = 0. Channels beyond the second are dropped.
            for (int c = 0; c < 2 && outputChannels > 0; ++c)
                result.output.copyFrom (c, (int) position, view, juce::jmin (c, outputChannels - 1), 0, n);

            position += n;
        }

        // Closes the take only after the tail, so the note-offs that come during the silence
        // belong to it, and before the processor's resources are released.
        if (takeCommands != nullptr)
            finishTake (*takeCommands, options);

        processor.releaseResources();
        processor.setPlayHead (nullptr);
        return result;
    }

    //==============================================================================
    /** An output must be a file in an existing folder. A folder given as the output, empty or
        not, is refused: replacing it with the file would delete it. So is anything else that is
        not a plain file (a named pipe, a device such as /dev/null), which the file would replace. */
    void checkOutputPath (const juce::File& target)
    {
        // A target that does not exist yet passes, provided its folder does. Nothing is created or
        // opened here, so the check can run before the render as well as before the writing.
        if (target.isDirectory())
            throw RenderError { "output is a folder, not a file: " + target.getFullPathName() };
        std::error_code error;
        // This overload reports failure through `error` instead of throwing. It follows symbolic
        // links, so a link to a plain file is accepted. A status that cannot be read is not
        // refused here; the writing itself reports the trouble then.
        const auto status = std::filesystem::status (target.getFullPathName().toStdString(), error);
        if (! error && std::filesystem::exists (status) && ! std::filesystem::is_regular_file (status))
            throw RenderError { "output is not a plain file: " + target.getFullPathName() };
        if (! target.getParentDirectory().isDirectory())
            throw RenderError { "output folder does not exist: " + target.getParentDirectory().getFullPathName() };
    }

    /** Writes through a temporary file in the target's folder, renamed over the target when complete. */
    template <typename WriteFunction>
    void writeReplacing (const juce::File& target, WriteFunction&& write)
    {
        checkOutputPath (target);

        // If `write` throws, the temporary file is deleted as the exception leaves this function
        // and the old target stays as it was. `write` must have closed its stream when it returns,
        // because the rename follows at once.
        juce::TemporaryFile temporary (target);
        write (temporary.getFile());
        if (! temporary.overwriteTargetFileWithTemporary())
            throw RenderError { "cannot write " + target.getFullPathName() };
    }

    void writeWav (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
    {
        writeReplacing (target, [&] (const juce::File& file)
        {
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            if (! stream->openedOk())
                throw RenderError { "cannot create " + file.getFullPathName() };

            juce::WavAudioFormat wav;
            // The writer takes over the stream only when it is created. The unique_ptr therefore
            // keeps it until the null check has passed, so that a rate or depth the format refuses
            // does not leak the stream, and a stream with two owners is not deleted twice.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
            if (writer == nullptr)
                throw RenderError { "cannot write a WAV file at " + juce::String (sampleRate) + " Hz" };
            stream.release(); // the writer owns it now

            if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
                throw RenderError { "writing the audio failed: " + target.getFullPathName() };
            // Destroying the writer completes the WAV header with the final length and closes the
            // file, which has to happen before writeReplacing() renames it.
            writer.reset();
        });
    }

    void writeMidiCsv (const juce::File& target, const std::vector<MidiEventRecord>& events, double sampleRate)
    {
        writeReplacing (target, [&] (const juce::File& file)
        {
            juce::FileOutputStream stream (file);
            if (! stream.openedOk())
                throw RenderError { "cannot create " + file.getFullPathName() };

            char line[128];
            for (const auto& event : events)
            {
                // An event at sample 24000 of a 48 kHz render with the bytes 144, 60 and 100 gives
                // "0.500000,24000,144,60,100". The exact sample stands beside the rounded seconds,
                // so a reader need not calculate back.
                std::snprintf (line, sizeof (line), "%.6f,%lld,%d,%d,%d\n", (double) event.sample / sampleRate,
                               (long long) event.sample, event.status, event.data1, event.data2);
                // The null line ending leaves the "\n" in the text untouched.
                stream.writeText (line, false, false, nullptr);
            }
            // The stream buffers its writes, so a full disk may show only at the flush; the status
            // is read after it for that reason.
            stream.flush();
            if (stream.getStatus().failed())
                throw RenderError { "writing the MIDI list failed: " + target.getFullPathName() };
        });
    }

    /** The folders the system gives this user and the instruments the scan finds, one a line. */
    void printScan()
    {
        // The scan is a method of the processor, so one is made just for this. It is not prepared
        // for playing.
        TalvikProcessor processor;
        std::cout << "settings folder: " << getSettingsFolder().getFullPathName() << "\n"
                  << "documents folder: " << getDocumentsFolder().getFullPathName() << "\n";
        for (const auto& d : processor.scanInstruments())
            std::cout << "instrument: " << d.name << " | " << d.pluginFormatName << " | " << d.fileOrIdentifier << "\n";
    }

    //==============================================================================
    int run (const juce::StringArray& args)
    {
        // A command line error throws from here, before any file is touched.
        const auto options = parseArguments (args);
        if (options.showHelp)
        {
            std::cout << usageText();
            return 0;
        }
        if (options.scan)
        {
            printScan();
            return 0;
        }

        // Before the render, so a long one is not wasted on an output that cannot be written.
        for (const auto& output : { options.outWav, options.outMidi, options.recordMidi, options.renderTakeWav })
            if (output.has_value())
                checkOutputPath (*output);

        // The input is read before the processor is made because a hosted instance is created with
        // the file's sample rate.
        const auto input = readInput (options.input);
        auto target = createProcessor (options, input.sampleRate);
        // The order state, instrument, settings lets the more specific option win: --instrument
        // replaces the instrument the state brought, and --set changes parameters on top of both.
        // Restoring the state last would undo the other two.
        if (options.stateIn.has_value())
            restoreState (*target.processor, *options.stateIn);
        if (options.instrument.has_value())
            loadInstrument (target, *options.instrument);
        applySettings (target, options.settings);
        dispatchPendingMessages();

        // Resolved before the render, so an unknown ID in --change ends the run at once and not
        // when its time comes.
        const auto changes = scheduleChanges (target, options.changes, input.sampleRate);
        // A null pointer tells render() not to record. The lookup runs only with --record, so a
        // plug-in without take commands can still be rendered.
        TakeCommandInterface* takeCommands = options.recordMidi.has_value() ? &findTakeCommands (target) : nullptr;
        const auto result = render (*target.processor, input, options, changes, takeCommands);
        // Taken after the render, so the saved state includes what --change set along the way.
        if (options.stateOut.has_value())
            saveState (*target.processor, *options.stateOut);

        if (options.outWav.has_value())
            writeWav (*options.outWav, result.output, input.sampleRate, options.wavBits);
        if (options.outMidi.has_value())
            writeMidiCsv (*options.outMidi, result.midi, input.sampleRate);

        std::cout << "rendered " << result.output.getNumSamples() << " samples at " << input.sampleRate << " Hz, "
                  << result.midi.size() << " MIDI events" << (target.hosted ? " (hosted VST3)" : " (in-process)") << "\n";
        return 0;
    }
}

int main (int argc, char** argv)
{
    // Sets up the message manager that dispatchPendingMessages() and the processors rely on. It
    // has to outlive them, and it does, because they are locals of functions that run() has left
    // before this object goes.
    const juce::ScopedJuceInitialiser_GUI framework;

    juce::StringArray args;
    // argv[0] is the program's own name and is left out.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        // Failures anywhere below arrive here as a RenderError, so the processor and the temporary
        // files are cleaned up by their destructors before the message is printed.
        return run (args);
    }
    catch (const RenderError& error)
    {
        std::cerr << "lumvo-render: error: " << error.message << "\n";
        if (error.exitCode == 2)
            std::cerr << usageText();
        return error.exitCode;
    }
}
