/*
 * Feeds PitchDetector one sample at a time and checks its settings, its timing and the pitch it
 * reads. Most tests go through analyseAll, which calls analyse whenever pushSample reports that
 * one is due and notes the input position. The signals are computed tones and noise, or audio that
 * command-line tools write into a temporary folder. Expected values come from fixed tables, from a
 * plain double-precision difference function and from aubio's readings. A detector keeps its
 * samples between calls, so prepare must run before it takes a new signal or rate; a missing tool
 * fails the test.
 */
#include "tests/support/TestSystem.h"
#include "tests/support/VoiceRendering.h"
#include "engine/melody/PitchDetector.h"

#include <gtest/gtest.h>
#include <cctype>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// The tests list, name and choose kernels through this type alone, so a change in how the detector
// stores its kernel is met here.
struct PitchDetectorTestAccess
{
    using Kernel = PitchDetector::Kernel;

    // The portable kernel is tried first, so it becomes entry 0, the baseline that
    // KernelsAgreeOnTheReading compares the others with. Unsupported kernels are left out because
    // running their instructions would crash the test program.
    static std::vector<Kernel> supportedKernels()
    {
        std::vector<Kernel> kernels;
        for (Kernel k : { Kernel::portable, Kernel::sse2, Kernel::avx2 })
            if (PitchDetector::isSupported (k))
                kernels.push_back (k);
        return kernels;
    }

    // Tests select a kernel first and call prepare afterwards, sometimes repeatedly, so they rely
    // on prepare leaving this choice alone.
    static void select (PitchDetector& detector, Kernel k) { detector.kernel = k; }

    static const char* name (Kernel k)
    {
        return k == Kernel::avx2 ? "avx2" : k == Kernel::sse2 ? "sse2" : "portable";
    }
};

namespace
{
namespace fs = std::filesystem;

struct Frame
{
    long long lastSample; // index of the input sample after which the analysis ran
    PitchResult result;
};

// This does not call prepare: the detector goes on from whatever it already holds. The analysis
// runs straight after the sample that made it due, before another one enters the ring.
std::vector<Frame> analyseAll (PitchDetector& detector, const std::vector<float>& input)
{
    std::vector<Frame> frames;
    for (size_t i = 0; i < input.size(); ++i)
        if (detector.pushSample (input[i]))
            frames.push_back ({ (long long) i, detector.analyse() });
    return frames;
}

// The phase is computed from the sample index instead of being added up, so rounding errors do not
// build up over a long tone.
std::vector<float> sine (double rate, double hz, float amplitude, double seconds)
{
    std::vector<float> out ((size_t) (rate * seconds));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = amplitude * (float) std::sin (2.0 * M_PI * hz * (double) i / rate);
    return out;
}

// Eight harmonics with vibrato over some noise: close enough to a voice to exercise every lag.
std::vector<float> sungTone (double rate, double hz, double seconds, unsigned seed)
{
    std::vector<float> out ((size_t) (rate * seconds));
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 0.01f);
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = (double) i / rate;
        // The vibrato swings half a semitone each way, five times a second: 180 Hz moves between
        // about 174.9 and 185.3 Hz. The phase must be accumulated because the frequency changes;
        // multiplying the current frequency by t would make the swing grow with time.
        phase += 2.0 * M_PI * hz * std::pow (2.0, 0.5 / 12.0 * std::sin (2.0 * M_PI * 5.0 * t)) / rate;
        double v = 0.0;
        // Harmonic h has amplitude 1 / h and its own phase offset, so the peaks do not line up.
        // Even if they did, the sum would be about 2.72, and the factor 0.25 keeps the tone under
        // 0.68 before noise.
        for (int h = 1; h <= 8; ++h)
            v += std::sin (h * phase + h) / h;
        out[i] = (float) (0.25 * v) + noise (rng);
    }
    return out;
}

// One semitone is 100 cents and sharp is positive: 441 Hz against 440 Hz gives about 3.9. A
// frequency of 0 would give minus infinity, so callers check that a frame is voiced first.
double cents (double hz, double reference) { return 1200.0 * std::log2 (hz / reference); }

// Takes a copy because it sorts. With an even count it returns the upper of the two middle values,
// so 1, 2, 3, 4 gives 3. An empty list gives 0, so the tests also check how many values they
// collected.
double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

//==============================================================================
// Outside tools: a temporary folder, a 16-bit WAV reader.

class TempFolder
{
public:
    // If no folder can be made, path stays empty. A constructor cannot use ASSERT_TRUE, so each
    // test checks the path itself; with an empty one, its files would land in the current folder.
    TempFolder()
    {
        const auto folder = TestSystem::makeScratchFolder ("lumvo-pitch-");
        if (folder != juce::File())
            path = folder.getFullPathName().toStdString();
    }
    ~TempFolder()
    {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ec;
        if (! path.empty())
            fs::remove_all (path, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    fs::path path;
};

bool toolExists (const char* path) { return access (path, X_OK) == 0; }

// This has to be a macro: ASSERT_TRUE returns from the function it stands in, so inside a helper
// it would leave the helper and let the test run on without the tool.
#define REQUIRE_TOOL(path) \
    ASSERT_TRUE (toolExists (path)) << path << " is missing: run scripts/install-deps.sh"

// The quotes carry spaces and other special characters through the shell. The path must not
// contain a single quote itself.
std::string quoted (const fs::path& p) { return "'" + p.string() + "'"; }

// Succeeds when the command exits with 0. Both output streams go to the log, which is overwritten
// when the same log path is used again.
bool run (const std::string& command, const fs::path& log)
{
    return std::system ((command + " >" + quoted (log) + " 2>&1").c_str()) == 0;
}

// Keeps error output apart from normal output, because runAubio parses the latter as numbers and a
// warning in between would end its reading.
bool runInto (const std::string& command, const fs::path& out, const fs::path& log)
{
    return std::system ((command + " >" + quoted (out) + " 2>" + quoted (log)).c_str()) == 0;
}

struct Audio
{
    double rate = 0.0;
    std::vector<float> samples; // channels mixed to mono
};

// Little-endian: the highest byte is taken first and shifted up by those below it. The bytes 0x44
// 0xAC give 0xAC44, which is 44100. Four bytes are the most that fit the result.
uint32_t le (const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// 16-bit PCM only: every file here is written by our own command lines.
bool readWav (const fs::path& file, Audio& audio)
{
    std::ifstream in (file, std::ios::binary);
    // The extra parentheses around the first iterator stop the line from being parsed as a
    // function declaration. A file that cannot be opened gives no bytes and fails the size check
    // below.
    const std::vector<uint8_t> data ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    if (data.size() < 12 || std::string (data.begin(), data.begin() + 4) != "RIFF"
        || std::string (data.begin() + 8, data.begin() + 12) != "WAVE")
        return false;

    int channels = 0, bits = 0;
    // Chunks start after the 12-byte RIFF header, and the condition makes sure that a whole 8-byte
    // chunk header is there to read.
    for (size_t pos = 12; pos + 8 <= data.size();)
    {
        const std::string id (data.begin() + (long) pos, data.begin() + (long) pos + 4);
        // A chunk that claims more bytes than the file holds is cut to what is left, so neither
        // the samples nor the next position run past the data.
        const size_t size = std::min<size_t> (le (&data[pos + 4], 4), data.size() - pos - 8);
        const uint8_t* body = &data[pos + 8];
        if (id == "fmt " && size >= 16)
        {
            channels = (int) le (body + 2, 2);
            audio.rate = le (body + 4, 4);
            bits = (int) le (body + 14, 2);
        }
        else if (id == "data" && channels > 0 && bits == 16)
        {
            // A data chunk gets here only after a format chunk that says 16 bits; otherwise it is
            // skipped and the function ends up returning false. An incomplete last frame is
            // dropped: 10 bytes of stereo make 2 frames.
            const size_t frames = size / (2u * (size_t) channels);
            audio.samples.resize (frames);
            for (size_t f = 0; f < frames; ++f)
            {
                // The cast to int16_t restores the sign, so 0xFFFF becomes -1 and not 65535.
                // Dividing by 32768 and then by the channel count keeps the mono mix between -1
                // and 1.
                float sum = 0.0f;
                for (int c = 0; c < channels; ++c)
                    sum += (float) (int16_t) le (body + 2 * (f * (size_t) channels + (size_t) c), 2) / 32768.0f;
                audio.samples[f] = sum / (float) channels;
            }
            return frames > 0;
        }
        // Chunks are padded to an even length, and the size field leaves out the padding byte: a
        // chunk of 5 bytes moves the position by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
    return false;
}

// "Voice Oohs" singing `notes`, kept as `wav` for the outside tools that read it too.
bool renderVoice (const fs::path& wav, const std::vector<SungNote>& notes, int rate, Audio& audio, juce::String& error)
{
    return renderVoiceOohsToFile (notes, rate, juce::File (wav.string()), error) && readWav (wav, audio);
}

bool speak (const fs::path& folder, const std::string& voice, const std::string& text, Audio& audio)
{
    // The aubio test builds the name "speech-en.wav" by hand, so this pattern must stay in step
    // with it. Speaking again with the same voice replaces the file.
    const fs::path wav = folder / ("speech-" + voice + ".wav");
    // The text goes into single quotes on a shell command line, so it must not contain an
    // apostrophe.
    return run ("/usr/bin/espeak-ng -v " + voice + " -s 120 -w " + quoted (wav) + " '" + text + "'", folder / "espeak.log")
        && readWav (wav, audio);
}

// A sung line across the voice's range, with gaps between the notes.
std::vector<SungNote> melody()
{
    // From about 131 Hz to 523 Hz, well inside the detector's 65 to 1100 Hz, with steps both up
    // and down.
    const int keys[] = { 48, 52, 55, 57, 60, 64, 67, 69, 72, 65, 62, 59 };
    std::vector<SungNote> notes;
    double t = 0.1;
    for (int key : keys)
    {
        notes.push_back ({ key, t, 0.5 });
        // A note lasts 0.5 s and the next starts after 0.65 s, which leaves 0.15 s between them.
        // The last of the twelve ends at about 7.75 s.
        t += 0.65;
    }
    return notes;
}

// Key 69 is the A at 440 Hz and twelve keys double the frequency, so key 60 gives about 261.6 Hz.
double keyToHz (int key) { return 440.0 * std::pow (2.0, (key - 69) / 12.0); }

// The input span an analysis looked at, in seconds.
struct Span
{
    double start, end;
};

Span windowOf (const Frame& f, const PitchDetector& d, double inputRate)
{
    // The end lies one past the last sample. The window size counts decimated samples, so it is
    // multiplied back to input samples: at 48 kHz, 408 * 2 / 48000 = 17 ms.
    const double end = (double) (f.lastSample + 1) / inputRate;
    return { end - d.windowSize * d.decimation / inputRate, end };
}

//==============================================================================
struct Configuration
{
    double inputRate;
    int decimation;
    double analysisRate;
    // Counted in samples after decimation. The ring holds the longest lag, the window and two more
    // samples: at 48 kHz, 370 + 408 + 2 = 780.
    int minLag, maxLag, window, hop, ring;
};

// What a failure and the test list show of a case (GoogleTest would dump its bytes).
void PrintTo (const Configuration& c, std::ostream* out) { *out << c.inputRate << " Hz input"; }

class PitchDetectorConfiguration : public ::testing::TestWithParam<Configuration> {};

TEST_P (PitchDetectorConfiguration, FollowsTheInputRate)
{
    const Configuration c = GetParam();
    PitchDetector d;
    d.prepare (c.inputRate);

    EXPECT_EQ (d.decimation, c.decimation);
    EXPECT_NEAR (d.analysisRate, c.analysisRate, 0.05);
    EXPECT_EQ (d.minLag, c.minLag);
    EXPECT_EQ (d.maxLag, c.maxLag);
    EXPECT_EQ (d.windowSize, c.window);
    EXPECT_EQ (d.hopSize, c.hop);
    EXPECT_EQ (d.ringSize, c.ring);
    EXPECT_EQ (d.ring.size(), (size_t) c.ring);
    EXPECT_EQ (d.unwrapped.size(), (size_t) c.ring);
    EXPECT_EQ (d.difference.size(), (size_t) c.maxLag + 2);
    // The frame period is the hop at the analysis rate, so for 44.1 kHz input it is 97 / 22050,
    // about 4.4 ms.
    EXPECT_DOUBLE_EQ (d.getFramePeriod(), c.hop / d.analysisRate);
    EXPECT_EQ (d.minFrequency, 65.0);
    EXPECT_EQ (d.maxFrequency, 1100.0);
    EXPECT_EQ (d.threshold, 0.15f);
}

// The decimation is the input rate divided by 22050, rounded, and at least 1: 48000 gives 2.18 and
// so 2, while 192000 gives 8.7 and so 9. The lags enclose the frequency range: at 24000 Hz, 24000
// / 1100 = 21.8 goes down to 21 and 24000 / 65 = 369.2 goes up to 370.
INSTANTIATE_TEST_SUITE_P (Rates, PitchDetectorConfiguration,
    ::testing::Values (
        Configuration { 8000, 1, 8000, 7, 124, 136, 35, 262 },
        Configuration { 16000, 1, 16000, 14, 247, 272, 70, 521 },
        Configuration { 22050, 1, 22050, 20, 340, 375, 97, 717 },
        Configuration { 32000, 1, 32000, 29, 493, 544, 141, 1039 },
        Configuration { 44100, 2, 22050, 20, 340, 375, 97, 717 },
        Configuration { 48000, 2, 24000, 21, 370, 408, 106, 780 },
        // 55125 / 22050 = 2.5 rounds away from zero to 3.
        Configuration { 55125, 3, 18375, 16, 283, 312, 81, 597 },
        Configuration { 88200, 4, 22050, 20, 340, 375, 97, 717 },
        Configuration { 96000, 4, 24000, 21, 370, 408, 106, 780 },
        Configuration { 192000, 9, 21333.33, 19, 329, 363, 94, 694 }),
    [] (const ::testing::TestParamInfo<Configuration>& param) { return std::to_string ((int) param.param.inputRate) + "Hz"; });

TEST (PitchDetector, UnusableRatesFallBackTo44100)
{
    PitchDetector reference;
    reference.prepare (44100.0);

    for (double rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(), 1.0e300 })
    {
        PitchDetector d;
        // Starting from another valid rate shows that a bad one resets to 44100 and does not just
        // keep the previous settings: the ring is 780 samples for 48 kHz and 717 for 44.1 kHz. The
        // value 1.0e300 is finite, so testing for finite numbers alone would not catch it.
        d.prepare (48000.0);
        d.prepare (rate);
        EXPECT_EQ (d.decimation, reference.decimation) << rate;
        EXPECT_EQ (d.analysisRate, reference.analysisRate) << rate;
        EXPECT_EQ (d.maxLag, reference.maxLag) << rate;
        EXPECT_EQ (d.ringSize, reference.ringSize) << rate;
        EXPECT_EQ (d.ring.size(), reference.ring.size()) << rate;
    }
}

TEST (PitchDetector, TinyRatesStillSearchAtLeastOneLag)
{
    for (double rate : { 1.0, 100.0, 1000.0 })
    {
        PitchDetector d;
        d.prepare (rate);
        // At 1 Hz both frequency limits lie below a lag of one or so samples, and an empty search
        // range would leave nothing to analyse.
        ASSERT_LT (d.minLag, d.maxLag) << rate;
        // Twelve samples per cycle at any rate. The duration comes to 4000 samples plus two
        // seconds, so even the 1 Hz case fills the ring. Only a finite clarity is required, not a
        // right pitch.
        const auto frames = analyseAll (d, sine (rate, rate / 12.0, 0.5f, 4000.0 / rate + 2.0));
        ASSERT_FALSE (frames.empty()) << rate;
        for (const Frame& f : frames)
            EXPECT_TRUE (std::isfinite (f.result.clarity)) << rate;
    }
}

TEST (PitchDetector, ConstructedDetectorWorksWithoutPrepare)
{
    PitchDetector d;
    EXPECT_EQ (d.decimation, 2);
    EXPECT_EQ (d.ringSize, 717);
    ASSERT_EQ (d.ring.size(), 717u);

    const auto frames = analyseAll (d, sine (44100.0, 220.0, 0.5f, 0.2));
    ASSERT_FALSE (frames.empty());
    // The first analysis waits for a full ring: 717 decimated samples, each made from 2 input
    // samples, are 1434.
    EXPECT_EQ (frames.front().lastSample + 1, 1434);
    EXPECT_TRUE (frames.back().result.voiced);
    EXPECT_NEAR (cents (frames.back().result.freqHz, 220.0), 0.0, 0.5);
}

//==============================================================================
struct Timing
{
    double rate;
    // Both are products with the decimation: at 192 kHz, 694 * 9 = 6246 samples fill the ring and
    // 94 * 9 = 846 make a hop.
    long long first, every; // input samples
};

TEST (PitchDetector, AnalysesComeWhenTheRingIsFullThenEveryHop)
{
    const Timing timings[] = { { 44100, 1434, 194 }, { 48000, 1560, 212 }, { 22050, 717, 97 }, { 192000, 6246, 846 } };

    for (const Timing& t : timings)
    {
        PitchDetector d;
        // Half a decimation step and a partly filled ring that prepare must forget.
        d.prepare (t.rate);
        // 1001 is a multiple of neither 2 nor 9, so a decimation step is left open at the rates
        // that decimate.
        for (int i = 0; i < 1001; ++i)
            d.pushSample (0.1f);
        d.prepare (t.rate);

        std::vector<long long> due;
        // Long enough for the first analysis and five more. The 3 extra samples are fewer than a
        // hop, so a seventh one means the spacing is wrong. The schedule must come from pushSample
        // alone, as analyse is not called here.
        for (long long i = 0; i < t.first + 5 * t.every + 3; ++i)
            if (d.pushSample (0.0f))
                due.push_back (i + 1);

        ASSERT_EQ (due.size(), 6u) << t.rate;
        EXPECT_EQ (due[0], t.first) << t.rate;
        for (size_t i = 1; i < due.size(); ++i)
            EXPECT_EQ (due[i] - due[i - 1], t.every) << t.rate;
    }
}

//==============================================================================
struct Reading
{
    const char* what;
    double rate;
    // A plain function pointer that receives the rate, so the signal is generated at the rate the
    // detector is prepared for.
    std::vector<float> (*make) (double rate);
    bool voiced;
    double hz;          // expected frequency when voiced, 0 otherwise
    double centsTolerance;
    // Limits for every frame of the signal. The lower limit of -1 used for white noise leaves room
    // for a clarity below 0.
    float minClarity, maxClarity;
};

void PrintTo (const Reading& r, std::ostream* out) { *out << r.what; }

std::vector<float> silence (double rate) { return std::vector<float> ((size_t) rate, 0.0f); }

std::vector<float> whiteNoise (double rate)
{
    std::mt19937 rng (42);
    std::uniform_real_distribution<float> u (-0.5f, 0.5f);
    std::vector<float> out ((size_t) (rate * 2.0));
    for (float& s : out)
        s = u (rng);
    return out;
}

// The frequency is a template argument because Reading::make passes just the rate: tone<220> is an
// ordinary function that fits the pointer.
template <int hz>
std::vector<float> tone (double rate)
{
    return sine (rate, hz, 0.5f, 0.5);
}

class PitchDetectorReading : public ::testing::TestWithParam<Reading> {};

TEST_P (PitchDetectorReading, ReadsTheSignal)
{
    const Reading r = GetParam();
    PitchDetector d;
    d.prepare (r.rate);
    const auto frames = analyseAll (d, r.make (r.rate));
    // Without enough frames the loop below would pass having checked nothing or very little.
    ASSERT_GT (frames.size(), 10u);

    // Each frame has to fit by itself; no average hides a single wrong reading. An unvoiced frame
    // must report exactly 0 Hz, not a leftover frequency.
    for (const Frame& f : frames)
    {
        const PitchResult& p = f.result;
        ASSERT_EQ (p.voiced, r.voiced) << r.what << " at sample " << f.lastSample << ": " << p.freqHz << " Hz";
        if (r.hz > 0.0)
            ASSERT_NEAR (cents (p.freqHz, r.hz), 0.0, r.centsTolerance) << r.what << ": " << p.freqHz << " Hz";
        else
            ASSERT_EQ (p.freqHz, 0.0f) << r.what;
        ASSERT_GE (p.clarity, r.minClarity) << r.what;
        ASSERT_LE (p.clarity, r.maxClarity) << r.what;
    }
}

// A steady sine reads within half a cent up to 500 Hz (220 Hz reads about 220.01 Hz, clarity 0.9999);
// the parabolic step leaves a small bias that grows with the frequency.
INSTANTIATE_TEST_SUITE_P (Signals, PitchDetectorReading,
    ::testing::Values (
        Reading { "silence", 44100, silence, false, 0.0, 0.0, 0.0f, 0.0f },
        Reading { "100 Hz", 44100, tone<100>, true, 100.0, 0.5, 0.999f, 1.0f },
        Reading { "220 Hz", 44100, tone<220>, true, 220.0, 0.5, 0.999f, 1.0f },
        Reading { "440 Hz", 44100, tone<440>, true, 440.0, 0.5, 0.999f, 1.0f },
        Reading { "220 Hz at 48 kHz", 48000, tone<220>, true, 220.0, 0.5, 0.999f, 1.0f },
        Reading { "500 Hz at 96 kHz", 96000, tone<500>, true, 500.0, 0.5, 0.999f, 1.0f },
        Reading { "330 Hz at 22.05 kHz", 22050, tone<330>, true, 330.0, 0.5, 0.999f, 1.0f },
        Reading { "150 Hz at 8 kHz", 8000, tone<150>, true, 150.0, 0.5, 0.999f, 1.0f },
        Reading { "1000 Hz", 44100, tone<1000>, true, 1000.0, 3.0, 0.99f, 1.0f },
        Reading { "1500 Hz reads its subharmonic", 44100, tone<1500>, true, 750.0, 3.0, 0.98f, 1.0f },
        Reading { "50 Hz is below the range", 44100, tone<50>, false, 0.0, 0.0, 0.0f, 0.65f },
        Reading { "50 Hz at 48 kHz", 48000, tone<50>, false, 0.0, 0.0, 0.0f, 0.65f },
        Reading { "white noise", 44100, whiteNoise, false, 0.0, 0.0, -1.0f, 0.65f },
        Reading { "white noise at 48 kHz", 48000, whiteNoise, false, 0.0, 0.0, -1.0f, 0.65f }),
    [] (const ::testing::TestParamInfo<Reading>& param)
    {
        // GoogleTest does not accept spaces or dots in test names, so they become underscores, and
        // the texts must still differ after that. The cast matters because isalnum is undefined
        // for negative char values.
        std::string name;
        for (const char* c = param.param.what; *c != 0; ++c)
            name += std::isalnum ((unsigned char) *c) ? *c : '_';
        return name;
    });

TEST (PitchDetector, SilenceReadsMinus100Db)
{
    PitchDetector d;
    const auto frames = analyseAll (d, silence (44100.0));
    ASSERT_FALSE (frames.empty());
    // The logarithm of a zero level would be minus infinity, so silence has a fixed floor that can
    // be compared exactly.
    for (const Frame& f : frames)
        EXPECT_EQ (f.result.levelDb, -100.0f);
}

TEST (PitchDetector, SineLevelIsItsRms)
{
    PitchDetector d;
    // An amplitude of 0.5 has an RMS of 0.354, or -9.03 dB. The window holds about 3.7 cycles of
    // 220 Hz, not a whole number, so the level moves a little from frame to frame; the 0.3 dB
    // allows for that.
    const auto frames = analyseAll (d, sine (44100.0, 220.0, 0.5f, 0.3));
    ASSERT_FALSE (frames.empty());
    for (const Frame& f : frames)
        EXPECT_NEAR (f.result.levelDb, 20.0 * std::log10 (0.5 / std::sqrt (2.0)), 0.3);
}

// A square wave has the same level over any window; its edges fall between averaged pairs.
std::vector<float> square (float amplitude)
{
    // The sign changes every 100 samples, which makes a period of 200 samples or 220.5 Hz at 44.1
    // kHz. As 100 is even, no pair averaged by the decimation of 2 straddles an edge and lowers
    // the level.
    std::vector<float> out (44100 / 4);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (i / 100) % 2 == 0 ? amplitude : -amplitude;
    return out;
}

TEST (PitchDetector, WindowAtMinus80DbIsAnalysedOneJustUnderIsNot)
{
    {
        PitchDetector d;
        // 20 * log10(0.0001) is exactly -80 dB, so this checks that the limit itself still counts
        // as loud enough.
        const auto frames = analyseAll (d, square (1.0e-4f));
        ASSERT_FALSE (frames.empty());
        for (const Frame& f : frames)
        {
            EXPECT_EQ (f.result.levelDb, -80.0f);
            EXPECT_TRUE (f.result.voiced);
            EXPECT_NEAR (f.result.freqHz, 220.5f, 1.0f);
        }
    }
    {
        PitchDetector d;
        // About 0.00009 dB under the limit. The level is still reported, but pitch and clarity
        // must be 0 because the window is not analysed.
        const auto frames = analyseAll (d, square (0.99999e-4f));
        ASSERT_FALSE (frames.empty());
        for (const Frame& f : frames)
        {
            EXPECT_LT (f.result.levelDb, -80.0f);
            EXPECT_GT (f.result.levelDb, -80.01f);
            EXPECT_FALSE (f.result.voiced);
            EXPECT_EQ (f.result.freqHz, 0.0f);
            EXPECT_EQ (f.result.clarity, 0.0f);
        }
    }
}

TEST (PitchDetector, NonFiniteInputNeverGivesAWrongPitchAndIsForgotten)
{
    PitchDetector d;
    std::vector<float> input = sine (44100.0, 220.0, 0.5f, 0.5);
    const long long badFrom = 4000, badTo = 4400;
    for (long long i = badFrom; i < badTo; ++i)
        input[(size_t) i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();

    int clean = 0;
    for (const Frame& f : analyseAll (d, input))
    {
        const long long end = f.lastSample + 1;
        // The window covers 375 * 2 = 750 input samples, so frames ending from 4001 to 5149
        // contain bad ones.
        const bool inWindow = end > badFrom && end - d.windowSize * d.decimation < badTo;
        // The history for the longest lag reaches further back, (717 - 2) * 2 = 1430 samples, so
        // frames ending before 5830 may still compare with bad samples. Such a frame may be
        // unvoiced, but if it is voiced the pitch must be right.
        const bool inRing = end > badFrom && end - (d.ringSize - 2) * d.decimation < badTo;
        if (inWindow)
            EXPECT_FALSE (f.result.voiced) << f.lastSample;
        else if (f.result.voiced || ! inRing)
        {
            // Bad samples only in the history hide the longer lags, never give another pitch.
            EXPECT_TRUE (f.result.voiced) << f.lastSample;
            EXPECT_NEAR (cents (f.result.freqHz, 220.0), 0.0, 0.5) << f.lastSample;
            clean += inRing ? 0 : 1;
        }
    }
    // Just 14 frames end before the bad stretch, so passing 50 takes many correct frames after it,
    // which shows that the detector recovers.
    EXPECT_GT (clean, 50);
}

//==============================================================================
// The fast difference function, whichever kernel runs, matches a plain double-precision
// one over consecutive frames, frames off the hop grid and a new sample rate.

void expectMatchesReference (const PitchDetector& d, const char* kernel, double rate, long long at)
{
    // Skips the ring's two spare samples, so x starts at the oldest sample the longest lag needs:
    // the window begins at x[maxLag], and at t = maxLag the comparison reaches back to x[0]. Call
    // this right after analyse, while both buffers belong to the same frame.
    const float* x = d.unwrapped.data() + 2;
    std::vector<double> reference ((size_t) d.maxLag + 1, 1.0);
    double sum = 0.0;
    for (int t = 1; t <= d.maxLag; ++t)
    {
        double dt = 0.0;
        for (int k = d.maxLag; k < d.maxLag + d.windowSize; ++k)
            dt += ((double) x[k] - x[k - t]) * ((double) x[k] - x[k - t]);
        sum += dt;
        // Each difference is divided by the mean of those up to its lag. Differences of 4 and 2 at
        // lags 1 and 2 give 1 * 4 / 4 = 1 and 2 * 2 / 6 = 0.67. When the sum is still 0, as in
        // silence, the value is set to 1.
        reference[(size_t) t] = sum > 0.0 ? t * dt / sum : 1.0;
    }

    double worst = 0.0;
    // The worst lag decides, so an error confined to a few lags, such as the last ones of a
    // vectorised loop, is not averaged away.
    for (int t = 0; t <= d.maxLag; ++t)
        worst = std::max (worst, std::abs (d.difference[(size_t) t] - reference[(size_t) t]));
    ASSERT_LT (worst, 2.0e-5) << kernel << " at " << rate << " Hz, sample " << at;
}

TEST (PitchDetector, DifferenceFunctionMatchesReferenceWithEveryKernel)
{
    for (auto kernel : PitchDetectorTestAccess::supportedKernels())
    {
        const char* name = PitchDetectorTestAccess::name (kernel);
        PitchDetector d;
        PitchDetectorTestAccess::select (d, kernel);

        // One detector goes through all these rates, so its buffers have to shrink and grow again,
        // and it ends on the rate it started with.
        for (double rate : { 44100.0, 48000.0, 8000.0, 16000.0, 32000.0, 192000.0, 1000.0, 44100.0 })
        {
            d.prepare (rate);
            // At low rates a quarter of a second is too short (250 samples at 1000 Hz), so the
            // time to fill the ring three times is added.
            const auto input = sungTone (rate, 180.0, 0.25 + 3.0 * d.ringSize * d.decimation / rate, 3);
            int analyses = 0;
            for (size_t i = 0; i < input.size(); ++i)
            {
                // An analysis off the grid also needs a full ring, which is why the condition
                // below looks at the fill count before it uses the sample index.
                const bool due = d.pushSample (input[i]);
                // Besides every due analysis, one off the grid now and then, and one twice in a row.
                if (due || (d.filled == d.ringSize && i % 997 == 0))
                {
                    d.analyse();
                    expectMatchesReference (d, name, rate, (long long) i);
                    if (++analyses % 5 == 0)
                    {
                        // No sample has arrived since the last call, so a result that relies on
                        // the window having moved on would go wrong here.
                        d.analyse();
                        expectMatchesReference (d, name, rate, (long long) i);
                    }
                }
            }
            EXPECT_GT (analyses, 10) << name << " at " << rate;
        }
    }
}

TEST (PitchDetector, PrepareAgainReadsLikeANewDetector)
{
    const auto after = sungTone (44100.0, 180.0, 0.5, 2);
    PitchDetector fresh;
    fresh.prepare (44100.0);
    const auto expected = analyseAll (fresh, after);

    // One or two analyses before, or many.
    for (double seconds : { 0.035, 0.04, 0.7 })
    {
        PitchDetector reused;
        reused.prepare (44100.0);
        // Another pitch and another seed, so anything that survives the second prepare would
        // change the readings.
        analyseAll (reused, sungTone (44100.0, 310.0, seconds, 1));
        reused.prepare (44100.0);
        const auto again = analyseAll (reused, after);

        ASSERT_EQ (again.size(), expected.size());
        // The comparisons are exact: the same input through the same code must give identical
        // results unless old state leaks in.
        for (size_t i = 0; i < again.size(); ++i)
        {
            EXPECT_EQ (again[i].lastSample, expected[i].lastSample);
            EXPECT_EQ (again[i].result.voiced, expected[i].result.voiced) << seconds << " s, frame " << i;
            EXPECT_EQ (again[i].result.freqHz, expected[i].result.freqHz) << seconds << " s, frame " << i;
            EXPECT_EQ (again[i].result.clarity, expected[i].result.clarity) << seconds << " s, frame " << i;
            EXPECT_EQ (again[i].result.levelDb, expected[i].result.levelDb) << seconds << " s, frame " << i;
        }
    }
}

TEST (PitchDetector, KernelsAgreeOnTheReading)
{
    const auto input = sungTone (48000.0, 233.0, 1.0, 9);
    std::vector<std::vector<Frame>> readings;
    for (auto kernel : PitchDetectorTestAccess::supportedKernels())
    {
        PitchDetector d;
        PitchDetectorTestAccess::select (d, kernel);
        d.prepare (48000.0);
        readings.push_back (analyseAll (d, input));
    }
    // Entry 0 is the baseline. On a machine with a single supported kernel there is nothing to
    // compare and the loop does not run.
    for (size_t k = 1; k < readings.size(); ++k)
    {
        ASSERT_EQ (readings[k].size(), readings[0].size());
        for (size_t i = 0; i < readings[0].size(); ++i)
        {
            EXPECT_EQ (readings[k][i].result.voiced, readings[0][i].result.voiced) << i;
            // Kernels may add the same numbers in a different order, so their frequencies can
            // differ by rounding, but the voiced decision must be the same.
            EXPECT_NEAR (readings[k][i].result.freqHz, readings[0][i].result.freqHz, 0.01) << i;
        }
    }
}

//==============================================================================
// Real voices.

struct NoteScore
{
    // inTune is a part of voiced, and voiced a part of frames. The tests compare inTune with
    // frames, so an unvoiced frame counts as a miss.
    int frames = 0, voiced = 0, inTune = 0;
    std::vector<double> cents; // of the voiced frames, from the note
};

// Frames whose window lies inside a note, after its attack.
std::vector<NoteScore> scoreMelody (const std::vector<Frame>& frames, const PitchDetector& d, double rate,
                                    const std::vector<SungNote>& notes)
{
    // Scores keep the order of the notes. Frames that touch a gap, a neighbouring note or the
    // first 80 ms belong to no note and are left out.
    std::vector<NoteScore> scores (notes.size());
    for (const Frame& f : frames)
    {
        const Span w = windowOf (f, d, rate);
        for (size_t n = 0; n < notes.size(); ++n)
            if (w.start >= notes[n].start + 0.08 && w.end <= notes[n].start + notes[n].length)
            {
                ++scores[n].frames;
                if (f.result.voiced)
                {
                    const double off = cents (f.result.freqHz, keyToHz (notes[n].key));
                    ++scores[n].voiced;
                    scores[n].cents.push_back (off);
                    // 50 cents is half a semitone, the point where another key would be nearer.
                    if (std::abs (off) < 50.0)
                        ++scores[n].inTune;
                }
            }
    }
    return scores;
}

TEST (PitchDetectorOnVoices, RenderedVoiceReadsItsNotes)
{
    REQUIRE_TOOL ("/usr/bin/fluidsynth");
    ASSERT_TRUE (fs::exists (voicerendering::soundFont)) << voicerendering::soundFont << " is missing: run scripts/install-deps.sh";
    TempFolder folder;
    ASSERT_FALSE (folder.path.empty());
    const auto notes = melody();

    for (int rate : { 44100, 48000, 22050 })
    {
        Audio audio;
        juce::String error;
        ASSERT_TRUE (renderVoice (folder.path / ("melody-" + std::to_string (rate) + ".wav"), notes, rate, audio, error))
            << rate << ": " << error;
        // The detector is prepared with the requested rate, so a file at another rate would shift
        // all the pitches.
        ASSERT_EQ (audio.rate, rate);

        PitchDetector d;
        d.prepare (rate);
        const auto scores = scoreMelody (analyseAll (d, audio.samples), d, rate, notes);
        for (size_t n = 0; n < notes.size(); ++n)
        {
            const NoteScore& s = scores[n];
            // A note leaves 0.42 s after its attack, which is room for about 91 windows at a hop
            // of 4.4 ms.
            ASSERT_GT (s.frames, 50) << rate << " Hz, key " << notes[n].key;
            // The whole-number division rounds down: of 91 frames, 86 must be voiced.
            EXPECT_GE (s.voiced, s.frames * 95 / 100) << rate << " Hz, key " << notes[n].key;
            EXPECT_GE (s.inTune, s.frames * 95 / 100) << rate << " Hz, key " << notes[n].key;
            // The sound font's samples are in tune within about 11 cents.
            EXPECT_NEAR (median (s.cents), 0.0, 15.0) << rate << " Hz, key " << notes[n].key;
        }
    }
}

TEST (PitchDetectorOnVoices, NoisyVoiceStillReadsItsNotes)
{
    REQUIRE_TOOL ("/usr/bin/fluidsynth");
    REQUIRE_TOOL ("/usr/bin/sox");
    TempFolder folder;
    ASSERT_FALSE (folder.path.empty());
    const auto notes = melody();

    Audio clean;
    juce::String error;
    ASSERT_TRUE (renderVoice (folder.path / "melody-48000.wav", notes, 48000, clean, error)) << error;
    // Pink noise about 20 dB under the voice.
    const fs::path noisy = folder.path / "noisy.wav";
    // Giving a volume for an input stops sox from scaling down what it mixes, so the voice keeps
    // its level. The second input is a sox command of its own, and its 9 s of noise outlast the
    // melody.
    ASSERT_TRUE (run ("/usr/bin/sox -m -v 1 " + quoted (folder.path / "melody-48000.wav")
                          + " \"|/usr/bin/sox -n -r 48000 -c 2 -b 16 -p synth 9 pinknoise vol 0.03\" -b 16 "
                          + quoted (noisy),
                      folder.path / "sox.log"));
    Audio audio;
    ASSERT_TRUE (readWav (noisy, audio));

    PitchDetector d;
    d.prepare (48000.0);
    // The noisy copy has the same timing as the clean melody, so the same note list scores it. The
    // limit is 90 percent here, against 95 for the clean voice.
    const auto scores = scoreMelody (analyseAll (d, audio.samples), d, 48000.0, notes);
    for (size_t n = 0; n < notes.size(); ++n)
        EXPECT_GE (scores[n].inTune, scores[n].frames * 90 / 100) << "key " << notes[n].key;
}

TEST (PitchDetectorOnVoices, NoiseFromSoxIsNotVoiced)
{
    REQUIRE_TOOL ("/usr/bin/sox");
    TempFolder folder;
    ASSERT_FALSE (folder.path.empty());

    // Brown noise is mostly very low frequencies and now and then looks periodic for a frame.
    const std::pair<const char*, int> kinds[] = { { "whitenoise", 0 }, { "pinknoise", 1 }, { "brownnoise", 5 } };
    for (const auto& [kind, percent] : kinds)
    {
        const fs::path wav = folder.path / (std::string (kind) + ".wav");
        // The -R option makes sox repeat its random numbers, so the counts do not change from run
        // to run.
        ASSERT_TRUE (run ("/usr/bin/sox -R -n -r 44100 -b 16 " + quoted (wav) + " synth 3 " + kind + " vol 0.5",
                          folder.path / "sox.log"));
        Audio audio;
        ASSERT_TRUE (readWav (wav, audio));

        PitchDetector d;
        d.prepare (audio.rate);
        const auto frames = analyseAll (d, audio.samples);
        // Three seconds give 675 frames: the first after 1434 samples, then one every 194.
        ASSERT_GT (frames.size(), 600u);
        const auto voiced = std::count_if (frames.begin(), frames.end(), [] (const Frame& f) { return f.result.voiced; });
        // Multiplying both sides avoids a rounding division. With 675 frames and 5 percent, at
        // most 33 may be voiced.
        EXPECT_LE (voiced * 100, (long) frames.size() * percent) << kind << ": " << voiced << " of " << frames.size();
    }
}

TEST (PitchDetectorOnVoices, SpeechHasLowVoicedFrequencies)
{
    REQUIRE_TOOL ("/usr/bin/espeak-ng");
    TempFolder folder;
    ASSERT_FALSE (folder.path.empty());
    const std::string text = "Hello, this is a test of the singing voice pitch detector, spoken slowly.";

    // 22050 Hz is the rate the speech file is expected to have and needs no decimation; 48000 Hz
    // takes the speech through the decimator.
    for (int rate : { 22050, 48000 })
    {
        Audio speech;
        ASSERT_TRUE (speak (folder.path, "en", text, speech));
        std::vector<float> input = speech.samples;
        if (rate != (int) speech.rate)
        {
            // Upsample by linear interpolation: the voice stays well under the old Nyquist limit.
            const double step = speech.rate / rate;
            input.assign ((size_t) (speech.samples.size() / step) - 1, 0.0f);
            for (size_t i = 0; i < input.size(); ++i)
            {
                const double pos = (double) i * step;
                const size_t j = (size_t) pos;
                input[i] = (float) (speech.samples[j] + (pos - (double) j) * (speech.samples[j + 1] - speech.samples[j]));
            }
        }

        PitchDetector d;
        d.prepare (rate);
        const auto frames = analyseAll (d, input);
        std::vector<double> voiced;
        for (const Frame& f : frames)
            if (f.result.voiced)
                voiced.push_back (f.result.freqHz);

        ASSERT_FALSE (frames.empty());
        const double share = (double) voiced.size() / (double) frames.size();
        // espeak-ng's default voice speaks around 100 Hz; about half the frames are voiced.
        EXPECT_GT (share, 0.3) << rate;
        EXPECT_LT (share, 0.8) << rate;
        EXPECT_GT (median (voiced), 80.0) << rate;
        EXPECT_LT (median (voiced), 150.0) << rate;
        // A reading above 300 Hz is far over the speaking pitch, most likely a multiple of it. Up
        // to one voiced frame in twenty may be like that, which the median alone would not reveal.
        const auto high = std::count_if (voiced.begin(), voiced.end(), [] (double f) { return f > 300.0; });
        EXPECT_LE (high, (long) voiced.size() / 20) << rate;
    }
}

TEST (PitchDetectorOnVoices, WhisperIsMostlyNotVoiced)
{
    REQUIRE_TOOL ("/usr/bin/espeak-ng");
    TempFolder folder;
    ASSERT_FALSE (folder.path.empty());

    Audio whisper;
    // The "+whisper" suffix picks an espeak-ng voice variant, and it also becomes part of the WAV
    // file's name.
    ASSERT_TRUE (speak (folder.path, "en+whisper", "Hello, this is a whispered sentence without any voice.", whisper));
    PitchDetector d;
    d.prepare (whisper.rate);
    const auto frames = analyseAll (d, whisper.samples);
    const auto voiced = std::count_if (frames.begin(), frames.end(), [] (const Frame& f) { return f.result.voiced; });
    // With no frames at all, the limit below would hold as 0 <= 0. Otherwise at most 5 percent may
    // be voiced.
    ASSERT_FALSE (frames.empty());
    EXPECT_LE (voiced * 20, (long) frames.size());
}

//==============================================================================
// Against aubio's YIN with the same window, hop and threshold at 22050 Hz.
//
// aubio analyses a 750-sample buffer ending (m + 1) x 97 samples into the file for output line m,
// comparing its first 375 samples with later ones. At lag T that is the same set of sample pairs
// as ours for a window ending 375 - T samples earlier, so frames are paired through T.

bool runAubio (const fs::path& folder, const fs::path& wav, std::vector<double>& pitches)
{
    // -s -100 turns off aubio's own silence gate, which would blank the notes' release tails.
    const fs::path out = folder / "aubio.txt";
    // The options repeat the detector's settings at 22050 Hz: threshold 0.15, hop 97 and a buffer
    // of 750, twice the window of 375. A change to any of them has to be made here and in
    // compareWithAubio.
    if (! runInto ("/usr/bin/aubiopitch -p yin -l 0.15 -B 750 -H 97 -r 22050 -s -100 -i " + quoted (wav), out,
                   folder / "aubio.log"))
        return false;
    std::ifstream in (out);
    double time = 0.0, hz = 0.0;
    // Each line holds a time and a pitch. The time is dropped because the line's index already
    // gives the position.
    while (in >> time >> hz)
        pitches.push_back (hz);
    return ! pitches.empty();
}

struct Comparison
{
    // A steady frame ends up either in aubioSilent or as an entry in cents, so the two add up to
    // steady.
    int steady = 0, aubioSilent = 0;
    std::vector<double> cents; // |ours - aubio| on the steady frames aubio gives a pitch for
};

Comparison compareWithAubio (const std::vector<Frame>& frames, const std::vector<double>& aubio)
{
    Comparison c;
    // The first and last frames lack a neighbour. Written as i + 1 < size, the condition also
    // holds up for an empty list, where size - 1 would wrap around.
    for (size_t i = 1; i + 1 < frames.size(); ++i)
    {
        // Voicing is tested before the cents are computed, so the logarithm does not get the 0 Hz
        // of an unvoiced frame.
        const PitchResult& p = frames[i].result;
        // Steady frames only: voiced, clear, and the same pitch as both neighbours.
        if (! p.voiced || p.clarity < 0.9f || ! frames[i - 1].result.voiced || ! frames[i + 1].result.voiced
            || std::abs (cents (frames[i - 1].result.freqHz, p.freqHz)) > 10.0
            || std::abs (cents (frames[i + 1].result.freqHz, p.freqHz)) > 10.0)
            continue;

        // A frame ending at sample 5000 that reads 220.5 Hz has a period of 100, so end is 5000 +
        // 375 - 100 = 5275. 5275 / 97 rounds to 54, which makes m 53, the aubio line whose buffer
        // ends at 5238, less than half a hop away.
        const double period = 22050.0 / p.freqHz;
        const double end = (double) (frames[i].lastSample + 1) + 375.0 - period;
        const long m = std::lround (end / 97.0) - 1;
        // Frames near either end of the file may have no aubio line. They are left out before
        // steady is counted.
        if (m < 0 || m >= (long) aubio.size())
            continue;

        ++c.steady;
        // aubio reports 0 when its lowest dip lies at its last lag, which happens as a voiced
        // stretch ends inside its longer buffer.
        if (aubio[(size_t) m] > 0.0)
            c.cents.push_back (std::abs (cents (aubio[(size_t) m], p.freqHz)));
        else
            ++c.aubioSilent;
    }
    return c;
}

TEST (PitchDetectorOnVoices, AgreesWithAubioOnSteadyFrames)
{
    REQUIRE_TOOL ("/usr/bin/aubiopitch");
    REQUIRE_TOOL ("/usr/bin/fluidsynth");
    REQUIRE_TOOL ("/usr/bin/espeak-ng");
    TempFolder folder;
    ASSERT_FALSE (folder.path.empty());

    Audio sung, spoken;
    juce::String error;
    ASSERT_TRUE (renderVoice (folder.path / "melody-22050.wav", melody(), 22050, sung, error)) << error;
    ASSERT_TRUE (speak (folder.path, "en", "Hello, this is a test of the singing voice pitch detector, spoken slowly.", spoken));
    // compareWithAubio has 22050 Hz, the window and the hop written in as numbers, and it treats
    // input samples as analysis samples, which holds because the decimation is 1 at this rate.
    ASSERT_EQ (spoken.rate, 22050.0);

    // The paths go to aubio and the samples to the detector, so both must come from the same
    // files.
    const std::pair<fs::path, const Audio*> inputs[] = { { folder.path / "melody-22050.wav", &sung },
                                                         { folder.path / "speech-en.wav", &spoken } };
    for (const auto& [wav, audio] : inputs)
    {
        std::vector<double> aubio;
        ASSERT_TRUE (runAubio (folder.path, wav, aubio)) << wav;

        PitchDetector d;
        d.prepare (22050.0);
        const Comparison c = compareWithAubio (analyseAll (d, audio->samples), aubio);
        // Enough steady frames are needed for the shares below to mean something; of these, aubio
        // may stay silent on at most 2 percent.
        ASSERT_GT (c.steady, 300) << wav;
        EXPECT_LE (c.aubioSilent * 50, c.steady) << wav;

        // Paired this way the two agree within a cent on most frames; off by one hop they would not.
        const auto close = std::count_if (c.cents.begin(), c.cents.end(), [] (double e) { return e < 5.0; });
        // Three limits together: the median shows the pairing is right, the 95 percent share
        // allows a few frames at note edges, and the maximum rules out a jump to another note or
        // octave.
        EXPECT_LT (median (c.cents), 1.0) << wav;
        EXPECT_GE (close * 100, (long) c.cents.size() * 95) << wav << ": " << close << " of " << c.cents.size();
        EXPECT_LT (*std::max_element (c.cents.begin(), c.cents.end()), 25.0) << wav;
    }
}
} // namespace
