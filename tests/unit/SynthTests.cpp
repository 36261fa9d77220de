// The built-in synthesiser on its own: every preset over the whole keyboard, in tune by two
// pitch detectors, envelopes, glide, filter limits and voice handling measured on what it renders.

#include "engine/melody/PitchDetector.h"
#include "engine/synth/BuiltInSynth.h"
#include "engine/synth/PolyBlep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <juce_audio_formats/juce_audio_formats.h>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    /** One MIDI event at a sample position of a render. */
    struct Event
    {
        // Counted from the start of one call of play(), not from the life of the synthesiser: a
        // second call on the same synthesiser starts again at 0.
        int sample = 0;
        juce::MidiMessage message;
    };

    // A velocity of 0 still builds a note-on message here. MIDI reads that as a note-off, and one
    // of the voice cases below relies on it.
    Event on (int sample, int note, int velocity = 100, int channel = 1)
    {
        return { sample, juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity) };
    }
    Event off (int sample, int note, int channel = 1) { return { sample, juce::MidiMessage::noteOff (channel, note) }; }
    Event controller (int sample, int number, int channel = 1)
    {
        return { sample, juce::MidiMessage::controllerEvent (channel, number, 0) };
    }

    /** The settings a preset gets when it is chosen: its own attack, release, cutoff and
        resonance, and the given glide. */
    SynthSettings presetSettings (int preset, float glideMs = 0.0f)
    {
        // The initialiser follows the member order of SynthSettings: preset, attack, release,
        // cutoff, resonance, glide. Four of them are plain floats in a row, so a swapped pair
        // would compile and only show in the measurements.
        const auto& p = synthPresets[(size_t) preset];
        return { preset, p.attack, p.release, p.cutoff, p.resonance, glideMs };
    }

    /** Plays `events` through a freshly prepared synthesiser, in blocks of `blockSize`, and
        returns the first channel of `totalSamples` rendered samples. */
    std::vector<float> play (BuiltInSynth& synth, const SynthSettings& settings, const std::vector<Event>& events,
                             int totalSamples, int blockSize = 512)
    {
        // The synthesiser is used as it comes, so preparing it is up to the caller. Its voices
        // live on after the return, which lets a test call play() again to continue held notes
        // with other settings, or look at the voices.
        std::vector<float> out ((size_t) totalSamples, 0.0f);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int start = 0; start < totalSamples; start += blockSize)
        {
            // The last block may be shorter: 1200 samples in blocks of 512 give 512, 512 and 176.
            const int n = std::min (blockSize, totalSamples - start);
            buffer.clear();
            midi.clear();
            // The whole list is searched for each block, so the events need not be in order of
            // time. Positions become relative to the block: an event at 1100 lands at 76 in the
            // block that starts at 1024. Events at the same sample keep their order in the list,
            // because the MIDI buffer inserts a new one behind those already there.
            for (const auto& e : events)
                if (e.sample >= start && e.sample < start + n)
                    midi.addEvent (e.message, e.sample - start);
            synth.renderWithMidi (buffer, n, midi, settings);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.begin() + start);
        }
        return out;
    }

    // For tests that need only the sound: the synthesiser is local and gone on return. Tests that
    // look at voices afterwards use the overload above with their own instance.
    std::vector<float> play (const SynthSettings& settings, const std::vector<Event>& events, int totalSamples,
                             float rate = 48000.0f)
    {
        BuiltInSynth synth;
        synth.prepare (rate);
        return play (synth, settings, events, totalSamples);
    }

    // Takes its own copy because it sorts. With an even count it returns the upper of the two
    // middle values. No readings give 0, which no pitch check accepts, so a detector that heard
    // nothing fails the test instead of passing unnoticed.
    double median (std::vector<double> v)
    {
        if (v.empty())
            return 0.0;
        std::sort (v.begin(), v.end());
        return v[v.size() / 2];
    }

    // Positive when f is above the reference; 100 cents are a semitone. A reading of 0 Hz gives
    // minus infinity, which fails a tolerance check.
    double cents (double f, double reference) { return 1200.0 * std::log2 (f / reference); }

    /** The project's own pitch detector: the median of its voiced readings between two times. */
    double ownPitch (const std::vector<float>& signal, double rate, double fromSec, double toSec)
    {
        PitchDetector detector;
        detector.prepare (rate);
        std::vector<double> readings;
        // The detector hears the signal from its first sample, and only the readings are limited
        // to the time range. A reading carries the time of the sample that completed it, so it
        // describes sound from before that moment.
        for (size_t i = 0; i < signal.size(); ++i)
            if (detector.pushSample (signal[i]))
            {
                const auto result = detector.analyse();
                const double t = (double) i / rate;
                if (result.voiced && t >= fromSec && t <= toSec)
                    readings.push_back (result.freqHz);
            }
        return median (readings);
    }

    std::string scratchFile (const std::string& name)
    {
        // The process id keeps test processes that run at the same time from overwriting each
        // other's files; within one process the name has to tell the files apart.
        const auto* dir = std::getenv ("TMPDIR");
        return std::string (dir != nullptr ? dir : "/tmp") + "/lumvo-synth-" + std::to_string (getpid()) + "-" + name;
    }

    bool writeWav (const std::string& path, const std::vector<float>& signal, double rate)
    {
        juce::File file (path);
        // A JUCE file stream opened on an existing file appends to it, so a leftover file would
        // put old audio in front of the new.
        file.deleteFile();
        juce::WavAudioFormat format;
        // With 32 bits JUCE writes floating-point WAV samples, so no quantisation is added before
        // aubio reads them. The writer owns the stream once it is created, and its destruction on
        // return completes the file before another program opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (file), rate, 1, 32, {}, 0));
        if (writer == nullptr)
            return false;
        const float* channels[] = { signal.data() };
        return writer->writeFromFloatArrays (channels, 1, (int) signal.size());
    }

    /** aubio's reading (aubiopitch, YIN) between two times; 0 when aubio cannot run. */
    double aubioPitch (const std::vector<float>& signal, double rate, double fromSec, double toSec, const std::string& name)
    {
        const auto wav = scratchFile (name + ".wav"), txt = scratchFile (name + ".txt");
        if (! writeWav (wav, signal, rate))
            return 0.0;
        // The paths stand between single quotes in a shell command, so the name passed in must not
        // hold a quote itself; testName() reduces preset names to letters, digits and underscores
        // for this. The very low silence threshold of -100 dB keeps quiet presets from being
        // skipped as silence.
        const auto command = "/usr/bin/aubiopitch -p yin -B 4096 -H 512 -s -100 -i '" + wav + "' > '" + txt + "' 2>/dev/null";
        const bool ran = std::system (command.c_str()) == 0;
        std::vector<double> readings;
        std::ifstream in (txt);
        double t = 0.0, f = 0.0;
        // The tool prints one time and one frequency per line. A frequency of 0 means that no
        // pitch was found there and is left out, and after a failed run nothing is read, so the
        // median becomes 0.
        while (ran && in >> t >> f)
            if (t >= fromSec && t <= toSec && f > 0.0)
                readings.push_back (f);
        std::remove (wav.c_str());
        std::remove (txt.c_str());
        return median (readings);
    }

    /** Magnitude of the component at `hz` over the signal from `from` on, Hann-windowed. */
    double magnitudeAt (const std::vector<float>& signal, double rate, size_t from, size_t length, double hz)
    {
        // This is one term of a Fourier transform at a freely chosen frequency, not tied to the
        // bins of a transform of that length. The result is not scaled by the length, so only
        // magnitudes of equal length can be compared. The caller must make sure that from + length
        // stays within the signal.
        double re = 0.0, im = 0.0;
        const double w = juce::MathConstants<double>::twoPi * hz / rate;
        for (size_t i = 0; i < length; ++i)
        {
            // The window keeps a strong component from leaking over its neighbours. Over 2 s its
            // main lobe ends 1 Hz to either side of a component, which is what lets two partials
            // less than 2 Hz apart be told apart.
            const double window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (double) i / (double) length);
            const double x = signal[from + i] * window;
            re += x * std::cos (w * (double) i);
            im -= x * std::sin (w * (double) i);
        }
        return std::sqrt (re * re + im * im);
    }

    /** The frequency of the strongest component between two frequencies, in steps of `step` Hz. */
    double strongestBetween (const std::vector<float>& signal, double rate, size_t from, size_t length,
                             double low, double high, double step)
    {
        // The start of -1 lets the first frequency win whatever its magnitude, and of equal
        // magnitudes the lowest frequency stays. If the range holds no peak the result is one of
        // its ends, so callers choose a range that encloses the component they expect.
        double best = low, bestMagnitude = -1.0;
        for (double hz = low; hz <= high; hz += step)
            if (const double m = magnitudeAt (signal, rate, from, length, hz); m > bestMagnitude)
            {
                bestMagnitude = m;
                best = hz;
            }
        return best;
    }

    /** The largest magnitude in each window of `window` samples. */
    std::vector<double> peakEnvelope (const std::vector<float>& signal, int window)
    {
        std::vector<double> out;
        // An incomplete window at the end is dropped, since its peak could miss the top of the
        // waveform and look like a fall in level.
        for (size_t start = 0; start + (size_t) window <= signal.size(); start += (size_t) window)
        {
            double peak = 0.0;
            for (size_t i = start; i < start + (size_t) window; ++i)
                peak = std::max (peak, (double) std::abs (signal[i]));
            out.push_back (peak);
        }
        return out;
    }

    /** Seconds from `fromSec` until the envelope first reaches (rising) or falls below (falling) `level`. */
    double timeToReach (const std::vector<double>& envelope, double windowSec, double fromSec, double level, bool rising)
    {
        // The time returned is the end of the window that meets the level, so it can be late by up
        // to one window. With 2 ms windows and a start at 0.55 s the search begins at window 275;
        // a hit there gives 276 x 0.002 - 0.55 = 0.002 s. If the level is not met the result is
        // -1, which fails the comparisons that use it.
        for (size_t w = (size_t) std::round (fromSec / windowSec); w < envelope.size(); ++w)
            if (rising ? envelope[w] >= level : envelope[w] < level)
                return (double) (w + 1) * windowSec - fromSec;
        return -1.0;
    }

    int presetNamed (const char* name)
    {
        for (size_t i = 0; i < synthPresets.size(); ++i)
            if (std::string (synthPresets[i].name) == name)
                return (int) i;
        // A non-fatal failure can be raised in a function that returns a value, where a fatal
        // assertion cannot. The test then runs on with preset 0 but is already marked as failed.
        ADD_FAILURE() << "no preset " << name;
        return 0;
    }

    std::string testName (std::string text)
    {
        // "Bass - Sub" becomes "Bass___Sub". The cast matters because std::isalnum is undefined
        // for negative values, which a plain char can hold.
        for (auto& c : text)
            if (! std::isalnum ((unsigned char) c))
                c = '_';
        return text;
    }
}

//==============================================================================
// The pitch a note reads: the preset's oscillators sound the note's frequency (with its octave
// shift), the sine an octave below it when the preset has one, and the second oscillator at its
// interval and detune. The period the detectors find is that of the lowest exactly tuned partial;
// a detuned second oscillator pulls the reading towards its own pitch (divided down to the same
// harmonic), so the reading must lie between the two, within 1 cent. Where nothing is detuned
// that span is a single frequency. A weak sub oscillator may be heard as the octave above it,
// so the tuning is judged on the reading taken to the fundamental's octave; the octaves
// themselves are checked on their own below.
struct ExpectedPitch
{
    double fundamental = 0.0;   // the exact one
    double pulledTo = 0.0;      // where the second oscillator pulls it
};

// Returns the two ends of the span in which a detector's reading may lie, not yet widened by the
// tolerance. Without a second oscillator both ends are the same.
static ExpectedPitch expectedPitch (const SynthPreset& p, int note)
{
    // Note 69 is 440 Hz, and each octave of shift counts as 12 notes: shifted down by one octave,
    // note 69 gives 220 Hz.
    const double f = 440.0 * std::pow (2.0, (note + 12 * p.octaveShift - 69) / 12.0);
    const double fundamental = p.subLevel > 0.0f ? 0.5 * f : f;
    if (p.osc2Mix <= 0.0f)
        return { fundamental, fundamental };
    const double f2 = f * std::pow (2.0, p.osc2Semitones / 12.0 + p.osc2Cents / 1200.0);
    // Finds which harmonic of the fundamental the second oscillator is nearest to and divides its
    // frequency down by that number. At 19 semitones above 440 Hz it sounds 1318.51 Hz, a ratio of
    // 2.997 that rounds to 3, so it pulls towards 439.50 Hz, about 2 cents flat. The lower bound
    // of 1 avoids a division by 0 for an oscillator far below the fundamental.
    const double harmonic = std::max (1.0, std::round (f2 / fundamental));
    return { fundamental, f2 / harmonic };
}

// Renders note 69 with each preset's own settings and asks two independent detectors for its
// pitch. A missing or failing aubiopitch reads as 0 Hz and fails the lower bound, so this test
// needs the tool installed at the path used above.
TEST (SynthPitch, EveryPresetPlaysInTuneByBothDetectors)
{
    constexpr double rate = 48000.0;
    for (int preset = 0; preset < (int) synthPresets.size(); ++preset)
    {
        const auto& p = synthPresets[(size_t) preset];
        SCOPED_TRACE (p.name);
        const auto signal = play (presetSettings (preset), { on (0, 69) }, (int) (1.6 * rate), (float) rate);
        const auto expected = expectedPitch (p, 69);
        // The two ends may come in either order, because a second oscillator can be tuned above or
        // below. Sorting them first makes the one-cent margin widen the span on both sides.
        const double low = std::min (expected.fundamental, expected.pulledTo) * std::pow (2.0, -1.0 / 1200.0);
        const double high = std::max (expected.fundamental, expected.pulledTo) * std::pow (2.0, 1.0 / 1200.0);

        const auto toFundamentalOctave = [&] (double hz)
        {
            // Moves a reading by whole octaves to the one nearest the fundamental. With a
            // fundamental of 220 Hz a reading of 440.2 Hz is 1.0007 octaves up, which rounds to 1
            // and gives 220.1 Hz. Being out of tune is kept; only the octave is removed. A reading
            // of 0 is passed through because it has no logarithm.
            return hz > 0.0 ? hz * std::pow (2.0, -std::round (std::log2 (hz / expected.fundamental))) : 0.0;
        };
        const double ours = toFundamentalOctave (ownPitch (signal, rate, 0.4, 1.5));
        const double theirs = toFundamentalOctave (aubioPitch (signal, rate, 0.4, 1.5, testName (p.name)));
        std::printf ("  %-14s note 69: own %.3f Hz, aubio %.3f Hz, expected %.3f Hz (pulled towards %.3f Hz): "
                     "%+.2f / %+.2f cents from it\n", p.name, ours, theirs, expected.fundamental, expected.pulledTo,
                     cents (ours, expected.fundamental), cents (theirs, expected.fundamental));
        EXPECT_GE (ours, low);
        EXPECT_LE (ours, high);
        EXPECT_GE (theirs, low) << "aubiopitch (Debian package aubio-tools)";
        EXPECT_LE (theirs, high) << "aubiopitch (Debian package aubio-tools)";
    }
}

// The detectors hear a detuned pair as one pitch between its two oscillators; the spectrum
// separates them. Oscillator 1 of every preset must sit on its note (with the octave shift)
// within a cent: the strongest component near it, searched up to half way to the nearest other
// component (the second oscillator's partials, and the mirror image tanh makes of them below).
static double peakFrequency (const std::vector<float>& signal, double rate, size_t from, size_t length,
                             double low, double high)
{
    // The window is applied once up front, since the same samples are then measured at 41
    // frequencies. The samples from + length must exist in the signal.
    std::vector<double> windowed (length);
    for (size_t i = 0; i < length; ++i)
        windowed[i] = signal[from + i] * (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (double) i / (double) length));

    const auto magnitude = [&] (double hz)
    {
        // A rotating phasor instead of a sine and a cosine per sample.
        const double w = juce::MathConstants<double>::twoPi * hz / rate;
        // Multiplying by this fixed step turns the phasor by the angle of one sample, so the loop
        // needs no trigonometric call. In double precision the rounding stays negligible over the
        // lengths used here.
        const double stepRe = std::cos (w), stepIm = -std::sin (w);
        double re = 1.0, im = 0.0, sumRe = 0.0, sumIm = 0.0;
        for (size_t i = 0; i < length; ++i)
        {
            sumRe += windowed[i] * re;
            sumIm += windowed[i] * im;
            const double nextRe = re * stepRe - im * stepIm;
            // The new real part is held in a temporary because this line still needs the old one.
            im = re * stepIm + im * stepRe;
            re = nextRe;
        }
        return std::sqrt (sumRe * sumRe + sumIm * sumIm);
    };
    const int steps = 40;
    const double stepHz = (high - low) / steps;
    std::vector<double> m;
    for (int k = 0; k <= steps; ++k)
        m.push_back (magnitude (low + k * stepHz));
    const auto best = (int) (std::max_element (m.begin(), m.end()) - m.begin());
    // A parabola needs a neighbour on both sides. The edge itself is returned instead, and as it
    // lies several cents from the note in a normal range, the caller's one-cent check then fails.
    if (best == 0 || best == steps)
        return low + best * stepHz;   // at the edge: no peak inside the range
    // Fits a parabola through the logarithms of the three highest points and returns its top,
    // which is much finer than the grid. For a = 1, b = 2 and c = 1.5 the offset is 0.5 x (-0.5) /
    // (-1.5) = 0.17 of a step towards c. With a range of 10 cents to either side one step is half
    // a cent, too coarse on its own for a limit of one cent.
    const double a = std::log (m[(size_t) best - 1]), b = std::log (m[(size_t) best]), c = std::log (m[(size_t) best + 1]);
    return low + (best + 0.5 * (a - c) / (a - 2.0 * b + c)) * stepHz;
}

// Unlike the detector test above, this one does not fold octaves or allow for a pull: it looks at
// the first oscillator's own line in the spectrum.
TEST (SynthPitch, EveryPresetSoundsItsNoteWithinACent)
{
    constexpr double rate = 48000.0;
    for (int preset = 0; preset < (int) synthPresets.size(); ++preset)
    {
        const auto& p = synthPresets[(size_t) preset];
        SCOPED_TRACE (p.name);
        auto settings = presetSettings (preset);
        settings.attack = 0.005f;   // the slow pads reach their level at once
        const auto signal = play (settings, { on (0, 69, 127) }, (int) (2.2 * rate), (float) rate);

        const double f = 440.0 * std::pow (2.0, p.octaveShift);
        const double f2 = f * std::pow (2.0, p.osc2Semitones / 12.0 + p.osc2Cents / 1200.0);
        double halfWay = 10.0;   // cents
        // Narrows the search so that a partial of the second oscillator cannot win. A partner 12
        // cents up halves to 6 cents on each side; one 30 cents up would allow 15, so the limit of
        // 10 stays. Higher partials count when the second oscillator lies lower: an octave down
        // and 8 cents sharp puts its second partial 8 cents away, which leaves 4. Partials that
        // coincide with the note are skipped, as they would shrink the range to nothing.
        for (int h = 1; h <= 16 && p.osc2Mix > 0.0f; ++h)
            if (const double apart = std::abs (1200.0 * std::log2 (h * f2 / f)); apart > 0.01)
                halfWay = std::min (halfWay, 0.5 * apart);

        // The measured stretch runs from 0.05 s to 2.05 s, past the short attack and inside the
        // 2.2 s rendered.
        const double found = peakFrequency (signal, rate, (size_t) (0.05 * rate), (size_t) (2.0 * rate),
                                            f * std::pow (2.0, -halfWay / 1200.0), f * std::pow (2.0, halfWay / 1200.0));
        std::printf ("  %-14s oscillator 1 at %.3f Hz for %.3f Hz: %+.3f cents\n", p.name, found, f, cents (found, f));
        EXPECT_NEAR (cents (found, f), 0.0, 1.0);
    }
}

TEST (SynthPitch, OctaveShiftsAndSecondOscillatorsSoundWhereThePresetsPutThem)
{
    constexpr double rate = 48000.0;
    const auto indexOf = presetNamed;

    // "Bass - Sub": two octaves below the played note, read as such by both detectors.
    {
        const auto signal = play (presetSettings (indexOf ("Bass - Sub")), { on (0, 69) }, (int) (1.6 * rate), (float) rate);
        // The readings are used without folding to an octave, so one that is an octave off fails
        // by 1200 cents.
        const double ours = ownPitch (signal, rate, 0.4, 1.5), theirs = aubioPitch (signal, rate, 0.4, 1.5, "sub");
        std::printf ("  Bass - Sub note 69: own %.3f Hz, aubio %.3f Hz\n", ours, theirs);
        EXPECT_NEAR (cents (ours, 110.0), 0.0, 1.0);
        EXPECT_NEAR (cents (theirs, 110.0), 0.0, 1.0);
    }

    // "Bass - Reese" (octave -1): note 57 plays 110 Hz; its partner 30 cents above is there too.
    {
        // The synthesiser is kept here because the test also reads the frequency its first voice
        // was given.
        BuiltInSynth synth;
        synth.prepare ((float) rate);
        const auto signal = play (synth, presetSettings (indexOf ("Bass - Reese")), { on (0, 57) }, (int) (2.5 * rate));
        EXPECT_FLOAT_EQ (synth.voices[0].frequency, 110.0f);
        // Note 57 is 220 Hz and the shift of one octave makes it 110 Hz; 30 cents above that is
        // 111.92 Hz. The two searches meet near 111 Hz, between the components, and the 2 s window
        // is long enough to separate them.
        const double peak = strongestBetween (signal, rate, (size_t) (0.5 * rate), (size_t) (2.0 * rate), 108.0, 110.9, 0.05);
        const double partner = strongestBetween (signal, rate, (size_t) (0.5 * rate), (size_t) (2.0 * rate), 111.0, 113.0, 0.05);
        std::printf ("  Bass - Reese note 57: components at %.2f Hz and %.2f Hz\n", peak, partner);
        EXPECT_NEAR (peak, 110.0, 0.15);
        EXPECT_NEAR (partner, 110.0 * std::pow (2.0, 30.0 / 1200.0), 0.15);
    }

    // "Bell": the second oscillator 19 semitones up, an octave and a tempered fifth, not the
    // third harmonic 1.5 Hz higher.
    {
        const auto signal = play (presetSettings (indexOf ("Bell")), { on (0, 69) }, (int) (2.5 * rate), (float) rate);
        // This is 1318.51 Hz, while the third harmonic of 440 Hz is 1320 Hz. The tolerance of 0.2
        // Hz below is narrow enough to tell which of the two sounds.
        const double fifth = 440.0 * std::pow (2.0, 19.0 / 12.0);
        const double peak = strongestBetween (signal, rate, (size_t) (0.2 * rate), (size_t) (2.0 * rate), 1300.0, 1340.0, 0.05);
        std::printf ("  Bell note 69: strongest component near the twelfth at %.2f Hz (tempered %.2f Hz)\n", peak, fifth);
        EXPECT_NEAR (peak, fifth, 0.2);
    }
}

//==============================================================================
TEST (SynthSafety, EveryPresetOverTheWholeKeyboardStaysFinite)
{
    // An attack of -1 marks the row that keeps the preset's own settings; the zeros beside it are
    // not used.
    struct Setting { const char* name; float attack, release, cutoff, reso, glide; };
    const Setting settings[] = {
        { "the preset's own values", -1.0f, 0, 0, 0, 0 },
        { "extremes: open filter, highest resonance, glide", 0.001f, 0.01f, 16000.0f, 0.95f, 500.0f },
        { "lowest cutoff", 0.001f, 0.05f, 40.0f, 0.95f, 0.0f },
        { "a resonance beyond its range, held at 0.97", 0.001f, 0.05f, 16000.0f, 5.0f, 0.0f },
    };
    // Counted over one combination of rate, preset and settings and set back to 0 after its check.
    // Otherwise one bad combination would make all later ones fail too.
    int nonFinite = 0, denormal = 0, loud = 0;
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f })
        for (int preset = 0; preset < (int) synthPresets.size(); ++preset)
            for (const auto& s : settings)
            {
                auto synthSettings = presetSettings (preset);
                if (s.attack > 0.0f)
                    synthSettings = { preset, s.attack, s.release, s.cutoff, s.reso, s.glide };
                BuiltInSynth synth;
                synth.prepare (rate);
                juce::AudioBuffer<float> buffer (1, 128);
                juce::MidiBuffer midi;
                for (int note = 0; note < 128; ++note)
                {
                    midi.clear();
                    // The velocity runs from 1 to 127 and then starts again at 1 for note 127. It
                    // must not reach 0, which would turn the note-on into a note-off.
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (1 + note % 127)), 0);
                    // Releases the note started three blocks earlier: while note 10 starts, note 7
                    // ends. So several notes overlap in different stages. The first three blocks
                    // send a note-off for notes 125 to 127, which have not been played yet, and so
                    // also cover a note-off without its note.
                    midi.addEvent (juce::MidiMessage::noteOff (1, (note + 125) % 128), 64);
                    buffer.clear();
                    synth.renderWithMidi (buffer, 128, midi, synthSettings);
                    for (int i = 0; i < 128; ++i)
                    {
                        const float x = buffer.getSample (0, i);
                        // Finiteness needs its own count, because a comparison with NaN is false
                        // and the loudness check below would let it through.
                        nonFinite += std::isfinite (x) ? 0 : 1;
                        denormal += std::fpclassify (x) == FP_SUBNORMAL ? 1 : 0;
                        // Eight voices share the output, and in the per-sample form below a voice
                        // stays within 1 before the output gain: tanh, the envelope and the
                        // velocity factor are each at most 1. A larger sum would mean that a voice
                        // left its range.
                        loud += std::abs (x) > 8.0f * BuiltInSynth::outputGain ? 1 : 0;
                    }
                }
                EXPECT_EQ (nonFinite + denormal + loud, 0)
                    << synthPresets[(size_t) preset].name << " at " << rate << " Hz with " << s.name;
                nonFinite = denormal = loud = 0;
            }
}

// The voice computes its sample in passes over a chunk, with its own exponential, tangent,
// tanh and sine; the plain per-sample form with the library's functions must sound the same.
struct PerSampleVoice
{
    // Held by reference, so the preset must outlive the voice. The members up to the noise source
    // are filled in this order by the braces in the test below; the rest start as a new note does,
    // with phases, envelopes and filter at 0 and both envelopes in their attack.
    const SynthPreset& p;
    float rate, attack, release, cutoff, resonance, velocity, frequency;
    juce::Random noise;
    float t1 = 0, t2 = 0, tSub = 0, amp = 0, filterEnv = 0, s1 = 0, s2 = 0;
    int ampStage = 1, filterStage = 1;

    // Gives the raw waveform at phase t, from 0 up to 1, with dt the phase moved per sample. The
    // saw jumps once per cycle and gets one correction. The square jumps up at 0 and down at 0.5,
    // so it needs a second one of opposite sign, half a cycle on. At t = 0 the saw gives -1 - (-1)
    // = 0, the middle of its jump. Sine and triangle have no jump to smooth.
    static float wave (int w, float t, float dt)
    {
        switch (w)
        {
            case 0:  return std::sin (2.0f * juce::MathConstants<float>::pi * t);
            case 1:  return 2.0f * t - 1.0f - polyBlep (t, dt);
            case 2:  return (t < 0.5f ? 1.0f : -1.0f) + polyBlep (t, dt) - polyBlep (std::fmod (t + 0.5f, 1.0f), dt);
            default: return 1.0f - 4.0f * std::abs (t - 0.5f);
        }
    }

    // The stages are numbered 1 attack, 2 decay, 3 sustain, 4 release and 0 finished. A release
    // starts from whatever level the envelope has reached, also in the middle of the attack.
    void noteOff() { ampStage = 4; if (filterStage != 0) filterStage = 4; }

    float next()
    {
        // The order within a sample is part of what is compared. The oscillators are read before
        // their phases move, so a note starts at phase 0, while the envelopes move before they are
        // used. With an attack of 0.02 s at 44100 Hz the first sample therefore has a level of
        // 1/882, not 0.
        const float dt1 = frequency / rate;
        const float dt2 = dt1 * std::pow (2.0f, p.osc2Semitones / 12.0f) * std::pow (2.0f, p.osc2Cents / 1200.0f);
        // A random number is drawn only for a preset with noise, one per sample. A draw too many
        // or too few would shift the sequence against the synthesiser's and make the two outputs
        // differ from then on.
        const float mix = (1.0f - p.osc2Mix) * wave (p.osc1Wave, t1, dt1) + p.osc2Mix * wave (p.osc2Wave, t2, dt2)
                          + p.subLevel * std::sin (2.0f * juce::MathConstants<float>::pi * tSub)
                          + p.noiseLevel * (p.noiseLevel != 0.0f ? 2.0f * std::min (noise.nextFloat(), 0.9999999f) - 1.0f : 0.0f);
        // Subtracting the whole part brings the phase back into one cycle even after a step of
        // several cycles.
        t1 += dt1; t1 -= std::floor (t1);
        t2 += dt2; t2 -= std::floor (t2);
        tSub += 0.5f * dt1; tSub -= std::floor (tSub);

        // The filter envelope falls by e in 0.3 x its decay time, in both decay and release. The
        // lower bound of one sample keeps a decay time of 0 from dividing by 0.
        const float filterE = std::exp (-1.0f / std::max (rate * p.filterEnvDecay * 0.3f, 1.0f));
        // The rise takes a fixed millisecond, whatever the amplitude attack is. The decay aims at
        // 0, not at a sustain level, so a long held note ends up with the plain cutoff.
        if (filterStage == 1) { filterEnv += 1.0f / std::max (rate * 0.001f, 1.0f); if (filterEnv >= 1.0f) { filterEnv = 1.0f; filterStage = 2; } }
        else if (filterStage == 2) { filterEnv -= (1.0f - filterE) * filterEnv; if (filterEnv < 0.0001f) filterStage = 3; }
        else if (filterStage == 4) { filterEnv -= (1.0f - filterE) * filterEnv; if (filterEnv < 0.00001f) filterEnv = 0.0f, filterStage = 0; }
        else filterEnv = 0.0f;

        if (ampStage == 1) { amp += 1.0f / std::max (attack * rate, 1.0f); if (amp >= 1.0f) { amp = 1.0f; ampStage = 2; } }
        else if (ampStage == 2)
        {
            // Approaches the sustain level exponentially and settles on it once closer than
            // 0.0001, since the curve itself would not arrive. With a sustain of 0 this leads to a
            // level of exactly 0 in the sustain stage.
            amp -= (1.0f - std::exp (-1.0f / std::max (p.decay * rate * 0.3f, 1.0f))) * (amp - p.sustain);
            if (std::abs (amp - p.sustain) < 0.0001f) ampStage = 3;
        }
        else if (ampStage == 3) amp = p.sustain;
        else if (ampStage == 4)
        {
            // Removes the same fraction of the level in each sample. From full level down to
            // 0.00001 takes ln(100000) = 11.5 time constants, or about 3.5 x the release time;
            // then the voice is finished.
            amp -= (1.0f - std::exp (-1.0f / std::max (rate * release * 0.3f, 1.0f))) * amp;
            if (amp < 0.00001f) amp = 0.0f, ampStage = 0;
        }

        // The envelope amount counts in octaves, and the velocity scales the cutoff from 0.6 up to
        // 1; velocity 64 of 127 gives 0.80. The limits come last, so they hold for the final
        // value. The upper one also keeps the tangent below away from its pole at half the sample
        // rate.
        const float fc = std::clamp (cutoff * std::pow (2.0f, filterEnv * p.filterEnvAmount) * (0.4f * velocity + 0.6f), 30.0f, 0.45f * rate);
        const float g = std::tan (juce::MathConstants<float>::pi * fc / rate);
        // The damping falls from 2 without resonance to 0.06 at the highest resonance allowed. The
        // limit of 0.97 keeps it above 0, so the filter does not ring on by itself.
        const float k = 2.0f - 2.0f * std::clamp (resonance, 0.0f, 0.97f);
        const float a1 = 1.0f / (1.0f + g * (g + k)), a2 = g * a1, a3 = g * a2;
        const float u = mix - s2, bp = a1 * s1 + a2 * u, lp = s2 + a2 * s1 + a3 * u;
        // Both states are updated after the outputs have been computed from the old ones. Moving
        // either update up would change the filter.
        s1 = 2.0f * bp - s1;
        s2 = 2.0f * lp - s2;
        // The drive comes before the envelope and the velocity factor, so the distortion does not
        // fade as the note dies away. The output gain is not included; the test applies it.
        return std::tanh (p.drive * lp) * amp * (0.65f * velocity + 0.35f);
    }
};

// Plays one note through the synthesiser and through the form above and compares them sample by
// sample, over attack, decay and the start of the release.
TEST (SynthSafety, EveryPresetSoundsAsThePerSampleForm)
{
    double largest = 0.0;
    for (const float rate : { 44100.0f, 96000.0f })
        for (int preset = 0; preset < (int) synthPresets.size(); ++preset)
        {
            const auto& p = synthPresets[(size_t) preset];
            SCOPED_TRACE (testing::Message() << p.name << " at " << rate << " Hz");
            // Each preset is tested on another note, which spreads the comparison over the
            // keyboard. The note stays within MIDI's 127 up to preset index 27, where it is 45 +
            // 81 = 126.
            const int note = 45 + 3 * preset, velocity = 90;
            const float attack = 0.02f, release = 0.1f, cutoff = p.cutoff, reso = 0.6f;
            BuiltInSynth synth;
            synth.prepare (rate);
            // The noise source is copied from the voice after prepare() and before anything is
            // played, so both draw the same random numbers. A fresh synthesiser gives its first
            // note to voice 0, the one copied.
            PerSampleVoice reference { p, rate, attack, release, cutoff, reso, velocity / 127.0f,
                                       440.0f * std::pow (2.0f, (note + 12 * p.octaveShift - 69) / 12.0f), synth.voices[0].noise };
            const int offAt = (int) (0.3f * rate), total = (int) (0.6f * rate);
            const auto out = play (synth, { preset, attack, release, cutoff, reso, 0.0f },
                                   { on (0, note, velocity), off (offAt, note) }, total);
            double worst = 0.0;
            for (int i = 0; i < total; ++i)
            {
                // The release is set before the sample at offAt is computed, so it already shapes
                // that sample, as the event at that position does in the synthesiser.
                if (i == offAt)
                    reference.noteOff();
                worst = std::max (worst, std::abs ((double) out[(size_t) i] - BuiltInSynth::outputGain * reference.next()));
            }
            // Single-precision rounding in a resonant filter: a few 1e-5, some 80 dB below the voice.
            EXPECT_LT (worst, 1e-4) << "largest difference";
            largest = std::max (largest, worst);
        }
    std::printf ("  largest difference from the per-sample form over every preset: %.2e\n", largest);
}

TEST (SynthSafety, PhasesStayInOneCycleWhenTheIncrementExceedsIt)
{
    // At 8 kHz the highest note's second oscillator an octave and a fifth up moves more than a
    // whole cycle per sample.
    for (const char* name : { "Bell", "Pad - Air", "Lead - Square" })
    {
        SCOPED_TRACE (name);
        const int preset = presetNamed (name);
        BuiltInSynth synth;
        // Note 127 is 12544 Hz, which at this rate moves the phase by 1.57 cycles per sample; 19
        // semitones higher it is 4.7 cycles. Taking off a single cycle per sample would let the
        // phase run away.
        synth.prepare (8000.0f);
        const auto signal = play (synth, presetSettings (preset), { on (0, 127), on (0, 120) }, 8000);
        for (const auto& voice : synth.voices)
        {
            EXPECT_GE (voice.phase1, 0.0f);
            EXPECT_LT (voice.phase1, 1.0f);
            EXPECT_GE (voice.phase2, 0.0f);
            EXPECT_LT (voice.phase2, 1.0f);
            EXPECT_LT (voice.subPhase, 1.0f);
        }
        // A NaN fails this as well, because its comparison is false.
        EXPECT_TRUE (std::all_of (signal.begin(), signal.end(), [] (float x) { return std::abs (x) < 1.0f; }));
    }
}

TEST (SynthSafety, NoisePresetsRenderTheSameEveryTime)
{
    for (const char* name : { "Pad - Air", "Strings" })
    {
        SCOPED_TRACE (name);
        const int preset = presetNamed (name);
        const std::vector<Event> chord { on (0, 60), on (0, 64), on (100, 67), off (20000, 64) };
        BuiltInSynth first, second;
        first.prepare (48000.0f);
        second.prepare (48000.0f);
        const auto a = play (first, presetSettings (preset), chord, 30000);
        const auto b = play (second, presetSettings (preset), chord, 30000);
        // Notes 60 and 67 are still held at this point. Preparing again has to clear them and put
        // the noise back to its start, or the second rendering could not match the first.
        first.prepare (48000.0f);
        const auto again = play (first, presetSettings (preset), chord, 30000);
        // Compared bit for bit, with no tolerance.
        EXPECT_TRUE (a == b) << "two synthesisers rendered the same notes differently";
        EXPECT_TRUE (a == again) << "a prepared synthesiser rendered the same notes differently";
    }
}

TEST (SynthSafety, EachVoiceDrawsItsOwnNoise)
{
    // The same note struck twice at once takes two voices with the same oscillators. Were their
    // noise the same draw, the pair would sound exactly twice one voice (the noise adding in
    // amplitude, a hiss 6 dB up); each voice's own noise leaves a difference of the noise's
    // size (2.4 % and 1 % of the pair's level for these presets, exactly 0 for one draw).
    for (const char* name : { "Pad - Air", "Strings" })
    {
        SCOPED_TRACE (name);
        const auto settings = presetSettings (presetNamed (name));
        const auto one = play (settings, { on (0, 60) }, 9600);
        const auto two = play (settings, { on (0, 60), on (0, 60) }, 9600);
        double difference = 0.0, level = 0.0;
        for (size_t i = 4800; i < one.size(); ++i)
        {
            difference += std::pow ((double) two[i] - 2.0 * one[i], 2.0);
            level += std::pow ((double) two[i], 2.0);
        }
        ASSERT_GT (level, 0.0);
        EXPECT_GT (std::sqrt (difference / level), 0.005) << "two voices drew the same noise";
    }
}

//==============================================================================
TEST (SynthEnvelopes, AttackAndReleaseTakeTheirTimes)
{
    // "Organ" holds its level (sustain 1); note 96 repeats its waveform within a millisecond,
    // so the peak of each 2 ms window follows the envelope. The attack is linear, the release
    // falls by e every 0.3 x release seconds: 20 dB in 0.691 x release.
    constexpr double rate = 48000.0, windowSec = 0.002;
    struct Case { float attack, release; };
    const Case cases[] = { { 0.005f, 0.05f }, { 0.05f, 0.2f }, { 0.3f, 1.0f }, { 1.0f, 2.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "attack " << c.attack << " s, release " << c.release << " s");
        // The note is held for half a second after its attack, so the level has settled before the
        // release begins.
        const double offSec = c.attack + 0.5;
        const SynthSettings settings { presetNamed ("Organ"), c.attack, c.release, 8000.0f, 0.0f, 0.0f };
        BuiltInSynth synth;
        synth.prepare ((float) rate);
        // The release needs about 3.5 x its time to fall from full level to the end of the voice.
        // Rendering 4 x that time leaves room for the voice to be freed, which is checked last.
        const auto signal = play (synth, settings, { on (0, 96, 127), off ((int) (offSec * rate), 96) },
                                  (int) ((offSec + 4.0 * c.release) * rate));
        const auto envelope = peakEnvelope (signal, (int) (windowSec * rate));
        // The level 0.1 s before the note-off serves as the reference, so the gain of the preset,
        // the filter and the output drops out of the measurement.
        const double held = envelope[(size_t) ((offSec - 0.1) / windowSec)];

        const double half = timeToReach (envelope, windowSec, 0.0, 0.5 * held, true);
        const double most = timeToReach (envelope, windowSec, 0.0, 0.9 * held, true);
        const double fallen = timeToReach (envelope, windowSec, offSec, 0.1 * held, false);
        std::printf ("  attack %.3f s: 50 %% at %.1f ms, 90 %% at %.1f ms; release %.2f s: -20 dB after %.1f ms "
                     "(expected %.1f)\n", c.attack, half * 1000, most * 1000, c.release, fallen * 1000,
                     0.3 * c.release * std::log (10.0) * 1000);
        // The attack is linear, so half the level comes at half the time: 150 ms for an attack of
        // 0.3 s. The 3 ms allow for the 2 ms windows; the release gets 1 % of its time on top.
        EXPECT_NEAR (half, 0.5 * c.attack, 0.003);
        EXPECT_NEAR (most, 0.9 * c.attack, 0.003);
        EXPECT_NEAR (fallen, 0.3 * c.release * std::log (10.0), 0.003 + 0.01 * c.release);
        EXPECT_FALSE (synth.hasActiveVoices()) << "the release did not free its voice";
    }
}

TEST (SynthEnvelopes, GlideReachesTwoThirdsOfTheIntervalAtItsTime)
{
    constexpr double rate = 48000.0;
    const float f60 = 261.6256f, f72 = 523.2511f;
    struct Case { const char* preset; float glideMs; bool legato; };
    const Case cases[] = { { "Lead - Saw", 40.0f, true }, { "Lead - Saw", 200.0f, true }, { "Pad - Warm", 100.0f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.preset << ", glide " << c.glideMs << " ms");
        BuiltInSynth synth;
        synth.prepare ((float) rate);
        auto settings = presetSettings (presetNamed (c.preset), c.glideMs);
        const int second = (int) (0.3 * rate);
        // Only the state it leaves behind matters: the first note has sounded for 0.3 s and is
        // still held when the second arrives.
        play (synth, settings, { on (0, 60) }, second);
        const auto& first = *std::find_if (synth.voices.begin(), synth.voices.end(), [] (const SynthVoice& v) { return v.note == 60; });
        EXPECT_NEAR (first.frequency, f60, 0.01f) << "the first note must start at its own pitch";

        // A block of one sample shows the voice directly after the note-on, before an attack could
        // have ended.
        juce::AudioBuffer<float> buffer (1, 1);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 0);
        synth.renderWithMidi (buffer, 1, midi, settings);
        const auto& voice = *std::find_if (synth.voices.begin(), synth.voices.end(), [] (const SynthVoice& v) { return v.note == 72; });
        // A mono preset with glide keeps its voice and its envelope running; the poly preset gives
        // the new note a voice of its own, which attacks although it glides.
        if (c.legato)
            EXPECT_NE (voice.ampStage, SynthVoice::attackStage) << "a legato note must not attack again";
        else
            EXPECT_EQ (voice.ampStage, SynthVoice::attackStage);

        // One sample of the glide has already been rendered above, so one less is needed to stand
        // at the glide time.
        const auto rest = play (synth, settings, {}, (int) (c.glideMs * 0.001 * rate) - 1);
        const double reached = (voice.frequency - f60) / (f72 - f60);
        std::printf ("  %s glide %.0f ms: %.1f %% of the interval at the glide time\n", c.preset, c.glideMs, reached * 100);
        // The glide approaches its target in hertz, exponentially, with the glide time as its time
        // constant: 63.2 % after that time. From 261.6 Hz to 523.3 Hz that is 427.0 Hz.
        EXPECT_NEAR (reached, 1.0 - std::exp (-1.0), 0.01);
    }

    // Poly with glide: each note of a chord slides from the pitch of the note-on before it,
    // whichever voice that was; the very first note starts at its own pitch.
    {
        BuiltInSynth synth;
        synth.prepare ((float) rate);
        const auto settings = presetSettings (presetNamed ("Pad - Warm"), 100.0f);
        // Three note-ons at sample 0 and a single rendered sample: the frequencies read below are
        // one glide step away from where the notes started, which shows the starting pitch.
        play (synth, settings, { on (0, 60), on (0, 64), on (0, 67) }, 1);
        const float f64 = 329.6276f, f67 = 391.9954f;
        // The share of the distance covered in one sample, 1 - exp(-1/4800) = 0.00021. Note 64 has
        // moved from 261.626 to 261.640 Hz.
        const float c = 1.0f - std::exp (-1.0f / (0.1f * (float) rate));
        const struct { int note; float from, to; } chord[] = { { 60, f60, f60 }, { 64, f60, f64 }, { 67, f64, f67 } };
        for (size_t v = 0; v < 3; ++v)
        {
            EXPECT_EQ (synth.voices[v].note, chord[v].note);
            EXPECT_NEAR (synth.voices[v].frequency, chord[v].from + (chord[v].to - chord[v].from) * c, 0.001f)
                << "note " << chord[v].note << " must start from " << chord[v].from << " Hz";
        }
    }

    // Without glide a mono note jumps to its pitch and attacks again.
    BuiltInSynth synth;
    synth.prepare ((float) rate);
    // The second note falls on the last of the 4801 samples, so the voice is seen right after its
    // start.
    play (synth, presetSettings (presetNamed ("Lead - Saw"), 0.0f), { on (0, 60), on (4800, 72) }, 4801);
    EXPECT_FLOAT_EQ (synth.voices[0].frequency, f72);
    EXPECT_EQ (synth.voices[0].ampStage, SynthVoice::attackStage);
}

//==============================================================================
// The filter measured on "Bass - Sub": a sine with a fifth of triangle, no filter envelope,
// full sustain. Its drive is undone sample by sample (tanh is one to one), which leaves the
// low-pass output itself; its component at the note's frequency against an open filter's is
// the filter's gain there. The trapezoidal state-variable low-pass is the prewarped bilinear
// form of 1 / (s^2 + k s + 1), so the gain is known exactly.
static double lowPassGainDb (double hz, double cutoffHz, double resonance, double rate)
{
    // At the cutoff itself w is 1 and the gain is 1/k: -6.02 dB without resonance, 0 dB at a
    // resonance of 0.5.
    const double k = 2.0 - 2.0 * juce::jlimit (0.0, 0.97, resonance);
    const double w = std::tan (juce::MathConstants<double>::pi * hz / rate)
                     / std::tan (juce::MathConstants<double>::pi * cutoffHz / rate);
    return -10.0 * std::log10 ((1.0 - w * w) * (1.0 - w * w) + k * k * w * w);
}

TEST (SynthFilter, GainAtTheNoteFollowsTheCutoffAndItsLimits)
{
    constexpr double rate = 48000.0, noteHz = 440.0;
    const int preset = presetNamed ("Bass - Sub");
    const auto& row = synthPresets[(size_t) preset];
    // The calculation assumes a cutoff and a level that stand still. These two stop the test at
    // once if the preset row no longer provides that.
    ASSERT_EQ (row.filterEnvAmount, 0.0f);
    ASSERT_EQ (row.sustain, 1.0f);

    // Renders one note with the given filter settings and returns the strength of its 440 Hz
    // component at the filter's output. Note 93 is 1760 Hz, and the preset plays two octaves
    // lower.
    const auto componentAtNote = [&] (float cutoff, float reso, int velocity)
    {
        const SynthSettings settings { preset, 0.005f, 0.1f, cutoff, reso, 0.0f };
        const auto out = play (settings, { on (0, 93, velocity) }, (int) (1.5 * rate), (float) rate);   // 440 Hz
        const double v = velocity / 127.0;
        // The output gain and the velocity factor are applied after tanh, so they have to be
        // divided out before tanh can be undone.
        const double outputScale = BuiltInSynth::outputGain * (0.65 * v + 0.35);
        std::vector<float> lowPass (out.size());
        // The inverse of tanh is infinite at 1, so the value is held just inside. The drive was
        // multiplied in before tanh and is therefore divided out last.
        for (size_t i = 0; i < out.size(); ++i)
            lowPass[i] = (float) (std::atanh (juce::jlimit (-0.999999, 0.999999, out[i] / outputScale)) / row.drive);
        // The stretch from 0.5 s to 1.5 s reaches exactly to the end of the signal and holds 440
        // whole cycles.
        return magnitudeAt (lowPass, rate, (size_t) (0.5 * rate), (size_t) rate, noteHz);
    };
    const double open = componentAtNote (20000.0f, 0.0f, 127);

    struct Case { const char* name; float cutoff, reso; int velocity; double effectiveCutoff; };
    const Case cases[] = {
        { "cutoff two octaves above",            1760.0f, 0.0f,  127, 1760.0 },
        { "cutoff at the note",                   440.0f, 0.0f,  127, 440.0 },
        { "cutoff an octave below",               220.0f, 0.0f,  127, 220.0 },
        { "cutoff at the note, resonance 0.5",    440.0f, 0.5f,  127, 440.0 },
        { "cutoff an octave above, resonance 0.5", 880.0f, 0.5f, 127, 880.0 },
        { "velocity 64 lowers the cutoff to 0.8", 548.9f, 0.0f,   64, 548.9 * (0.4 * 64 / 127.0 + 0.6) },
        { "cutoff 10 Hz is held at 30 Hz",         10.0f, 0.0f,  127, 30.0 },
        { "cutoff 40 kHz is held at 0.45 x the rate", 40000.0f, 0.0f, 127, 0.45 * rate },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Dividing by the open filter's result cancels the oscillator's level and the window. The
        // expected value subtracts the open filter's own small loss in the same way.
        const double measured = 20.0 * std::log10 (componentAtNote (c.cutoff, c.reso, c.velocity) / open);
        const double expected = lowPassGainDb (noteHz, c.effectiveCutoff, c.reso, rate) - lowPassGainDb (noteHz, 20000.0, 0.0, rate);
        std::printf ("  %-44s %+7.2f dB at 440 Hz (expected %+7.2f dB)\n", c.name, measured, expected);
        EXPECT_NEAR (measured, expected, 0.1);
    }

    // Beyond its limits a setting sounds exactly as the limit itself, whether a filter envelope
    // moves the cutoff or not (below 30 Hz only without one: the envelope multiplies the cutoff
    // before the limit applies). At full velocity the cutoff is not scaled.
    struct Same { const char* name; const char* presets[2]; float cutoff, reso, limitCutoff, limitReso; };
    // The limit of 21600 Hz is 0.45 x 48000, so this table depends on the rate above.
    const Same same[] = {
        { "cutoff below 30 Hz",           { "Organ", "Bass - Sub" },       10.0f,    0.2f, 30.0f,    0.2f },
        { "cutoff above 0.45 x the rate", { "Bass - Acid", "Pad - Warm" }, 40000.0f, 0.2f, 21600.0f, 0.2f },
        { "resonance above 0.97",         { "Bass - Acid", "Pad - Warm" }, 2000.0f,  5.0f, 2000.0f,  0.97f },
        { "negative resonance",           { "Bass - Acid", "Pad - Warm" }, 2000.0f, -1.0f, 2000.0f,  0.0f },
    };
    for (const auto& s : same)
        for (const char* name : s.presets)
        {
            SCOPED_TRACE (testing::Message() << s.name << ", " << name);
            const int p = presetNamed (name);
            const std::vector<Event> notes { on (0, 45, 127), on (0, 57, 127), off (20000, 57) };
            const auto beyond = play ({ p, 0.005f, 0.2f, s.cutoff, s.reso, 0.0f }, notes, 30000, (float) rate);
            const auto limit = play ({ p, 0.005f, 0.2f, s.limitCutoff, s.limitReso, 0.0f }, notes, 30000, (float) rate);
            // Without this, two silent renderings would count as equal.
            EXPECT_GT (*std::max_element (limit.begin(), limit.end()), 0.01f);
            EXPECT_TRUE (beyond == limit);
        }
}

//==============================================================================
TEST (SynthVoices, NotesStartStealAndEndAsPlayed)
{
    struct Case
    {
        // After the events have been played, check() gets the synthesiser in its final state and
        // the rendered sound, so a case can judge both.
        const char* name;
        const char* preset;
        std::vector<Event> events;
        int samples;
        std::function<void (const BuiltInSynth&, const std::vector<float>&)> check;
    };
    const auto stages = [] (const BuiltInSynth& s)
    {
        std::vector<int> out;
        for (const auto& v : s.voices)
            out.push_back (v.ampStage);
        return out;
    };
    // Asks for exact zeros: a tail that is merely very quiet does not count as silence.
    const auto silentAfter = [] (const std::vector<float>& audio, int from)
    {
        return std::all_of (audio.begin() + from, audio.end(), [] (float x) { return x == 0.0f; });
    };
    // Notes 60 to 67 start 100 samples apart and fill all eight voices. Note 63 is then released,
    // and its voice is still fading when note 72 needs one 100 samples later.
    const auto eightThenOneOff = []
    {
        std::vector<Event> events;
        for (int i = 0; i < 8; ++i)
            events.push_back (on (i * 100, 60 + i));
        events.push_back (off (1000, 63));
        events.push_back (on (1100, 72));
        return events;
    };

    const Case cases[] = {
        { "a ninth poly note takes the oldest voice, even with another one releasing", "Pad - Warm",
          eightThenOneOff(), 1200, [&] (const BuiltInSynth& s, const std::vector<float>&)
          {
              // Note 60 was the oldest, so voice 0 is taken over although it is still held. Voice
              // 3 must be left to fade out.
              EXPECT_EQ (s.voices[0].note, 72);
              EXPECT_EQ (s.voices[0].ampStage, SynthVoice::attackStage);
              EXPECT_EQ (s.voices[3].note, 63);
              EXPECT_EQ (s.voices[3].ampStage, SynthVoice::releaseStage);
          } },
        { "a note-off releases its note and the release frees the voice", "Organ",
          { on (0, 60), on (0, 64), off (4800, 60) }, 48000, [&] (const BuiltInSynth& s, const std::vector<float>&)
          {
              // The 0 in front is a voice that has finished; note 64, which got no note-off, still
              // holds its level in voice 1.
              EXPECT_EQ (stages (s), (std::vector<int> { 0, SynthVoice::sustainStage, 0, 0, 0, 0, 0, 0 }));
          } },
        { "a note-on with velocity 0 is a note-off", "Organ",
          { on (0, 60), on (4800, 60, 0) }, 48000, [&] (const BuiltInSynth& s, const std::vector<float>& audio)
          {
              EXPECT_FALSE (s.hasActiveVoices());
              EXPECT_TRUE (silentAfter (audio, 40000));
          } },
        { "controller 123 on another channel releases every voice", "Pad - Warm",
          { on (0, 60), on (0, 64), on (0, 67, 100, 3), controller (480, 123, 7) }, 960,
          [&] (const BuiltInSynth& s, const std::vector<float>&)
          {
              // The three notes came in on channels 1 and 3 and the controller on 7, so the
              // channel plays no part. A stage of 4 is the release: the voices fade out and are
              // not cut off.
              EXPECT_EQ (stages (s), (std::vector<int> { 4, 4, 4, 0, 0, 0, 0, 0 }));
              EXPECT_EQ (s.voices[0].filterStage, SynthVoice::releaseStage);
          } },
        { "controller 120 releases every voice", "Organ",
          { on (0, 60), on (0, 64), controller (480, 120, 16) }, 48000, [&] (const BuiltInSynth& s, const std::vector<float>& audio)
          {
              EXPECT_FALSE (s.hasActiveVoices());
              EXPECT_TRUE (silentAfter (audio, 40000));
          } },
        { "a note-off on channel 5 releases the note started on channel 1", "Organ",
          { on (0, 60, 100, 1), off (480, 60, 5) }, 960, [&] (const BuiltInSynth& s, const std::vector<float>&)
          {
              EXPECT_EQ (s.voices[0].ampStage, SynthVoice::releaseStage);
          } },
        { "mono legato: the old note's note-off does nothing, the new note's releases", "Lead - Saw",
          { on (0, 60), on (4800, 62), off (9600, 60) }, 14400, [&] (const BuiltInSynth& s, const std::vector<float>&)
          {
              // The one voice now carries note 62, so a note-off for 60 finds nothing to release.
              // With a glide of 0 the second note attacks again, but that is over by the end, and
              // decay or sustain both show that the note is held.
              EXPECT_EQ (s.voices[0].note, 62);
              EXPECT_TRUE (s.voices[0].ampStage == SynthVoice::decayStage || s.voices[0].ampStage == SynthVoice::sustainStage);
              EXPECT_EQ (stages (s), (std::vector<int> { s.voices[0].ampStage, 0, 0, 0, 0, 0, 0, 0 }));
          } },
        { "mono: releasing the new note while the old one is held leaves silence", "Lead - Saw",
          { on (0, 60), on (4800, 62), off (9600, 62) }, 96000, [&] (const BuiltInSynth& s, const std::vector<float>& audio)
          {
              // Note 60 is still held down here, yet it does not come back: the voice does not
              // return to an earlier note.
              EXPECT_FALSE (s.hasActiveVoices());
              EXPECT_TRUE (silentAfter (audio, 90000));
          } },
        { "sustain 0: the note dies away but keeps its voice until the note-off", "Pluck",
          { on (0, 60) }, 96000, [&] (const BuiltInSynth& s, const std::vector<float>& audio)
          {
              // The level is exactly 0 because the decay settles on the sustain level. The voice
              // remains in its sustain stage, so silence alone does not free it.
              EXPECT_EQ (s.voices[0].ampStage, SynthVoice::sustainStage);
              EXPECT_EQ (s.voices[0].ampLevel, 0.0f);
              EXPECT_TRUE (silentAfter (audio, 90000));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BuiltInSynth synth;
        synth.prepare (48000.0f);
        // The glide is set to 0 for all cases, so mono notes jump and attack again.
        const auto audio = play (synth, presetSettings (presetNamed (c.preset), 0.0f), c.events, c.samples);
        c.check (synth, audio);
    }

    // Preparing frees every voice at once, without a release tail.
    BuiltInSynth synth;
    synth.prepare (48000.0f);
    play (synth, presetSettings (presetNamed ("Pad - Warm")), { on (0, 60), on (0, 67) }, 9600);
    ASSERT_TRUE (synth.hasActiveVoices());
    synth.prepare (48000.0f);
    EXPECT_FALSE (synth.hasActiveVoices());
    // No events are given, so any sound here would be left over from before prepare().
    const auto after = play (synth, presetSettings (presetNamed ("Pad - Warm")), {}, 512);
    EXPECT_TRUE (std::all_of (after.begin(), after.end(), [] (float x) { return x == 0.0f; }));
}

TEST (SynthVoices, AChangedPresetSoundsAtOnceOnTheHeldNote)
{
    // "Organ" with its sub oscillator reads an octave below the note; "Lead - Square" reads the note.
    constexpr double rate = 48000.0;
    BuiltInSynth synth;
    synth.prepare ((float) rate);
    const auto before = play (synth, presetSettings (presetNamed ("Organ")), { on (0, 69) }, (int) (0.5 * rate));
    // The same synthesiser carries on with no new events, so what is heard is the note held since
    // the first call. The settings go in with each block, which is how the new preset arrives.
    const auto after = play (synth, presetSettings (presetNamed ("Lead - Square")), {}, (int) (0.5 * rate));
    EXPECT_NEAR (ownPitch (before, rate, 0.1, 0.5), 220.0, 0.5);
    EXPECT_NEAR (ownPitch (after, rate, 0.05, 0.5), 440.0, 1.0);
}

TEST (SynthVoices, PolyBlepSmoothsOnlyTheSamplesAroundAJump)
{
    struct Case { float t, dt, expected; };
    // Within one step after the jump the value is 2x - x^2 - 1 with x = t / dt: at t = 0.05 it is
    // 1 - 0.25 - 1 = -0.25. Within one step before it, x = (t - 1) / dt and the value is x^2 + 2x
    // + 1: at t = 0.95 it is 0.25 - 1 + 1 = 0.25. At a full step away the correction has come down
    // to 0.
    const Case cases[] = { { 0.0f, 0.1f, -1.0f }, { 0.05f, 0.1f, -0.25f }, { 0.5f, 0.1f, 0.0f },
                           { 0.95f, 0.1f, 0.25f }, { 0.1f, 0.1f, 0.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (polyBlep (c.t, c.dt), c.expected, 1e-6f) << "t " << c.t << ", dt " << c.dt;
}
