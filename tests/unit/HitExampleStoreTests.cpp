// The learned examples of the beatbox slots: the default class, the vote of the three nearest,
// the ring of 24, and the text form that travels in the host state.

#include "engine/beatbox/HitExampleStore.h"
#include "tests/unit/HangWatchdog.h"

#include <gtest/gtest.h>
#include <clocale>
#include <cmath>
#include <locale>
#include <random>
#include <thread>

namespace
{
    // Features store the centroid as half the base-2 logarithm of its frequency, so 2800 Hz
    // becomes about 5.73.
    HitFeatures withCentroid (double hz)
    {
        HitFeatures f;
        f.values[HitFeatures::centroid] = (float) (0.5 * std::log2 (hz));
        return f;
    }

    HitFeatures filled (float value)
    {
        HitFeatures f;
        f.values.fill (value);
        return f;
    }

    HitFeatures randomFeatures (std::mt19937& rng)
    {
        std::uniform_real_distribution<float> d (-3.0f, 7.0f);
        HitFeatures f;
        for (auto& v : f.values)
            v = d (rng);
        return f;
    }

    // The arguments are not interchangeable: a is the taught example and is rounded to the four
    // decimals of the text, while b is the restored one and is compared as it stands. The margin
    // of 1e-6 covers the float nearest to a decimal number.
    bool sameAfterRounding (const HitFeatures& a, const HitFeatures& b)
    {
        for (int k = 0; k < HitFeatures::count; ++k)
            if (std::abs (std::round (a.values[(size_t) k] * 10000.0) / 10000.0 - b.values[(size_t) k]) > 1e-6)
                return false;
        return true;
    }

    /** A comma as the decimal separator for C++ streams, as in a French or German locale. */
    struct CommaDecimals : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        // Digits are grouped in threes, so a stream using this locale prints 1234.5 as 1.234,5.
        // Both the point and the comma would then break a record apart or change its numbers.
        std::string do_grouping() const override { return "\3"; }
    };
}

TEST (HitExampleStore, DefaultClassFromTheCentroid)
{
    struct Case { double hz; int slot; };
    // The pairs sit 1 Hz either side of the borders: 2800 already belongs to slot 1 and 6000 still
    // does. The store is empty, so classify has no votes and falls back to the default class.
    const Case cases[] = { { 50, 0 }, { 2000, 0 }, { 2799, 0 }, { 2800, 1 }, { 4000, 1 }, { 6000, 1 }, { 6001, 2 }, { 8000, 2 } };
    const HitExampleStore store;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        EXPECT_EQ (store.classify (withCentroid (c.hz)), c.slot);
    }
}

TEST (HitExampleStore, VoteOfTheThreeNearest)
{
    // A single example in slot 4 takes every hit.
    {
        HitExampleStore store;
        // With one example there is one vote, and no distance is too great for it to win, even
        // where the centroid alone would say slot 2.
        store.addExample (4, filled (1.0f));
        EXPECT_EQ (store.classify (withCentroid (8000)), 4);
        EXPECT_EQ (store.classify (filled (-5.0f)), 4);
    }

    // Votes are 1 / (distance + 0.05). Examples at exact distances from the hit set the totals.
    auto exampleAt = [] (float distance) { HitFeatures f; f.values[0] = distance; return f; };
    // A distance of 0.2833 gives 1 / (0.2833 + 0.05) = 3, and one of 0.45 gives 1 / 0.5 = 2.
    const float forThree = 1.0f / 3.0f - 0.05f;   // one vote of 3.0
    const float forTwo = 1.0f / 2.0f - 0.05f;     // one vote of 2.0
    const auto hit = withCentroid (8000);           // default class 2
    // The example takes over the hit's centroid, so the first value alone makes up the distance.
    auto at = [&] (float distance) { auto f = exampleAt (distance); f.values[HitFeatures::centroid] = hit.values[HitFeatures::centroid]; return f; };

    // A lead of 3 to 2 is not clear enough for slot 1, so the default class decides, while slot 4
    // keeps the same lead. At distances of 0.01 and 5 the votes are 16.7 and 0.2, which is clear.
    // In the first tie slot 5 is taught before slot 2, so the order of teaching does not favour
    // the expected slot.
    struct Case { const char* name; int slotA; float distanceA; int slotB; float distanceB; int expected; };
    const Case cases[] = {
        { "3.0 for slot 1 and 2.0 for slot 3: too close, the default class", 1, forThree, 3, forTwo, 2 },
        { "3.0 for slot 4 and 2.0 for slot 1: slot 4 keeps its win", 4, forThree, 1, forTwo, 4 },
        { "slot 0 wins clearly", 0, 0.01f, 5, 5.0f, 0 },
        { "equal totals for slots 2 and 5: slot 2 wins the tie, but it is unclear", 5, 0.3f, 2, 0.3f, 2 },
        { "equal totals for slots 1 and 5: the default class", 1, 0.3f, 5, 0.3f, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HitExampleStore store;
        store.addExample (c.slotA, at (c.distanceA));
        store.addExample (c.slotB, at (c.distanceB));
        EXPECT_EQ (store.classify (hit), c.expected);
    }

    // Only the first n slots count.
    HitExampleStore store;
    store.addExample (5, at (0.1f));
    // With five slots the example in slot 5 is left out, which leaves no votes, and 8000 Hz falls
    // to default class 2.
    EXPECT_EQ (store.classify (hit, 5), 2);
    EXPECT_EQ (store.classify (hit, 6), 5);
}

TEST (HitExampleStore, TheCentroidWeighsTwoAndAHalfTimesInTheDistance)
{
    // Slot 3's example differs from the hit by `band` in the lowest band, slot 4's by 1 in the
    // centroid, which counts 2.5: 6.25 against band squared. Below 2.5 slot 3 is nearer.
    const struct { float band; int expected; } table[] = { { 2.2f, 3 }, { 2.8f, 4 } };
    for (const auto& row : table)
    {
        HitFeatures hit;
        hit.values[HitFeatures::centroid] = 6.0f;
        auto byBand = hit, byCentroid = hit;
        byBand.values[0] = row.band;
        byCentroid.values[HitFeatures::centroid] = 7.0f;
        HitExampleStore store;
        store.addExample (3, byBand);
        store.addExample (4, byCentroid);
        EXPECT_EQ (store.classify (hit), row.expected) << "band " << row.band;
    }
}

TEST (HitExampleStore, ABusyStoreClassifiesByTheCentroid)
{
    HitExampleStore store;
    store.addExample (4, filled (1.0f));
    // This thread already holds the lock, and a spin lock is not re-entrant, so a classify that
    // waited for it would hang here. It has to give up at once and use the centroid: 2000 Hz gives
    // slot 0 and not the taught slot 4.
    const juce::SpinLock::ScopedLockType held (store.examplesLock);
    EXPECT_EQ (store.classify (withCentroid (2000)), 0);
}

TEST (HitExampleStore, EachSlotKeepsTheLatest24)
{
    HitExampleStore store;
    for (int i = 0; i < 26; ++i)
        store.addExample (3, filled ((float) i));

    const auto slot = store.copySlot (3);
    EXPECT_EQ (slot.count, 24);
    // 26 examples in a ring of 24 wrap round: next is 26 - 24 = 2, which now points at the oldest
    // example left, the one filled with 2.
    EXPECT_EQ (slot.next, 2);
    EXPECT_EQ (slot.entries[0].values[0], 24.0f) << "the 25th replaced the first";
    EXPECT_EQ (slot.entries[1].values[0], 25.0f) << "the 26th replaced the second";
    EXPECT_EQ (slot.entries[2].values[0], 2.0f);
    EXPECT_EQ (store.getCount (3), 24);

    store.clearSlot (3);
    EXPECT_EQ (store.getCount (3), 0);
    EXPECT_EQ (store.copySlot (3).next, 0);
    // Slot numbers outside 0 to 5 are ignored when adding and clearing, and count as empty when
    // asked.
    for (const int outside : { -1, 6, 1000 })
    {
        store.addExample (outside, filled (1.0f));
        store.clearSlot (outside);
        EXPECT_EQ (store.getCount (outside), 0);
    }
}

TEST (HitExampleStore, TextForm)
{
    HitExampleStore store;
    EXPECT_EQ (store.toString(), juce::String());

    store.addExample (2, filled (0.0f));
    EXPECT_EQ (store.toString(), "2,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000");

    HitFeatures mixed;
    // These values pin down the rounding to four decimals: a tiny negative number keeps its sign
    // as -0.0000, and 0.99995 gives 0.9999 because the nearest float lies just below it.
    mixed.values = { -0.5f, -1.23456f, 0.00004f, -0.00004f, 3.14159f, -12.5f, 100.0f, 0.99995f, 2.8219f, -0.0f, 1.5f };
    store.addExample (0, mixed);
    // Records come in slot order, not in the order of teaching: slot 0 was taught last and stands
    // first. A semicolon separates records and none follows the last.
    EXPECT_EQ (store.toString(),
               "0,-0.5000,-1.2346,0.0000,-0.0000,3.1416,-12.5000,100.0000,0.9999,2.8219,-0.0000,1.5000;"
               "2,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000");
}

TEST (HitExampleStore, TheTextRoundTripsExactlyInAnyLocale)
{
    std::mt19937 rng (11);
    HitExampleStore store;
    for (int slot = 0; slot < 6; ++slot)
        for (int i = 0; i < slot * 5 + 3; ++i)   // slot 5 overflows its ring
            store.addExample (slot, randomFeatures (rng));

    // The name is copied at once because a later setlocale call may overwrite the text that the
    // returned pointer shows.
    const auto previousCLocale = std::string (std::setlocale (LC_ALL, nullptr));
    // The locale takes ownership of the facet, so the new needs no delete. A locale built from a
    // custom facet has no name, and making it global therefore leaves the C library's locale
    // alone, which is why that one is set separately below.
    const auto previousLocale = std::locale::global (std::locale (std::locale::classic(), new CommaDecimals));
    // The system's own locales, where installed, change what the C library prints.
    for (const char* name : { "fr_FR.UTF-8", "de_DE.UTF-8", "C.UTF-8" })
        if (std::setlocale (LC_ALL, name) != nullptr)
            break;

    const auto text = store.toString();
    HitExampleStore restored;
    restored.fromString (text);
    const auto again = restored.toString();

    // Both locales are put back before the first check, so a failed check neither prints with
    // commas nor leaves them to later tests.
    std::setlocale (LC_ALL, previousCLocale.c_str());
    std::locale::global (previousLocale);

    EXPECT_FALSE (text.contains (" "));
    EXPECT_EQ (again, text) << "a second trip changed the text";
    for (int slot = 0; slot < 6; ++slot)
    {
        SCOPED_TRACE (slot);
        const auto before = store.copySlot (slot);
        const auto after = restored.copySlot (slot);
        ASSERT_EQ (after.count, before.count);
        EXPECT_EQ (after.next, 0) << "the ring position starts again";
        EXPECT_EQ (restored.getCount (slot), before.count);
        // Entries are compared by position, so the text must keep the order of the storage. In
        // slot 5 that is not the order of age, since 28 examples have wrapped round its ring.
        for (int e = 0; e < before.count; ++e)
            EXPECT_TRUE (sameAfterRounding (before.entries[(size_t) e], after.entries[(size_t) e])) << "example " << e;
    }
}

TEST (HitExampleStore, GarbageTextIsSkippedWithoutACrash)
{
    const juce::String good = "1,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,2.5,-1,1.25";
    // A record needs exactly twelve fields, the slot and eleven values. Decimal commas split
    // numbers in two and make 22 fields, so the whole record is dropped. Where a record is built
    // from the good one, substring (1) removes its slot digit to put another slot in front.
    struct Case { const char* name; juce::String text; std::array<int, 6> counts; };
    const Case cases[] = {
        { "one good record", good, { 0, 1, 0, 0, 0, 0 } },
        { "eleven fields", "1,0,0,0,0,0,0,0,0,0,0", {} },
        { "thirteen fields", good + ",7", {} },
        { "decimal commas", "1,0,5000,0,5000,0,5000,0,5000,0,5000,0,5000,0,5000,0,5000,2,5000,0,0,0", {} },
        { "slot 6 and slot -1", "6" + good.substring (1) + ";-1" + good.substring (1), {} },
        { "empty records", ";;" + good + ";;", { 0, 1, 0, 0, 0, 0 } },
        { "a word as the slot reads as slot 0", "abc" + good.substring (1), { 1, 0, 0, 0, 0, 0 } },
        { "3 followed by letters reads as slot 3", "3x" + good.substring (1), { 0, 0, 0, 1, 0, 0 } },
        { "a huge slot number", "99999999999999999999999" + good.substring (1), {} },
        { "only separators", ";;;,,,;,", {} },
        { "nothing", "", {} },
        { "binary noise", juce::String::fromUTF8 ("\x01\xff\xfe,;\x7f"), {} },
        { "thirty records of one slot keep 24", [&] { juce::StringArray r; for (int i = 0; i < 30; ++i) r.add (good); return r.joinIntoString (";"); }(),
          { 0, 24, 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HitExampleStore store;
        store.addExample (5, filled (9.0f));   // replaced by every restore
        store.fromString (c.text);
        for (int slot = 0; slot < 6; ++slot)
            EXPECT_EQ (store.getCount (slot), c.counts[(size_t) slot]) << "slot " << slot;
    }

    // Fields that are not numbers read as 0; nan, inf and out-of-range numbers too, so that no
    // example can poison the distances.
    HitExampleStore store;
    // The field 0x10 reads as 0 because hexadecimal is not understood, and an exponent is accepted
    // as long as the result is in range: 7e1 is 70, 1e999 is 0.
    store.fromString ("4,nan,inf,-inf,1e999,abc, 2.5,+1.5,-.25,7e1,  ,0x10");
    ASSERT_EQ (store.getCount (4), 1);
    const auto e = store.copySlot (4).entries[0].values;
    const float expected[11] = { 0, 0, 0, 0, 0, 2.5f, 1.5f, -0.25f, 70.0f, 0, 0 };
    for (int k = 0; k < 11; ++k)
    {
        EXPECT_TRUE (std::isfinite (e[(size_t) k]));
        EXPECT_FLOAT_EQ (e[(size_t) k], expected[k]) << "field " << k + 2;
    }
}

TEST (HitExampleStore, TeachingWhileTheMessageThreadReadsAndClears)
{
    // The audio thread adds and classifies while the message thread writes the text and clears.
    // Every example the audio thread adds has its eleven features equal to its number i, in
    // slot i % 6: a record of the text with features that differ, or in another slot, was read
    // torn. (A race shows here only by chance; the ThreadSanitizer build sees each one.)
    HitExampleStore store;
    std::atomic<bool> stop { false }, finished { false };
    std::thread audio ([&]
    {
        for (int i = 0; i < 20000 && ! stop; ++i)
        {
            store.addExample (i % 6, filled ((float) i));
            const int slot = store.classify (filled ((float) i));
            if (slot < 0 || slot > 5)
                stop = true;
        }
        finished = true;
    });
    // The first record of the text that was read torn; empty when none.
    auto tornRecord = [] (const juce::String& text, int& records) -> juce::String
    {
        for (const auto& record : juce::StringArray::fromTokens (text, ";", {}))
        {
            const auto fields = juce::StringArray::fromTokens (record, ",", {});
            if (fields.size() != 12 || fields[0].getIntValue() != fields[1].getIntValue() % 6)
                return record;
            for (int k = 2; k < 12; ++k)
                if (fields[k] != fields[1])
                    return record;
            ++records;
        }
        return {};
    };
    int records = 0;
    juce::String torn;
    // Until the audio thread is done, and once more after it.
    for (int i = 0; (i < 200 || ! finished) && ! stop && torn.isEmpty(); ++i)
    {
        const auto text = store.toString();
        torn = tornRecord (text, records);
        HitExampleStore copy;
        copy.fromString (text);
        for (int slot = 0; slot < 6; ++slot)
            EXPECT_LE (copy.getCount (slot), 24);
        store.clearSlot (i % 6);
    }
    torn = torn.isEmpty() ? tornRecord (store.toString(), records) : torn;
    const bool invalidSlot = stop.load();
    stop = true;
    audio.join();
    EXPECT_FALSE (invalidSlot) << "a hit was classified outside the six slots";
    EXPECT_TRUE (torn.isEmpty()) << "torn: " << torn;
    EXPECT_GT (records, 0);
}

TEST (HitExampleStore, TeachingWaitsWhileTheMessageThreadHoldsTheExamples)
{
    // An example taught while the message thread reads or clears goes in after it, not into
    // the middle of its copy; a hit classified meanwhile does not wait.
    HitExampleStore store;
    store.addExample (4, filled (1.0f));
    std::thread audio;
    std::atomic<int> classified { -1 };
    {
        const juce::SpinLock::ScopedLockType held (store.examplesLock);
        audio = std::thread ([&]
        {
            classified = store.classify (withCentroid (2000));
            store.addExample (3, filled (2.0f));
        });
        // The thread may start late on a busy machine: the lock is held until it has classified,
        // and then a while longer, for an example that did not wait to go in.
        const HangWatchdog watchdog ("a hit classified while the lock was held", std::chrono::seconds (60));
        while (classified.load() == -1)
            std::this_thread::yield();
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        EXPECT_EQ (store.getCount (3), 0) << "an example went in while the lock was held";
    }
    audio.join();
    EXPECT_EQ (classified.load(), 0) << "a hit classified while the lock was held goes by its centroid";
    EXPECT_EQ (store.getCount (3), 1);
    EXPECT_EQ (store.classify (filled (2.0f)), 3);
}
