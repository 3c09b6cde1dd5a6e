/*
 * Checks the system panel from its figures to the clipboard. systemRows() turns a processor and a
 * smoothed CPU load into texts of the form LABEL|value in a fixed order, smoothCpu() supplies that
 * load, and SystemPanel keeps the rows and copies them as padded lines under a title. The later
 * tests cover the panel's own state: the usage toggle, which mirrors a stored setting, and the
 * COPY button, whose label changes for a while after a click. Because a delayed call puts that
 * label back, the tests that click COPY pump messages until it has run.
 */
#include "GuiTestSupport.h"
#include "gui/SystemPanel.h"
#include "gui/SystemFigures.h"
#include "plugin/PluginProcessor.h"
#include "stats/SettingsStore.h"
#include "stats/Tuning.h"

#include <gtest/gtest.h>

namespace
{
/** A processor created as the given plug-in format creates it. */
std::unique_ptr<CopperLanternAudioProcessor> processorLoadedAs (juce::AudioProcessor::WrapperType type)
{
    // The type is read when the processor is constructed, so it must be set before and put back
    // after. Left in place, it would mark processors that later tests create directly.
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<CopperLanternAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

juce::String value (const juce::StringArray& rows, const juce::String& label)
{
    for (const auto& row : rows)
        if (row.upToFirstOccurrenceOf ("|", false, false) == label)
            return row.fromFirstOccurrenceOf ("|", false, false);
    // Kept distinct from an empty value, so a failed comparison shows that the label was absent.
    return "<missing>";
}
} // namespace

TEST (SystemRows, FreshProcessorShowsZeroFiguresInTheFixedOrder)
{
    CopperLanternAudioProcessor processor;
    // Nothing has prepared this processor, so its rate and block size are still 0, and it was
    // created without a plug-in wrapper, so its format is Undefined.
    const auto rows = gui::systemRows (processor, 0.0f);

    ASSERT_EQ (rows.size(), 10);
    EXPECT_EQ (rows[0], "VERSION|" COPPER_LANTERN_VERSION);
    EXPECT_EQ (rows[1], "FORMAT|Undefined");
    EXPECT_EQ (rows[2], "HOST|" + juce::String (juce::PluginHostType().getHostDescription()));
    EXPECT_EQ (rows[3], "OS|Linux");
    EXPECT_EQ (rows[4], "OUTPUT|STEREO (dual mono)");
    EXPECT_EQ (rows[5], "SAMPLE RATE|0 Hz");
    EXPECT_EQ (rows[6], "BLOCK|0 smp (host)");
    EXPECT_EQ (rows[7], "LATENCY|0 smp (zero-lookahead FIRs)");
    EXPECT_EQ (rows[8], "CPU|0.0 % of one core");
    EXPECT_EQ (rows[9], "XRUNS|0 (callbacks over budget)");
}

TEST (SystemRows, OddFiguresShowAsWholeRatesClampedCpuAndFullCountsInRowsAndCopy)
{
    struct Case
    {
        double rate;
        int block;
        double load;
        int xruns;
        const char* rateText;
        const char* blockText;
        const char* cpuText;
        const char* xrunText;
    };
    // Rates round to the nearest whole number, so 47999.9 gives 48000 and 48000.7 gives 48001, and
    // a million is written out without an exponent. A load of 0.00004 is 0.004 % and shows as 0.0,
    // while 2.5 is limited to 100.0. The count 2147483647 is the largest 32-bit int and must
    // appear in full.
    const Case cases[] {
        { 22050.0, 1, 0.0, 0, "22050 Hz", "1 smp (host)", "0.0 % of one core", "0 (callbacks over budget)" },
        { 47999.9, 8192, 0.00004, 2147483647, "48000 Hz", "8192 smp (host)", "0.0 % of one core", "2147483647 (callbacks over budget)" },
        { 48000.7, 1, 2.5, 2147483647, "48001 Hz", "1 smp (host)", "100.0 % of one core", "2147483647 (callbacks over budget)" },
        { 352800.0, 8192, 0.00004, 0, "352800 Hz", "8192 smp (host)", "0.0 % of one core", "0 (callbacks over budget)" },
        { 1.0e6, 8192, 2.5, 2147483647, "1000000 Hz", "8192 smp (host)", "100.0 % of one core", "2147483647 (callbacks over budget)" },
    };

    guitest::RecordingServices services;
    gui::SystemPanel panel;
    panel.setSize (336, 238);
    panel.setVisible (true);
    // Looked up once, before the first click, because the label reads COPIED afterwards and a
    // search for COPY could fail.
    auto* copy = guitest::buttonWithText (panel, "COPY");
    ASSERT_NE (copy, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate, 3).toStdString());
        auto processor = processorLoadedAs (juce::AudioProcessor::wrapperType_LV2);
        processor->setRateAndBufferSizeDetails (c.rate, c.block);
        processor->hostBlockSize.store (c.block);
        processor->xrunCount.store (c.xruns);

        // The CPU row comes from this argument and not from the processor's cpuLoad, which is not
        // set here. Smoothing from 0 passes the load on at once.
        const auto rows = gui::systemRows (*processor, gui::smoothCpu (0.0f, c.load));
        const juce::StringArray expected {
            "VERSION|" COPPER_LANTERN_VERSION,
            "FORMAT|LV2",
            "HOST|" + juce::String (juce::PluginHostType().getHostDescription()),
            "OS|Linux",
            "OUTPUT|STEREO (dual mono)",
            juce::String ("SAMPLE RATE|") + c.rateText,
            juce::String ("BLOCK|") + c.blockText,
            "LATENCY|0 smp (zero-lookahead FIRs)",
            juce::String ("CPU|") + c.cpuText,
            juce::String ("XRUNS|") + c.xrunText,
        };
        EXPECT_EQ (rows, expected);

        // The copied text carries the same figures, each behind its label padded to 13.
        panel.setRows (rows);
        guitest::click (*copy);
        ASSERT_FALSE (services.clipboard.isEmpty());
        const auto lines = juce::StringArray::fromTokens (services.clipboard.strings.getLast(), "\n", "");
        ASSERT_EQ (lines.size(), 11);
        for (int i = 0; i < expected.size(); ++i)
        {
            const auto label = expected[i].upToFirstOccurrenceOf ("|", false, false);
            EXPECT_EQ (lines[i + 1], label.paddedRight (' ', 13) + expected[i].fromFirstOccurrenceOf ("|", false, false));
        }
    }

    // Lets the last copy's reset run, so no call is left pending after the test.
    EXPECT_TRUE (guitest::pumpUntil ([copy] { return copy->getButtonText() == "COPY"; }, 2000));
}

TEST (SystemRows, FormatNamesTheModuleThatLoadedThePlugin)
{
    EXPECT_EQ (value (gui::systemRows (*processorLoadedAs (juce::AudioProcessor::wrapperType_VST3), 0.0f), "FORMAT"), "VST3");
    EXPECT_EQ (value (gui::systemRows (*processorLoadedAs (juce::AudioProcessor::wrapperType_LV2), 0.0f), "FORMAT"), "LV2");
}

TEST (SystemRows, WrapperNamesByValueAndEmptyOutsideTheEnumeration)
{
    const char* names[] = { "Undefined", "VST", "VST3", "AU", "AUv3", "AAX", "Standalone", "Unity", "LV2" };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (gui::wrapperTypeName (i), names[i]);

    EXPECT_EQ (gui::wrapperTypeName (9), "");
    EXPECT_EQ (gui::wrapperTypeName (-1), "");
}

TEST (SystemRows, OutputIsMonoOnlyWithOneChannel)
{
    CopperLanternAudioProcessor processor;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    // If the layout were refused, the processor would keep its stereo layout and the check below
    // would test the wrong case.
    ASSERT_TRUE (processor.setBusesLayout (mono));
    EXPECT_EQ (value (gui::systemRows (processor, 0.0f), "OUTPUT"), "MONO");
}

TEST (CpuFigure, JumpsUpAtOnceAndDecaysByEightyFivePercentPerTick)
{
    auto smoothed = gui::smoothCpu (0.0f, 0.5);
    EXPECT_FLOAT_EQ (smoothed, 0.5f);

    juce::StringArray shown;
    // A falling figure becomes 15 % of the new load plus 85 % of the previous figure. From 0.5
    // with no load that gives 0.425, 0.36125 and 0.3070625, shown with one decimal.
    for (int tick = 0; tick < 3; ++tick)
    {
        smoothed = gui::smoothCpu (smoothed, 0.0);
        shown.add (juce::String (100.0 * smoothed, 1));
    }
    EXPECT_EQ (shown, juce::StringArray ({ "42.5", "36.1", "30.7" }));

    EXPECT_FLOAT_EQ (gui::smoothCpu (0.2f, 0.9), 0.9f);
    EXPECT_FLOAT_EQ (gui::smoothCpu (0.2f, 0.1), 0.15f * 0.1f + 0.85f * 0.2f);
}

TEST (CpuFigure, LoadIsClampedToOneCore)
{
    EXPECT_FLOAT_EQ (gui::smoothCpu (0.0f, 2.5), 1.0f);
    EXPECT_FLOAT_EQ (gui::smoothCpu (1.0f, 7.0), 1.0f);
    // A negative load counts as 0 before smoothing, which gives 0.34; mixed in as -1 it would give
    // 0.19.
    EXPECT_FLOAT_EQ (gui::smoothCpu (0.4f, -1.0), 0.85f * 0.4f);
}

TEST (SystemPanel, RowsRepaintOnlyWhenTheyChange)
{
    gui::SystemPanel panel;
    const juce::StringArray rows { "OS|Linux", "CPU|1.0 % of one core" };

    // The panel starts without rows, so the first call is a change. The result tells whether the
    // new rows differ from those held.
    EXPECT_TRUE (panel.setRows (rows));
    EXPECT_FALSE (panel.setRows (rows));
    EXPECT_TRUE (panel.setRows ({ "OS|Linux", "CPU|1.1 % of one core" }));
    EXPECT_EQ (panel.getRows()[1], "CPU|1.1 % of one core");
}

TEST (SystemPanel, UsageToggleShowsTheStoredChoiceEachTimeItOpens)
{
    kswStats::writeSetting ("shareUsageStats", false);
    gui::SystemPanel panel;
    auto& toggle = panel.getUsageToggle();
    EXPECT_EQ (toggle.getButtonText(), "Send anonymous usage data");
    EXPECT_FALSE (toggle.getToggleState());

    // Sharing turned back on by another module or process while the panel was closed.
    juce::PropertiesFile elsewhere (kswStats::settingsOptions());
    elsewhere.setValue ("shareUsageStats", true);
    ASSERT_TRUE (elsewhere.save());
    panel.setVisible (true);
    EXPECT_TRUE (toggle.getToggleState());

    // Removes the file so that the choice stored here does not reach later tests.
    kswStats::props().getFile().deleteFile();
}

TEST (SystemPanel, CopyPutsElevenPaddedLinesOnTheClipboardAndSaysCopiedFor900ms)
{
    auto processor = processorLoadedAs (juce::AudioProcessor::wrapperType_VST3);
    processor->setRateAndBufferSizeDetails (48000.0, 128);

    gui::SystemPanel panel;
    panel.setSize (336, 238);
    panel.setVisible (true);
    panel.setRows (gui::systemRows (*processor, 0.0f));

    guitest::RecordingServices services;
    auto* copy = guitest::buttonWithText (panel, "COPY");
    ASSERT_NE (copy, nullptr);
    guitest::click (*copy);

    ASSERT_EQ (services.clipboard.size(), 1);
    const auto lines = juce::StringArray::fromTokens (services.clipboard[0], "\n", "");
    ASSERT_EQ (lines.size(), 11);
    EXPECT_FALSE (services.clipboard[0].endsWith ("\n"));
    EXPECT_EQ (lines[0], "Copper Lantern SYS");

    const char* labels[] = { "VERSION", "FORMAT", "HOST", "OS", "OUTPUT", "SAMPLE RATE", "BLOCK", "LATENCY", "CPU", "XRUNS" };
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE (labels[i]);
        EXPECT_TRUE (lines[i + 1].startsWith (labels[i]));
        // Between the end of the label and column 13 there may be blanks only: SAMPLE RATE takes
        // 11 characters and leaves 2, FORMAT takes 6 and leaves 7.
        EXPECT_EQ (lines[i + 1].substring (juce::String (labels[i]).length(), 13).trim(), "");
    }
    EXPECT_EQ (lines[2], "FORMAT       VST3");
    EXPECT_EQ (lines[6], "SAMPLE RATE  48000 Hz");

    // Timeline with the 900 ms of the test's name: first click at 0, second at about 500, first
    // reset at about 900, second at about 1400. The last wait runs from about 900 to 1800 and so
    // covers the second reset; it is expected to time out, since the label no longer changes.
    const auto readsCopy = [copy] { return copy->getButtonText() == "COPY"; };
    EXPECT_EQ (copy->getButtonText(), "COPIED");
    EXPECT_FALSE (guitest::pumpUntil (readsCopy, 500));
    guitest::click (*copy);
    EXPECT_EQ (copy->getButtonText(), "COPIED");

    // The reset belongs to the first click: once it is due the button reads COPY again.
    EXPECT_TRUE (guitest::pumpUntil (readsCopy, 2000));

    // The second click's reset, due later, leaves it so; waiting for it leaves nothing pending.
    EXPECT_FALSE (guitest::pumpUntil ([copy] { return copy->getButtonText() != "COPY"; }, kswStats::tuning().copiedLabelMs));
}
