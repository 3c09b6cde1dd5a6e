/*
 * Paints the window's custom buttons and opens the links behind some of them. JUCE's Button base
 * handles the mouse and the toggle state and calls paintButton, where each class picks its colours
 * from that state and draws within its local bounds. The square and cog buttons show on, hovered
 * and idle looks; the text link and the icons only brighten under the mouse. A click on either of
 * those two hands the stored URL to openInBrowser.
 */
#include "gui/Buttons.h"

#include "gui/DesktopServices.h"
#include "gui/Theme.h"

#include <cmath>

namespace gui
{
namespace
{
// The maker's mark: a stem, two arms and a lantern flame.
const char* const SITE_MARK_PATH = "M3 2h4.2v20h-4.2z"
                                   "M9.4 11.1l7.3-9.1h5l-7.4 9.1z"
                                   "M9.4 12.9h4.9l7.4 9.1h-5z"
                                   "M18.6 9.2s2.6 1.4 2.6 2.8s-2.6 2.8-2.6 2.8s-2.6-1.4-2.6-2.8s2.6-2.8 2.6-2.8z";

// Butt ends stop a line exactly at its end points, so strokes meet neighbouring filled shapes
// without sticking out.
juce::PathStrokeType iconStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt };
}

// The curve does not reach (cx, cy): its middle lies halfway between that point and the midpoint
// of the two ends.
juce::Path quadratic (float x0, float y0, float cx, float cy, float x1, float y1)
{
    juce::Path p;
    p.startNewSubPath (x0, y0);
    p.quadraticTo (cx, cy, x1, y1);
    return p;
}
} // namespace

//==============================================================================
SquareButton::SquareButton (const juce::String& buttonText, juce::Colour onFillColour, juce::Colour onTextColour)
    : juce::Button (buttonText), onFill (onFillColour), onText (onTextColour)
{
}

void SquareButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    auto fill = juce::Colours::transparentBlack;
    auto edge = ksw::rule;
    auto ink = ksw::mute2;

    // The toggled look wins over hovering, so a button that is on does not change under the mouse.
    // The pressed state is ignored.
    if (getToggleState())
    {
        fill = onFill;
        edge = onFill;
        ink = onText;
    }
    else if (highlighted)
    {
        fill = ksw::ink3;
        edge = ksw::mute;
        ink = ksw::bone;
    }

    const auto bounds = getLocalBounds().toFloat();

    // The idle look keeps the transparent fill and skips this step, leaving whatever is behind the
    // button visible.
    if (fill.getAlpha() != 0)
    {
        g.setColour (fill);
        g.fillRect (bounds);
    }

    g.setColour (edge);
    g.drawRect (bounds, 1.0f);

    g.setColour (ink);
    // The text follows the height up to a limit: a 20 pixel button gets 11, and from about 22
    // pixels upwards it stays at 12.
    g.setFont (ksw::mono (juce::jmin (0.55f * bounds.getHeight(), 12.0f), true));
    g.drawText (getButtonText(), bounds, juce::Justification::centred, false);
}

//==============================================================================
CogButton::CogButton (const juce::String& buttonText) : juce::Button (buttonText) {}

void CogButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto bounds = getLocalBounds().toFloat();
    auto glyph = ksw::mute2;

    if (getToggleState())
    {
        g.setColour (ksw::accent);
        g.fillRect (bounds);
        g.drawRect (bounds, 1.0f);
        glyph = ksw::ink;
    }
    else if (highlighted)
    {
        g.setColour (ksw::ink3);
        g.fillRect (bounds);
        g.setColour (ksw::mute);
        g.drawRect (bounds, 1.0f);
        glyph = ksw::bone;
    }
    else
    {
        g.setColour (ksw::rule);
        g.drawRect (bounds, 1.0f);
    }

    const auto cx = bounds.getWidth() / 2.0f;
    const auto cy = bounds.getHeight() / 2.0f;
    // The radius follows the shorter side, but the teeth below add a fixed 3.5. In a 30 by 30
    // button the ring is 7.8 and the teeth reach 11.3 of the 15 available; a much smaller button
    // would have them cross its edge.
    const auto r = 0.26f * juce::jmin (bounds.getWidth(), bounds.getHeight());

    g.setColour (glyph);
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.6f);
    g.fillEllipse (cx - 0.32f * r, cy - 0.32f * r, 0.64f * r, 0.64f * r);

    for (int i = 0; i < 8; ++i)
    {
        // Angles run clockwise from the top, an eighth of a turn apart: i = 0 points straight up
        // and i = 2 to the right, which is why sine drives x and minus cosine drives y.
        const auto a = (float) i * juce::MathConstants<float>::twoPi * 0.125f;
        const auto s = std::sin (a);
        const auto c = std::cos (a);
        g.drawLine (cx + r * s, cy - r * c, cx + (r + 3.5f) * s, cy - (r + 3.5f) * c, 2.2f);
    }
}

//==============================================================================
TextLink::TextLink (const juce::String& buttonText, const juce::URL& address, juce::Colour textColour)
    : juce::Button (buttonText), colour (textColour), url (address)
{
}

void TextLink::clicked()
{
    openInBrowser (url);
}

void TextLink::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    g.setColour (highlighted ? colour.brighter (0.4f) : colour);
    g.setFont (ksw::mono (11.0f, true));
    g.drawText (getButtonText(), getLocalBounds().toFloat(), juce::Justification::centredLeft, false);
}

//==============================================================================
SocialIcon::SocialIcon (Kind iconKind, const juce::String& label, const juce::URL& address)
    : juce::Button (label), kind (iconKind), url (address)
{
    // The label is never painted, so the tooltip is where the user can read it.
    setTooltip (label);
}

void SocialIcon::clicked()
{
    openInBrowser (url);
}

void SocialIcon::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    g.setColour (highlighted ? ksw::accent.brighter (0.4f) : ksw::accent);

    // A margin of 2 on every side keeps strokes that straddle the outline inside the component. A
    // 20 pixel button gives w = 16 and cx = 10; below 4 pixels the size stops at zero instead of
    // turning negative.
    const auto w = juce::jmax (0.0f, (float) getWidth() - 4.0f);
    const auto h = juce::jmax (0.0f, (float) getHeight() - 4.0f);
    const juce::Rectangle<float> b (2.0f, 2.0f, w, h);
    const auto cx = 2.0f + w / 2.0f;
    const auto cy = 2.0f + h / 2.0f;

    // Shapes are placed as fractions of w and h from the margin or the centre, while line widths
    // stay fixed in pixels. There is no default case, so a kind added without one draws nothing.
    switch (kind)
    {
        case Kind::instagram:
        {
            g.drawRoundedRectangle (b, 0.28f * w, 1.4f);
            g.drawEllipse (cx - 0.22f * w, cy - 0.22f * h, 0.44f * w, 0.44f * h, 1.4f);
            g.fillEllipse (2.0f + 0.66f * w, 2.0f + 0.15f * h, 0.15f * w, 0.15f * h);
            break;
        }
        case Kind::tiktok:
        {
            g.fillEllipse (2.0f + 0.1f * w, 2.0f + 0.6f * h, 0.4f * w, 0.36f * h);
            // The stem starts at 0.44 w, inside the note head, which ends at 0.5 w. The flag then
            // leaves from the stem's right edge, hence the extra 1.4.
            g.fillRect (2.0f + 0.44f * w, 2.0f + 0.06f * h, 1.4f, 0.76f * h);
            g.strokePath (quadratic (2.0f + 0.44f * w + 1.4f, 2.0f + 0.06f * h,
                                     2.0f + 0.8f * w, 2.0f + 0.14f * h,
                                     2.0f + 0.94f * w, 2.0f + 0.42f * h),
                          iconStroke (1.68f));
            break;
        }
        case Kind::youtube:
        {
            // Taking 0.16 h off both top and bottom leaves a centred frame 0.68 h high.
            g.drawRoundedRectangle (2.0f, 2.0f + 0.16f * h, w, juce::jmax (0.0f, h - 0.32f * h), 0.18f * h, 1.4f);
            juce::Path play;
            play.addTriangle (cx - 0.1f * w, cy - 0.14f * h, cx - 0.1f * w, cy + 0.14f * h, cx + 0.16f * w, cy);
            g.fillPath (play);
            break;
        }
        case Kind::spotify:
        {
            g.drawEllipse (b, 1.4f);
            for (int i = 0; i < 3; ++i)
            {
                // Each arc sits lower and is narrower than the last: insets of 0.18, 0.23 and 0.28
                // w. The ends lie 0.05 h below y and the control point 0.08 h above, so the middle
                // rises to just 0.015 h above y.
                const auto inset = (0.18f + 0.05f * (float) i) * w;
                const auto y = 2.0f + (0.34f + 0.17f * (float) i) * h;
                g.strokePath (quadratic (2.0f + inset, y + 0.05f * h, cx, y - 0.08f * h, 2.0f + w - inset, y + 0.05f * h),
                              iconStroke (1.4f));
            }
            break;
        }
        case Kind::appleMusic:
        {
            g.drawEllipse (b, 1.4f);
            g.fillEllipse (cx - 0.3f * w, cy + 0.1f * h, 0.18f * w, 0.15f * h);
            g.fillEllipse (cx + 0.08f * w, cy + 0.04f * h, 0.18f * w, 0.15f * h);
            // Both stems are 0.42 h long and end near the middle of their note heads; the right
            // pair sits 0.06 h higher, which gives the beam its slope.
            g.fillRect (cx - 0.13f * w, cy - 0.24f * h, 1.4f, 0.42f * h);
            g.fillRect (cx + 0.25f * w, cy - 0.3f * h, 1.4f, 0.42f * h);
            juce::Path beam;
            beam.startNewSubPath (cx - 0.13f * w, cy - 0.24f * h);
            // The extra 1.4 is the stem's width, carrying the beam to the right stem's outer edge.
            beam.lineTo (cx + 0.25f * w + 1.4f, cy - 0.3f * h);
            g.strokePath (beam, iconStroke (2.24f));
            break;
        }
        case Kind::site:
        {
            const auto mark = juce::Drawable::parseSVGPath (SITE_MARK_PATH);
            // The mark keeps its proportions, so its own units do not matter: it is 18.7 wide and
            // 20 high, and in a 16 by 16 box the height decides, giving a scale of 0.8.
            g.fillPath (mark, mark.getTransformToScaleToFit (b, true));
            break;
        }
    }
}
} // namespace gui
