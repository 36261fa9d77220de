/*
 * Keeps the taught hits in one ring per slot and labels a new hit by a distance-weighted vote of
 * its nearest examples, with fixed centroid edges as the fallback. Adding, clearing and copying
 * wait for the spin lock; classify only tries it, so it never waits for a text save or a clear.
 * Each slot's count is mirrored in an atomic, which lets getCount do without the lock. Loading
 * text goes through addExample, so loaded examples follow the same range check and overwrite rule
 * as any other.
 */
#include "engine/beatbox/HitExampleStore.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace
{
    // Half the base-2 logarithm of the frequency, the scale of the centroid feature they are
    // compared with: about 5.73 for 2800 Hz and 6.28 for 6000 Hz.
    const float lowEdge = (float) (0.5 * std::log2 (2800.0));    // the default classes' centroid edges
    const float highEdge = (float) (0.5 * std::log2 (6000.0));

    bool isSlot (int slot) noexcept { return slot >= 0 && slot < HitExampleStore::slotCount; }

    struct Neighbour
    {
        // The huge distance lets the first examples in; a slot still at -1 marks a place that no
        // example filled and that casts no vote.
        float distance = 1e9f;
        int slot = -1;
    };

    // A decimal integer from the start of a field: leading white space and a sign allowed,
    // reading stops at the first other character, no digits reads as 0.
    long long readLeadingInteger (std::string_view field) noexcept
    {
        size_t i = 0;
        while (i < field.size() && std::isspace ((unsigned char) field[i]))
            ++i;
        bool negative = false;
        if (i < field.size() && (field[i] == '+' || field[i] == '-'))
            negative = field[i++] == '-';

        long long value = 0;
        // Capping after each digit keeps a long run from overflowing: "99999999999" ends at
        // 1000000000, which fromString then refuses as a slot.
        for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
            value = juce::jmin (value * 10 + (field[i] - '0'), 1000000000LL);
        return negative ? -value : value;
    }

    // A decimal number from the start of a field, leading white space skipped. Anything that does
    // not begin with a finite number in float range (letters, nan, inf, 1e999) reads as 0.
    float readLeadingNumber (std::string_view field) noexcept
    {
        size_t i = 0;
        while (i < field.size() && std::isspace ((unsigned char) field[i]))
            ++i;
        // from_chars takes a minus sign but no plus, so a plus is stepped over by hand.
        if (i < field.size() && field[i] == '+')
            ++i;
        if (i >= field.size() || ! (field[i] == '-' || field[i] == '.' || (field[i] >= '0' && field[i] <= '9')))
            return 0.0f;

        double value = 0.0;
        const auto result = std::from_chars (field.data() + i, field.data() + field.size(), value, std::chars_format::general);
        // "-inf" passes the first-character test above and is caught here. The 1e30 bound keeps
        // the narrowing to float in range.
        if (result.ec != std::errc() || ! std::isfinite (value) || std::abs (value) > 1.0e30)
            return 0.0f;
        return (float) value;
    }

    void appendFixed4 (std::string& out, float value)
    {
        // Room enough for the largest float, which takes 39 digits before the point, plus sign,
        // point and four decimals.
        char text[64];
        double v = (double) value;
        if (! std::isfinite (v))
            v = 0.0;
        const auto result = std::to_chars (text, text + sizeof (text), v, std::chars_format::fixed, 4);
        if (result.ec == std::errc())
            out.append (text, result.ptr);
        else
            out.append ("0.0000");
    }
}

//==============================================================================
void HitExampleStore::store (int slot, const HitFeatures& features) noexcept
{
    // The caller must hold examplesLock and have checked the slot. While the ring fills, next
    // stays 0, the place of the oldest entry: the 25th example replaces entry 0, the 26th entry 1.
    auto& s = slots[(size_t) slot];
    if (s.count < capacity)
    {
        s.entries[(size_t) s.count++] = features;
    }
    else
    {
        s.entries[(size_t) s.next] = features;
        s.next = (s.next + 1) % capacity;
    }
    shownCounts[(size_t) slot].store (s.count);
}

void HitExampleStore::addExample (int slot, const HitFeatures& features) noexcept
{
    if (! isSlot (slot))
        return;
    const juce::SpinLock::ScopedLockType lock (examplesLock);
    store (slot, features);
}

void HitExampleStore::clearSlot (int slot) noexcept
{
    if (! isSlot (slot))
        return;
    const juce::SpinLock::ScopedLockType lock (examplesLock);
    // The old entries stay in the array, unread because count is 0. next must return to 0 as well,
    // or the refilled ring would start overwriting somewhere other than its oldest entry.
    slots[(size_t) slot].count = 0;
    slots[(size_t) slot].next = 0;
    shownCounts[(size_t) slot].store (0);
}

int HitExampleStore::getCount (int slot) const noexcept
{
    return isSlot (slot) ? shownCounts[(size_t) slot].load() : 0;
}

HitExampleStore::Slot HitExampleStore::copySlot (int slot) const noexcept
{
    if (! isSlot (slot))
        return {};
    const juce::SpinLock::ScopedLockType lock (examplesLock);
    return slots[(size_t) slot];
}

int HitExampleStore::defaultClass (const HitFeatures& features) noexcept
{
    // Compared as the stored feature, so that a centroid of exactly 2800 or 6000 Hz stays on the
    // edge it was measured on after its trip through a float.
    const float c = features.values[HitFeatures::centroid];
    // Both comparisons are strict, so a centroid exactly on either edge belongs to class 1.
    if (c < lowEdge)
        return 0;
    if (c > highEdge)
        return 2;
    return 1;
}

int HitExampleStore::classify (const HitFeatures& f, int slotsConsidered) const noexcept
{
    const int n = juce::jlimit (0, slotCount, slotsConsidered);
    // Held to the end of the function, since the search below reads the entries in place.
    const juce::SpinLock::ScopedTryLockType lock (examplesLock);
    if (! lock.isLocked())
        return defaultClass (f);

    int total = 0;
    for (int s = 0; s < n; ++s)
        total += slots[(size_t) s].count;
    if (total == 0)
        return defaultClass (f);

    Neighbour nearest[3];
    for (int s = 0; s < n; ++s)
    {
        const auto& slot = slots[(size_t) s];
        for (int e = 0; e < slot.count; ++e)
        {
            const auto& example = slot.entries[(size_t) e].values;
            float d = 0.0f;
            for (int k = 0; k < HitFeatures::count; ++k)
            {
                float diff = f.values[(size_t) k] - example[(size_t) k];
                // Distances are squared, so the factor makes the centroid weigh 6.25 times as much
                // as any other feature.
                if (k == HitFeatures::centroid)
                    diff *= 2.5f;
                d += diff * diff;
            }

            // nearest[2] is the worst of the three kept. With 1, 4 and 9 held, a new 4 goes after
            // the old 4 and pushes out the 9.
            if (d < nearest[2].distance)
            {
                // Insert after the entries of equal distance, keeping the three sorted.
                int at = 2;
                while (at > 0 && nearest[at - 1].distance > d)
                {
                    nearest[at] = nearest[at - 1];
                    --at;
                }
                nearest[at] = { d, s };
            }
        }
    }

    float votes[slotCount] {};
    // The root turns the squared distance back into a plain one. The 0.05 avoids a division by
    // zero and caps a vote at 20: a distance of 0.15 gives 5, an exact match 20.
    for (const auto& neighbour : nearest)
        if (neighbour.slot >= 0)
            votes[neighbour.slot] += 1.0f / (std::sqrt (neighbour.distance) + 0.05f);

    // A tie goes to the lower slot.
    int winner = 0;
    for (int s = 1; s < slotCount; ++s)
        if (votes[s] > votes[winner])
            winner = s;

    float best = -1.0f, second = -1.0f;
    for (const float v : votes)
    {
        if (v > best)
        {
            second = best;
            best = v;
        }
        else if (v > second)
        {
            second = v;
        }
    }

    // A winner in slots 0 to 2 needs at least twice the runner-up's votes: 10 against 6 falls
    // back, 12 against 6 stands. When all neighbours share one slot, second is 0 and the winner
    // stands unopposed. Slots 3 to 5 win on any lead.
    if (winner <= 2 && second > 0.0f && best < 2.0f * second)
        return defaultClass (f);
    return winner;
}

//==============================================================================
juce::String HitExampleStore::toString() const
{
    // Copy under the lock, format outside it: the audio thread may be waiting to add an example.
    std::array<Slot, slotCount> copy;
    {
        const juce::SpinLock::ScopedLockType lock (examplesLock);
        copy = slots;
    }

    std::string text;
    for (int s = 0; s < slotCount; ++s)
        for (int e = 0; e < copy[(size_t) s].count; ++e)
        {
            if (! text.empty())
                text += ';';
            text += std::to_string (s);
            for (const float value : copy[(size_t) s].entries[(size_t) e].values)
            {
                text += ',';
                appendFixed4 (text, value);
            }
        }
    return juce::String::fromUTF8 (text.c_str(), (int) text.size());
}

void HitExampleStore::fromString (const juce::String& text)
{
    // The lock is taken anew for each clear and each added example, so a hit classified during a
    // load may see only part of the examples.
    for (int s = 0; s < slotCount; ++s)
        clearSlot (s);

    const std::string utf8 = text.toStdString();
    const std::string_view all (utf8);

    size_t recordStart = 0;
    while (recordStart <= all.size())
    {
        auto recordEnd = all.find (';', recordStart);
        if (recordEnd == std::string_view::npos)
            recordEnd = all.size();
        const auto record = all.substr (recordStart, recordEnd - recordStart);
        // Moved on before the checks below, whose continue would otherwise repeat the same record
        // for ever. After the last record it lies past the end and stops the loop.
        recordStart = recordEnd + 1;

        std::string_view fields[HitFeatures::count + 1];
        int fieldCount = 0;
        size_t fieldStart = 0;
        for (;;)
        {
            auto fieldEnd = record.find (',', fieldStart);
            const bool last = fieldEnd == std::string_view::npos;
            if (last)
                fieldEnd = record.size();
            // Surplus fields are counted but not stored, so a record of 13 fields is refused
            // without writing past the array.
            if (fieldCount <= HitFeatures::count)
                fields[fieldCount] = record.substr (fieldStart, fieldEnd - fieldStart);
            ++fieldCount;
            if (last)
                break;
            fieldStart = fieldEnd + 1;
        }

        if (fieldCount != HitFeatures::count + 1)
            continue;

        const auto slot = readLeadingInteger (fields[0]);
        // Checked while still a long long, before the narrowing to int.
        if (slot < 0 || slot >= slotCount)
            continue;

        HitFeatures features;
        for (int k = 0; k < HitFeatures::count; ++k)
            features.values[(size_t) k] = readLeadingNumber (fields[k + 1]);
        // Beyond 24 records for one slot, the later ones replace the earlier.
        addExample ((int) slot, features);
    }
}
