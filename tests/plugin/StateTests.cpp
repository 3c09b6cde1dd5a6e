/*
 * Tests saving and restoring the processor's state as a fixed record of 29 bytes. The expected
 * bytes are built here by hand, field by field, so a change of layout in the processor shows up
 * instead of cancelling out between its writer and reader. Restore tests set a starting state,
 * attach a listener, feed in bytes, then check both the resulting values and which parameters were
 * notified. Restoring is lenient, clamping and filling in what it can, while isCompleteState
 * accepts just the records the processor would write itself.
 */
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

/** Plain parameter values in blob order. */
struct Values
{
    // The defaults equal those of a new processor. Bypass comes last here and in the record, but
    // first in the host's parameter order.
    float inLevel = 0, voice = 1, bite = 0, attack = 2.39f, tone = 0, level = 0;
    bool bypass = false;
};

// The argument's type decides how many bytes are written, so callers cast where the field's type
// differs from the variable's.
template <typename T>
void appendLittleEndian (Bytes& b, T v)
{
    uint8_t raw[sizeof (T)];
    std::memcpy (raw, &v, sizeof (T)); // x86-64 is little-endian
    b.insert (b.end(), raw, raw + sizeof (T));
}

// Offsets: version 0, in level 4, voice 8, bite 12, attack 16, tone 20, level 24, bypass 28. Seven
// fields of four bytes and one single byte make 29.
Bytes blob (const Values& v, int32_t version = 1)
{
    Bytes b;
    appendLittleEndian (b, version);
    appendLittleEndian (b, v.inLevel);
    // The voice is a float in Values but a 32-bit integer in the record.
    appendLittleEndian (b, (int32_t) v.voice);
    appendLittleEndian (b, v.bite);
    appendLittleEndian (b, v.attack);
    appendLittleEndian (b, v.tone);
    appendLittleEndian (b, v.level);
    b.push_back (v.bypass ? 1 : 0);
    return b;
}

// n should not exceed the current size, as resize would then append zero bytes instead of cutting.
Bytes truncated (Bytes b, size_t n)
{
    b.resize (n);
    return b;
}
Bytes withByte (Bytes b, size_t at, uint8_t value)
{
    b[at] = value;
    return b;
}
Bytes withVoiceField (Bytes b, int32_t voice)
{
    // The voice follows the four-byte version and the four-byte in level. Writing it raw allows
    // indexes that no choice has.
    std::memcpy (&b[8], &voice, 4);
    return b;
}
Bytes followedBy (Bytes b, const Bytes& more)
{
    b.insert (b.end(), more.begin(), more.end());
    return b;
}

// Reads the plain held values, so an unsnapped attack of 2.39 stays visible.
Values read (const CopperLanternAudioProcessor& p)
{
    return { p.inLevelParam->get(), (float) p.voiceParam->getIndex(), p.biteParam->get(), p.attackParam->get(),
             p.toneParam->get(), p.levelParam->get(), p.bypassParam->get() };
}

// Assigning a value that is already held does nothing, so applying the defaults to a new processor
// keeps attack at 2.39. A differing value is snapped to its step on the way in.
void apply (CopperLanternAudioProcessor& p, const Values& v)
{
    *p.inLevelParam = v.inLevel;
    *p.voiceParam = (int) v.voice;
    *p.biteParam = v.bite;
    *p.attackParam = v.attack;
    *p.toneParam = v.tone;
    *p.levelParam = v.level;
    *p.bypassParam = v.bypass;
}

/** Counts value-change notifications per parameter index, as a host would see them. */
struct NotificationCounter final : juce::AudioProcessorParameter::Listener
{
    // Listens to every parameter until destroyed, so the processor must outlive the counter.
    explicit NotificationCounter (juce::AudioProcessor& p) : processor (p)
    {
        for (auto* param : processor.getParameters())
            param->addListener (this);
    }
    ~NotificationCounter() override
    {
        for (auto* param : processor.getParameters())
            param->removeListener (this);
    }
    void parameterValueChanged (int index, float) override { ++counts[(size_t) index]; }
    void parameterGestureChanged (int, bool) override {}

    /** Indexes notified, as a bit mask in host order (bit 0 = bypass ... bit 6 = level). */
    int mask() const
    {
        // Changes to in level (index 1) and bite (index 3) give 2 + 8 = 10. Repeats do not show in
        // the mask; the counts hold those.
        int m = 0;
        for (size_t i = 0; i < counts.size(); ++i)
            m |= counts[i] > 0 ? (1 << i) : 0;
        return m;
    }

    juce::AudioProcessor& processor;
    // Indexed by host parameter index, 0 to 6.
    std::array<int, 7> counts {};
};

// Each constant is 1 shifted left by the parameter's host index, to match mask().
constexpr int bypassBit = 1, inLevelBit = 2, voiceBit = 4, biteBit = 8, attackBit = 16, toneBit = 32, levelBit = 64;

void expectValues (const Values& actual, const Values& expected)
{
    // Snapping to a 0.1 step is done in float arithmetic, so allow its rounding.
    constexpr float tolerance = 1.0e-5f;
    EXPECT_NEAR (actual.inLevel, expected.inLevel, tolerance);
    EXPECT_EQ (actual.voice, expected.voice);
    EXPECT_NEAR (actual.bite, expected.bite, tolerance);
    EXPECT_NEAR (actual.attack, expected.attack, tolerance);
    EXPECT_NEAR (actual.tone, expected.tone, tolerance);
    EXPECT_NEAR (actual.level, expected.level, tolerance);
    EXPECT_EQ (actual.bypass, expected.bypass);
}

// Every field differs from its default and from zero, so a full restore over either has to notify
// all seven. The values also lie on their steps, so snapping moves them by no more than rounding.
const Values someValues { -3.5f, 2, 40, 1.2f, 4.5f, 6.1f, true };
const Values defaults {};
} // namespace

TEST (State, SavedBlobIsTheFixedLittleEndianRecord)
{
    CopperLanternAudioProcessor processor;
    apply (processor, someValues);

    // Starts with 40 bytes, more than the record needs, so appending to the block or failing to
    // shrink it would show.
    juce::MemoryBlock block ("previous contents that must not survive", 40);
    processor.getStateInformation (block);

    const Bytes saved ((const uint8_t*) block.getData(), (const uint8_t*) block.getData() + block.getSize());
    // Compared with what the processor holds and not with someValues, since snapping may change a
    // float's last bits.
    EXPECT_EQ (saved, blob (read (processor)));
    ASSERT_EQ (saved.size(), 29u);
    // Version 1 as a 32-bit integer, lowest byte first.
    EXPECT_EQ (saved[0], 1);
    EXPECT_EQ (saved[1], 0);
    EXPECT_EQ (saved[2], 0);
    EXPECT_EQ (saved[3], 0);
}

TEST (State, DefaultAttackIsSavedUnsnapped)
{
    CopperLanternAudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    // A byte comparison has no tolerance: 2.4 in place of 2.39 would fail.
    EXPECT_EQ (Bytes ((const uint8_t*) block.getData(), (const uint8_t*) block.getData() + block.getSize()), blob (defaults));
}

// Restoring bytes over before must give after, and notify exactly the parameters in the notified
// mask.
struct RestoreCase
{
    const char* name;
    Values before;
    Bytes bytes;
    Values after;
    int notified;
};

TEST (State, RestoreCases)
{
    const Values bypassed = [] { auto v = defaults; v.bypass = true; return v; }();
    // Fields missing from a short record are read as zero and not as defaults, so voice ends at 0
    // and attack at 0 dB.
    const Values allZero { 0, 0, 0, 0, 0, 0, false };
    // Changes a copy, so the shared constants stay as they are.
    const auto with = [] (Values v, auto change) { change (v); return v; };

    // An unknown version or fewer than four bytes leaves everything alone. Otherwise each field is
    // clamped, snapped and compared by itself. In the far out of range row, bite -5000 clamps to
    // the 0 it already had but is still notified, while voice 1 equals the held value and is not.
    const RestoreCase cases[] = {
        { "empty", someValues, {}, someValues, 0 },
        { "three bytes", someValues, { 1, 0, 0 }, someValues, 0 },
        { "version 2", someValues, blob (defaults, 2), someValues, 0 },
        { "version 0", someValues, blob (defaults, 0), someValues, 0 },
        { "version only", someValues, truncated (blob (defaults), 4), allZero,
          bypassBit | inLevelBit | voiceBit | biteBit | attackBit | toneBit | levelBit },
        { "version only over zeros", allZero, truncated (blob (defaults), 4), allZero, 0 },
        { "bypass byte missing", bypassed, truncated (blob (bypassed), 28), defaults, bypassBit },
        { "voice 7 selects the last", defaults, withVoiceField (blob (defaults), 7), with (defaults, [] (Values& v) { v.voice = 2; }), voiceBit },
        { "voice -1 selects the first", defaults, withVoiceField (blob (defaults), -1), with (defaults, [] (Values& v) { v.voice = 0; }), voiceBit },
        { "far out of range clamps", defaults, blob ({ 1.0e6f, 1, -5000, 99, -1.0e9f, -30, false }), { 24, 1, 0, 6, -6, -24, false }, inLevelBit | biteBit | attackBit | toneBit | levelBit },
        // Every differing value is assigned and notified, even one that snaps back to the held value.
        { "between steps snaps", defaults, blob ({ 1.26f, 1, 33.4f, 2.39f, -0.04f, 0.07f, false }), { 1.3f, 1, 33, 2.39f, 0, 0.1f, false }, inLevelBit | biteBit | toneBit | levelBit },
        { "attack 2.39 over another value", with (defaults, [] (Values& v) { v.attack = 1; }), blob (defaults),
          with (defaults, [] (Values& v) { v.attack = 2.4f; }), attackBit },
        { "longer than 29 bytes", defaults, followedBy (blob (someValues), { 9, 9, 9, 9, 9 }), someValues,
          bypassBit | inLevelBit | voiceBit | biteBit | attackBit | toneBit | levelBit },
        { "any non-zero bypass byte", defaults, withByte (blob (defaults), 28, 0x80), bypassed, bypassBit },
        { "non-finite floats are ignored", someValues,
          blob ({ std::numeric_limits<float>::quiet_NaN(), 2, std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                  std::numeric_limits<float>::quiet_NaN(), true }),
          someValues, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CopperLanternAudioProcessor processor;
        apply (processor, c.before);
        // Attached after apply, so the set-up's own changes are not counted.
        NotificationCounter counter (processor);

        processor.setStateInformation (c.bytes.data(), (int) c.bytes.size());

        expectValues (read (processor), c.after);
        EXPECT_EQ (counter.mask(), c.notified);
        // The mask would hide a parameter that was notified twice.
        for (auto n : counter.counts)
            EXPECT_LE (n, 1);
    }
}

TEST (State, RestoringItsOwnBlobChangesNothingAndNotifiesNobody)
{
    CopperLanternAudioProcessor processor;
    apply (processor, someValues);
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto before = read (processor);

    NotificationCounter counter (processor);
    processor.setStateInformation (block.getData(), (int) block.getSize());

    // Comparing as bytes demands the same bits, where expectValues would forgive a small drift.
    EXPECT_EQ (blob (read (processor)), blob (before));
    EXPECT_EQ (counter.mask(), 0);
}

TEST (State, NullDataChangesNothing)
{
    CopperLanternAudioProcessor processor;
    apply (processor, someValues);
    // The length is that of a full record, so a check of the size alone would not catch the null
    // pointer.
    processor.setStateInformation (nullptr, 29);
    expectValues (read (processor), someValues);
}

TEST (State, RandomAndTruncatedBlobsNeverLeaveTheRanges)
{
    // One processor takes all the blobs, so each restore starts from whatever the previous one
    // left.
    CopperLanternAudioProcessor processor;
    // The fixed seed makes a reported blob number reproducible.
    std::mt19937 rng (20261212);
    // Lengths run from empty to well past 29. The coin is non-zero three times in four.
    std::uniform_int_distribution<int> byte (0, 255), length (0, 40), coin (0, 3);

    const auto inRange = [] (const juce::RangedAudioParameter& p) {
        const auto& r = p.getNormalisableRange();
        // Converts back to plain units, so the value is checked against the range's ends as well
        // as in normalised form.
        const auto v = r.convertFrom0to1 (p.getValue());
        return std::isfinite (v) && v >= r.start && v <= r.end && p.getValue() >= 0.0f && p.getValue() <= 1.0f;
    };

    for (int i = 0; i < 100000; ++i)
    {
        Bytes bytes ((size_t) length (rng));
        for (auto& b : bytes)
            b = (uint8_t) byte (rng);
        if (bytes.size() >= 4 && coin (rng) != 0)
            bytes[0] = 1, bytes[1] = bytes[2] = bytes[3] = 0; // mostly get past the version check

        processor.setStateInformation (bytes.data(), (int) bytes.size());

        for (auto* p : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            ASSERT_TRUE (ranged != nullptr && inRange (*ranged)) << "blob #" << i << " left " << p->getName (30) << " out of range";
        }
        // The loop above saw just the normalised values; this looks at the held floats themselves.
        const auto v = read (processor);
        ASSERT_TRUE (std::isfinite (v.inLevel) && std::isfinite (v.bite) && std::isfinite (v.attack)
                     && std::isfinite (v.tone) && std::isfinite (v.level))
            << "blob #" << i;
    }
}

// Stricter than restoring: a longer record, voice 3 or bypass byte 2 would be restored, but is not
// something the processor writes. Values need not lie on a step, though, as the attack default of
// 2.39 shows.
TEST (State, CompleteRecordsAreTheOnesItWrites)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* name;
        Bytes bytes;
        bool complete;
    } cases[] = {
        { "defaults, attack unsnapped", blob (defaults), true },
        { "some values", blob (someValues), true },
        { "every range's ends", blob ({ -24, 0, 100, 6, -6, 24, true }), true },
        { "empty", {}, false },
        { "cut short", truncated (blob (someValues), 28), false },
        { "longer", followedBy (blob (someValues), { 0 }), false },
        { "version 2", blob (defaults, 2), false },
        { "voice 3", withVoiceField (blob (defaults), 3), false },
        { "voice -1", withVoiceField (blob (defaults), -1), false },
        { "bypass byte 2", withByte (blob (defaults), 28, 2), false },
        { "bite not a number", blob ({ 0, 1, nan, 2.39f, 0, 0, false }), false },
        { "tone past +6", blob ({ 0, 1, 0, 2.39f, 6.5f, 0, false }), false },
        { "in level below -24", blob ({ -30, 1, 0, 2.39f, 0, 0, false }), false },
    };

    const CopperLanternAudioProcessor processor;
    for (const auto& c : cases)
        EXPECT_EQ (processor.isCompleteState (c.bytes.data(), (int) c.bytes.size()), c.complete) << c.name;

    // Whatever it holds, a processor's own record is complete.
    std::mt19937 random { 11 };
    // Random values cover records the table does not list, each judged by a processor other than
    // the one that wrote it.
    for (int i = 0; i < 200; ++i)
    {
        CopperLanternAudioProcessor source;
        // setValue takes a normalised value, so one distribution from 0 to 1 suits all parameter
        // types.
        for (auto* param : source.getParameters())
            param->setValue (std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
        juce::MemoryBlock written;
        source.getStateInformation (written);
        ASSERT_TRUE (processor.isCompleteState (written.getData(), (int) written.getSize())) << "record " << i;
    }
}
