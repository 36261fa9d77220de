// The hit classifier on recorded drums: the default classes without learning, and five taught
// examples per slot from one kit classifying another kit's sounds of the same kinds.

#include "tests/support/DrumKitMaterial.h"
#include "engine/beatbox/HitDetector.h"
#include "engine/beatbox/HitExampleStore.h"

#include <gtest/gtest.h>
#include <iostream>

namespace
{
    enum Kind { kick, snare, hat, clap };
    // Both arrays are indexed by Kind, so their order has to follow the enum. The slots are not
    // the enum's values: a clap is kind 3 but belongs to slot 4.
    const char* const kindNames[] = { "kick", "snare", "closed hat", "clap" };
    const int slotOfKind[] = { 0, 1, 2, 4 };   // BOUM, KA, TS, CLAP

    struct KitSound { Kind kind; std::string file; };

    // Within each kind the files go from soft to hard. The teaching loop takes them in this order
    // with rising levels, so the softest stroke is taught at the lowest level.
    const std::vector<KitSound> blackPearl = {   // WAV 44.1 kHz
        { kick, "The Black Pearl 1.0/PearlKick-Softest.wav" }, { kick, "The Black Pearl 1.0/PearlKick-Soft.wav" },
        { kick, "The Black Pearl 1.0/PearlKick-Med.wav" }, { kick, "The Black Pearl 1.0/PearlKick-Hard.wav" },
        { kick, "The Black Pearl 1.0/PearlKick-Hardest.wav" },
        { snare, "The Black Pearl 1.0/PearlSnare-Softest.wav" }, { snare, "The Black Pearl 1.0/PearlSnare-Soft.wav" },
        { snare, "The Black Pearl 1.0/PearlSnare-Med.wav" }, { snare, "The Black Pearl 1.0/PearlSnare-Hard.wav" },
        { snare, "The Black Pearl 1.0/PearlSnare-Hardest.wav" },
        { hat, "The Black Pearl 1.0/SabianHatClosed-Softest.wav" }, { hat, "The Black Pearl 1.0/SabianHatClosed-Soft.wav" },
        { hat, "The Black Pearl 1.0/SabianHatClosed-Med.wav" }, { hat, "The Black Pearl 1.0/SabianHatClosed-Hard.wav" },
        { hat, "The Black Pearl 1.0/SabianHatClosed-Hardest.wav" },
        { clap, "The Black Pearl 1.0/HandClap.wav" },
    };

    std::vector<KitSound> numbered (Kind kind, const std::string& prefix, const char* suffix, int from, int to)
    {
        std::vector<KitSound> sounds;
        // Both ends are included and numbers below ten get a leading zero: 1 to 8 gives 01 up to
        // 08.
        for (int i = from; i <= to; ++i)
            sounds.push_back ({ kind, prefix + (i < 10 ? "0" : "") + std::to_string (i) + suffix });
        return sounds;
    }

    std::vector<KitSound> bjaPacific()   // AIFF 44.1 kHz, no clap
    {
        std::vector<KitSound> all;
        for (const auto& part : { numbered (kick, "BJA_Pacific/BD_", ".aiff", 1, 8), numbered (snare, "BJA_Pacific/SN_", ".aiff", 1, 8),
                                  numbered (hat, "BJA_Pacific/HH_", ".aiff", 1, 8) })
            all.insert (all.end(), part.begin(), part.end());
        return all;
    }

    std::vector<KitSound> forzee()   // WAV 48 kHz 24-bit stereo, no clap
    {
        std::vector<KitSound> all;
        // Five recordings per kind, 15 in all. The kinds alternate here, which does no harm
        // because the tests pick the sounds by their kind and not by their position.
        for (int i = 0; i <= 4; ++i)
        {
            const auto n = std::to_string (i);
            all.push_back ({ kick, "ForzeeStereo/Kick-" + n + ".wav" });
            all.push_back ({ snare, "ForzeeStereo/Snare-" + n + ".wav" });
            all.push_back ({ hat, "ForzeeStereo/HiHatClosed-" + n + ".wav" });
        }
        return all;
    }

    const std::vector<KitSound> rumpf = {   // FLAC 48 kHz
        { kick, "rumpf_kit_z01_h2/beats_06-38.flac" }, { kick, "rumpf_kit_z01_h2/beats_06-46.flac" },
        { kick, "rumpf_kit_z01_h2/beats_07-18.flac" }, { kick, "rumpf_kit_z01_h2/beats_07-20.flac" },
        { snare, "rumpf_kit_z01_h2/beats_01-21.flac" }, { snare, "rumpf_kit_z01_h2/beats_06-25.flac" },
        { hat, "rumpf_kit_z01_h2/beats_09-10.flac" }, { clap, "rumpf_kit_z01_h2/beats_01-26.flac" },
    };

    /** The features the detector computes for one recorded hit at a given level (peak, dBFS). */
    bool featuresOf (const std::string& file, float peakDb, HitFeatures& features)
    {
        double rate = 0.0;
        const auto& audio = drumkit::hit (file, &rate);
        if (audio.getNumSamples() == 0)
            return false;
        // The gain brings the recording's own peak to the level asked for: -12 dB is 0.251, so a
        // file that peaks at 0.5 is multiplied by 0.502. The lower bound avoids a division by zero
        // for a silent file.
        const float gain = std::pow (10.0f, peakDb / 20.0f) / juce::jmax (1e-6f, drumkit::peakOf (audio));
        HitDetector detector;
        detector.prepare (rate);
        // The 0.2 s of zeros give the detector a quiet past from which the hit can rise; at 44.1
        // kHz that is 8820 samples. At most 0.3 s of the recording follows.
        const int lead = (int) (0.2 * rate);
        const int length = lead + juce::jmin (audio.getNumSamples(), (int) (0.3 * rate));
        for (int i = 0; i < length; ++i)
        {
            const float x = i < lead ? 0.0f : audio.getSample (0, i - lead) * gain;
            // The sensitivity of -60 dB lies far below the softest level used here, -30 dB, so
            // that a soft hit is not lost for its level.
            if (detector.pushSample (x, -60.0f, 130.0f))
            {
                // The features are taken at the very sample that completes the hit, before newer
                // audio enters the detector. Returning here also means that a later bounce in the
                // same recording is never looked at.
                features = detector.computeFeatures();
                return true;
            }
        }
        return false;
    }

    // An empty score counts as 0 %, which avoids a division by zero and makes a kit with nothing
    // scored fail its floor.
    struct Score { int right = 0, total = 0; double percent() const { return total > 0 ? 100.0 * right / total : 0.0; } };

    bool kitPresent (const std::vector<KitSound>& kit)
    {
        // A kit counts as present when all its files are; one missing file is enough to refuse it,
        // so percentages never come from part of a kit.
        for (const auto& s : kit)
            if (! drumkit::available (s.file))
                return false;
        return true;
    }
}

TEST (HitClassification, DefaultClassesOnRecordedDrums)
{
    struct Kit { const char* name; std::vector<KitSound> sounds; double floorPercent; };
    const Kit kits[] = {
        // Recorded snares have their centroid between 300 and 1600 Hz, below the 2800 Hz of a
        // mouthed "ka", so they go to BOUM; kicks go there rightly, and most closed hats to TS.
        { "The Black Pearl (WAV)", blackPearl, 65.0 },
        { "BJA Pacific (AIFF)", bjaPacific(), 65.0 },
        { "ForzeeStereo (WAV 48 kHz)", forzee(), 30.0 },
        { "rumpf (FLAC 48 kHz)", rumpf, 70.0 },
    };
    Score all;
    for (const auto& kit : kits)
    {
        SCOPED_TRACE (kit.name);
        if (! kitPresent (kit.sounds))
            GTEST_SKIP() << "missing kit " << kit.name << " " << drumkit::package;

        Score score;
        std::string detail;
        for (const auto& sound : kit.sounds)
        {
            if (sound.kind == clap)
                continue;   // the default classes are BOUM, KA and TS only
            // Each sound is scored at a soft and at a loud level, so the first kit's 15 sounds
            // without the clap give 30 results, of which at least 20 must be right to reach 65 %.
            for (const float level : { -30.0f, -12.0f })
            {
                HitFeatures f;
                ASSERT_TRUE (featuresOf (sound.file, level, f)) << sound.file << " gave no hit";
                const int slot = HitExampleStore::defaultClass (f);
                score.right += slot == slotOfKind[sound.kind] ? 1 : 0;
                ++score.total;
                // Misses are listed for the louder level alone, so a file is named at most once in
                // the printed line.
                if (slot != slotOfKind[sound.kind] && level > -20.0f)
                    detail += " " + std::string (kindNames[sound.kind]) + "->" + std::to_string (slot)
                              + " (" + std::to_string ((int) f.centroidHz()) + " Hz)";
            }
        }
        // The sum over all kits is printed for information; the expectations apply to each kit by
        // itself.
        all.right += score.right;
        all.total += score.total;
        std::cout << "[ class  ] default classes, " << kit.name << ": " << score.right << " / " << score.total
                  << " (" << score.percent() << " %)" << (detail.empty() ? "" : ", missed:") << detail << "\n";
        EXPECT_GE (score.percent(), kit.floorPercent);
    }
    std::cout << "[ class  ] default classes, all kits: " << all.right << " / " << all.total << " (" << all.percent() << " %)\n";
}

TEST (HitClassification, FiveTaughtExamplesPerSlotClassifyAnotherKit)
{
    if (! kitPresent (blackPearl) || ! kitPresent (rumpf) || ! kitPresent (bjaPacific()) || ! kitPresent (forzee()))
        GTEST_SKIP() << "missing kits " << drumkit::package;

    struct Trial { const char* taught; std::vector<KitSound> teach; const char* classified; std::vector<KitSound> test; double floorPercent; };
    const Trial trials[] = {
        { "The Black Pearl", blackPearl, "rumpf", rumpf, 85.0 },
        { "The Black Pearl", blackPearl, "BJA Pacific", bjaPacific(), 90.0 },
        { "BJA Pacific", bjaPacific(), "ForzeeStereo", forzee(), 75.0 },
        { "ForzeeStereo", forzee(), "The Black Pearl", blackPearl, 95.0 },
    };

    for (const auto& trial : trials)
    {
        SCOPED_TRACE (std::string (trial.taught) + " -> " + trial.classified);
        // A new store for each trial, so that examples from one kit cannot help to classify in the
        // next trial.
        HitExampleStore store;

        // Five examples per kind: the kit's recordings in turn, at levels from soft to loud.
        for (const Kind kind : { kick, snare, hat, clap })
        {
            std::vector<std::string> files;
            for (const auto& s : trial.teach)
                if (s.kind == kind)
                    files.push_back (s.file);
            // The levels are -30, -25, -20, -15 and -10 dB. The index wraps round, so a kind with
            // a single file, such as the first kit's clap, is taught five times from it at five
            // levels. A kind without files leaves its slot empty.
            for (int i = 0; i < 5 && ! files.empty(); ++i)
            {
                HitFeatures f;
                ASSERT_TRUE (featuresOf (files[(size_t) i % files.size()], -30.0f + 5.0f * (float) i, f));
                store.addExample (slotOfKind[kind], f);
            }
        }

        Score learned, byDefault;
        for (const auto& sound : trial.test)
            for (const float level : { -28.0f, -18.0f, -8.0f })
            {
                HitFeatures f;
                ASSERT_TRUE (featuresOf (sound.file, level, f));
                // A kind the taught kit does not contain cannot be recognised and is left out of
                // both scores. A kit without claps therefore classifies 15 of the first kit's 16
                // sounds, which makes 45 results at three levels.
                const bool taughtKind = store.getCount (slotOfKind[sound.kind]) > 0;
                if (! taughtKind)
                    continue;
                learned.right += store.classify (f) == slotOfKind[sound.kind] ? 1 : 0;
                ++learned.total;
                // The default classes know no clap, so their total can be smaller than the learned
                // one: eight sounds of which one is a clap give 24 learned results and 21 default
                // ones.
                if (sound.kind != clap)
                {
                    byDefault.right += HitExampleStore::defaultClass (f) == slotOfKind[sound.kind] ? 1 : 0;
                    ++byDefault.total;
                }
            }

        std::cout << "[ class  ] taught on " << trial.taught << ", classifying " << trial.classified << ": learned "
                  << learned.right << " / " << learned.total << " (" << learned.percent() << " %), default classes on the same "
                  << byDefault.right << " / " << byDefault.total << " (" << byDefault.percent() << " %)\n";
        // Only the learned score has to reach a floor; the default score on the same sounds is
        // printed for comparison.
        EXPECT_GE (learned.percent(), trial.floorPercent);
    }
}
