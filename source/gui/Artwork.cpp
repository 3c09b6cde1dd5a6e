/*
 * Draws the window's fixed artwork, the tiled background and the header, from vector shapes. Each
 * background motif is outlined in a unit square, then scaled and turned into a dotted tile once,
 * in the constructor, so that painting only shifts ready-made paths. The masthead also loads its
 * logo once; each paint then lays out logo, "presents" and title from left to right, every start
 * depending on the width of what came before.
 */
#include "gui/Artwork.h"

#include "gui/Theme.h"

#include <BinaryData.h>

namespace gui
{
namespace
{
/** Turns an outline into a row of short rounded dashes, which reads as a dotted line. */
juce::Path dottedTile (const juce::Path& motif, float scale)
{
    // Scaling comes before stroking, so the dots keep their size and spacing in pixels whatever
    // the motif's scale.
    auto scaled = motif;
    scaled.applyTransform (juce::AffineTransform::scale (scale));

    // Drawn 1.6, skipped 4.2. The rounded ends add half the 1.4 stroke width at either end, so a
    // dash shows about 3.0 long with 2.8 between.
    const float dashes[] = { 1.6f, 4.2f };
    juce::Path dotted;
    juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createDashedStroke (dotted, scaled, dashes, 2);
    return dotted;
}

// Each finger is an upright bar turned 0.12 radians about a point near its lower end, so the tips
// spread while the bases stay over the palm.
juce::Path handMotif()
{
    juce::Path hand;
    hand.addRoundedRectangle (0.26f, 0.52f, 0.48f, 0.40f, 0.1f);

    juce::Path finger;
    finger.addRoundedRectangle (0.22f, 0.04f, 0.13f, 0.55f, 0.065f);
    hand.addPath (finger, juce::AffineTransform::rotation (-0.12f, 0.285f, 0.57f));

    // addPath has copied the first finger; left uncleared, it would be added again at the second
    // one's angle.
    finger.clear();
    finger.addRoundedRectangle (0.63f, 0.09f, 0.13f, 0.5f, 0.065f);
    hand.addPath (finger, juce::AffineTransform::rotation (0.12f, 0.695f, 0.58f));

    hand.addEllipse (0.39f, 0.44f, 0.14f, 0.14f);
    hand.addEllipse (0.51f, 0.45f, 0.13f, 0.13f);
    return hand;
}

// Three curves: the top edge, the right side down to the tip, the left side back up. Their points
// mirror about x = 0.5, so change them in pairs.
juce::Path plectrumMotif()
{
    juce::Path pick;
    pick.startNewSubPath (0.1f, 0.28f);
    pick.cubicTo (0.14f, 0.02f, 0.86f, 0.02f, 0.9f, 0.28f);
    pick.cubicTo (0.95f, 0.52f, 0.68f, 0.8f, 0.5f, 0.97f);
    pick.cubicTo (0.32f, 0.8f, 0.05f, 0.52f, 0.1f, 0.28f);
    pick.closeSubPath();
    return pick;
}

std::unique_ptr<juce::Drawable> loadLogo()
{
    const auto svg = juce::parseXML (juce::String::fromUTF8 (BinaryData::KSWfulllogowhite_svg,
                                                             BinaryData::KSWfulllogowhite_svgSize));
    if (svg == nullptr)
        return {};

    auto drawable = juce::Drawable::createFromSVG (*svg);

    if (drawable != nullptr)
        drawable->replaceColour (juce::Colours::white, ksw::bone);

    return drawable;
}

/** The font with the italic style added. Monospaced families often name their slanted face
    "Oblique" rather than "Italic"; that face is taken when the italic one is not installed. */
juce::Font slanted (const juce::Font& font)
{
    auto italic = font.italicised();

    if (auto typeface = italic.getTypefacePtr(); typeface != nullptr && ! typeface->getStyle().containsIgnoreCase ("Italic"))
    {
        auto oblique = font;
        oblique.setTypefaceStyle ("Oblique");

        // The system may answer with a substitute face, so the style actually obtained is checked;
        // otherwise the italic request is returned as it stands.
        if (auto obliqueFace = oblique.getTypefacePtr(); obliqueFace != nullptr && obliqueFace->getStyle() == "Oblique")
            return oblique;
    }

    return italic;
}

constexpr float logoHeight = 44.0f;
constexpr float logoWidth = logoHeight * 491.97f / 300.0f;
} // namespace

BackgroundPattern::BackgroundPattern()
    : fingersTile (dottedTile (handMotif(), 46.0f)),
      pickTile (dottedTile (plectrumMotif(), 40.0f))
{
}

void BackgroundPattern::paint (juce::Graphics& g, float W, float H) const
{
    // Hands on the fingers side, plectrums on the pick side, split at the centre line.
    g.setColour (ksw::accent.withAlpha (0.09f));
    const auto half = W / 2.0f;
    {
        // The clip trims hands that cross the centre line. It must be restored before the other
        // half sets its own, since clips intersect.
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (0, 0, juce::roundToInt (half), juce::roundToInt (H));
        int row = 0;
        // Even rows start half a step to the left, so hands fall at -37, 37, 111 in one row and 0,
        // 74, 148 in the next.
        for (float y = -32.0f; y < H; y += 64.0f, ++row)
            for (float x = (row % 2 == 0 ? -37.0f : 0.0f); x < half; x += 74.0f)
                g.fillPath (fingersTile, juce::AffineTransform::translation (x, y));
    }
    {
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (juce::roundToInt (half), 0, juce::roundToInt (W - half), juce::roundToInt (H));
        int row = 0;
        for (float y = -29.0f; y < H; y += 58.0f, ++row)
            for (float x = (row % 2 == 0 ? half - 34.0f : half); x < W; x += 68.0f)
                g.fillPath (pickTile, juce::AffineTransform::translation (x, y));
    }
}

Masthead::Masthead() : logo (loadLogo()) {}

void Masthead::paint (juce::Graphics& g) const
{
    auto textX = 16.0f;
    if (logo != nullptr)
    {
        logo->drawWithin (g, { 16.0f, 7.0f, logoWidth, logoHeight },
                          juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 1.0f);
        // With the logo, about 72.2 wide, the text starts near 102; without it the text moves back
        // to the margin at 16.
        textX = 16.0f + logoWidth + 14.0f;
    }

    const auto presentsFont = slanted (ksw::mono (12.0f, false));
    g.setColour (ksw::mute2);
    g.setFont (presentsFont);
    g.drawSingleLineText ("presents", juce::roundToInt (textX), 38);
    textX += presentsFont.getStringWidthFloat ("presents") + 12.0f;

    g.setColour (ksw::accent);
    g.setFont (ksw::anton (30.0f).withExtraKerningFactor (0.08f));
    g.drawSingleLineText ("COPPER LANTERN", juce::roundToInt (textX), 38);
}
} // namespace gui
