/*
 * Paints level curves over a logarithmic frequency axis and a decibel axis fitted to the data.
 * draw() derives one range from all curves and passes it to the grid and to each curve, so both
 * share the same mapping. The order of painting sets what covers what: grid, clipped curves,
 * frame, legend, then titles.
 */
#include "cli/SpectrumPlot.h"

#include "cli/LongTermSpectrum.h"

#include <cmath>

namespace
{
const juce::Colour ink (0xff222222);
const juce::Colour gridColour (0xffe4e4e4);
constexpr float dbStep = 20.0f;
constexpr float widestRangeDb = 120.0f;
// Leaves margins of 90 left, 40 above, 25 right and 60 below for titles and labels, so the plot
// spans x 90 to 965 and y 40 to 435.
const juce::Rectangle<float> plotArea (90.0f, 40.0f, (float) SpectrumPlot::width - 115.0f, (float) SpectrumPlot::height - 100.0f);

float xFor (double hz)
{
    // Equal frequency ratios take equal widths: t is 0 at the lowest frequency and 1 at the
    // highest. The frequency must be above zero for the logarithm.
    const auto t = std::log (hz / LongTermSpectrum::lowestHz) / std::log (LongTermSpectrum::highestHz / LongTermSpectrum::lowestHz);
    return plotArea.getX() + (float) t * plotArea.getWidth();
}

struct DbRange
{
    float bottom, top;
    // Image y grows downwards, hence the subtraction. In a range of -100 to 0, -25 dB sits at 435
    // - 0.75 * 395 = 138.75. top must differ from bottom.
    float yFor (float db) const { return plotArea.getBottom() - (db - bottom) / (top - bottom) * plotArea.getHeight(); }
};

DbRange rangeOf (const std::vector<SpectrumPlot::Curve>& curves)
{
    // The limits start crossed, so they stay crossed when no curve has a finite level, and the
    // fallback range applies.
    float highest = -1.0e9f, lowest = 1.0e9f;
    for (const auto& curve : curves)
        for (const auto db : curve.levelsDb)
            if (std::isfinite (db))
                highest = std::max (highest, db), lowest = std::min (lowest, db);

    if (highest < lowest)
        return { -100.0f, 0.0f };

    const auto top = std::ceil (highest / dbStep) * dbStep;
    // Levels from -93 to -12 give -100 to 0. A lowest level of -170 would give -180, but the range
    // stops 120 dB below the top.
    const auto bottom = std::max (std::floor (lowest / dbStep) * dbStep, top - widestRangeDb);
    // If every level is exactly -40, both ends round to -40; lowering the bottom to -60 keeps
    // yFor() from dividing by zero.
    return { std::min (bottom, top - dbStep), top };
}

juce::String frequencyLabel (double hz) { return hz >= 1000.0 ? juce::String (hz / 1000.0) + "k" : juce::String (hz); }

void drawGrid (juce::Graphics& g, const DbRange& range)
{
    g.setFont (13.0f);
    for (double decade = 10.0; decade <= LongTermSpectrum::highestHz; decade *= 10.0)
        for (int multiple = 1; multiple < 10; ++multiple)
        {
            const auto hz = decade * multiple;
            // The outer loop tests only the decade itself, so multiples beyond either end of the
            // axis are dropped here.
            if (hz < LongTermSpectrum::lowestHz || hz > LongTermSpectrum::highestHz)
                continue;
            const auto x = xFor (hz);
            g.setColour (multiple == 1 ? gridColour.darker (0.15f) : gridColour);
            g.drawVerticalLine (juce::roundToInt (x), plotArea.getY(), plotArea.getBottom());
            if (multiple == 1)
            {
                g.setColour (ink);
                g.drawText (frequencyLabel (hz), juce::Rectangle<float> (x - 40.0f, plotArea.getBottom() + 4.0f, 80.0f, 18.0f),
                            juce::Justification::centredTop);
            }
        }

    // Both ends are multiples of 20, so the steps hit the top exactly and draw at most seven
    // lines.
    for (auto db = range.bottom; db <= range.top; db += dbStep)
    {
        const auto y = range.yFor (db);
        g.setColour (gridColour.darker (0.15f));
        g.drawHorizontalLine (juce::roundToInt (y), plotArea.getX(), plotArea.getRight());
        g.setColour (ink);
        g.drawText (juce::String (juce::roundToInt (db)), juce::Rectangle<float> (plotArea.getX() - 50.0f, y - 9.0f, 44.0f, 18.0f),
                    juce::Justification::centredRight);
    }
}

void drawCurve (juce::Graphics& g, const SpectrumPlot::Curve& curve, const DbRange& range)
{
    juce::Path path;
    bool drawing = false;
    for (int i = 0; i < (int) curve.levelsDb.size(); ++i)
    {
        const auto db = curve.levelsDb[(size_t) i];
        if (! std::isfinite (db))
        {
            // Missing data breaks the line instead of being bridged: the next finite level starts
            // a new sub-path.
            drawing = false;
            continue;
        }
        // The index doubles as the grid position, so levels must stay in grid order with gaps kept
        // as entries.
        const juce::Point<float> point (xFor (LongTermSpectrum::gridFrequency (i)), range.yFor (db));
        if (drawing)
            path.lineTo (point);
        else
            path.startNewSubPath (point);
        drawing = true;
    }

    g.setColour (curve.colour);
    g.strokePath (path, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawLegend (juce::Graphics& g, const std::vector<SpectrumPlot::Curve>& curves)
{
    const juce::Font font (14.0f);
    float widest = 0.0f;
    for (const auto& curve : curves)
        widest = std::max (widest, font.getStringWidthFloat (curve.label));

    constexpr float rowHeight = 22.0f, lineLength = 28.0f, padding = 8.0f;
    // With a widest label of 60, the box runs from x 845 to 957, one padding short of the plot's
    // right edge.
    const juce::Rectangle<float> box (plotArea.getRight() - widest - lineLength - 4.0f * padding, plotArea.getY() + padding,
                                      widest + lineLength + 3.0f * padding, rowHeight * (float) curves.size() + padding);
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (gridColour.darker (0.3f));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);

    g.setFont (font);
    // Trimming half a padding above and below leaves exactly one row height per curve, and the
    // width left after the line sample equals the widest label.
    auto row = box.reduced (padding, padding * 0.5f).withHeight (rowHeight);
    for (const auto& curve : curves)
    {
        g.setColour (curve.colour);
        g.drawLine (row.getX(), row.getCentreY(), row.getX() + lineLength, row.getCentreY(), 2.0f);
        g.setColour (ink);
        g.drawText (curve.label, row.withTrimmedLeft (lineLength + padding), juce::Justification::centredLeft);
        row.translate (0.0f, rowHeight);
    }
}
} // namespace

juce::Colour SpectrumPlot::colourForVoice (const juce::String& voice)
{
    if (voice == "PICK")
        return juce::Colour (0xffd9822b);
    if (voice == "FINGERS")
        return juce::Colour (0xff3b7dd8);
    // Any label other than the two exact, case-sensitive matches above gets this colour.
    return juce::Colour (0xff3a9a5b);
}

juce::Image SpectrumPlot::draw (const juce::String& title, const std::vector<Curve>& curves)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);

    const auto range = rangeOf (curves);
    drawGrid (g, range);

    {
        // Levels below the 120 dB limit map under the plot, and the clip keeps them off the axis
        // labels. The scope ends it before the legend and titles are drawn.
        const juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (plotArea.toNearestInt());
        for (const auto& curve : curves)
            drawCurve (g, curve, range);
    }

    g.setColour (ink);
    g.drawRect (plotArea, 1.0f);
    drawLegend (g, curves);

    g.setFont (17.0f);
    g.drawText (title, juce::Rectangle<float> (0.0f, 8.0f, (float) width, 26.0f), juce::Justification::centred);
    g.setFont (15.0f);
    g.drawText ("Frequency (Hz)", juce::Rectangle<float> (plotArea.getX(), (float) height - 32.0f, plotArea.getWidth(), 22.0f),
                juce::Justification::centred);

    // The level axis title reads upwards, as on printed charts.
    const auto centre = juce::Point<float> (22.0f, plotArea.getCentreY());
    // The rotation stays on the graphics context, so anything drawn after it would be turned too.
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
    g.drawText ("Level (dB)", juce::Rectangle<float> (centre.x - 80.0f, centre.y - 11.0f, 160.0f, 22.0f), juce::Justification::centred);
    return image;
}
