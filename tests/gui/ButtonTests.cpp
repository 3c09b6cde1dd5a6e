/*
 * Draws the buttons into images at scale 1 and reads single pixels, so image positions equal
 * component coordinates and colours can be compared exactly. Toggle and hover states are set
 * directly for the drawing tests, while the click tests go through a helper and count what the
 * handlers and the recording services received. An image keeps the state it was taken in, so each
 * change of state needs a new one.
 */
#include "GuiTestSupport.h"
#include "gui/Buttons.h"
#include "gui/Theme.h"

#include <gtest/gtest.h>

namespace
{
// The colour must match exactly, so blended pixels at anti-aliased edges do not count and at least
// one fully covered pixel is needed. The right and bottom bounds are exclusive; an empty area
// gives false.
bool anyPixelOf (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) == colour)
                return true;
    return false;
}
} // namespace

TEST (SquareButton, StatesChooseFillEdgeAndText)
{
    struct Row
    {
        const char* state;
        bool on;
        juce::Button::ButtonState mouse;
        juce::Colour fill, edge, text;
    };

    // The last two rows hold the same colours: once the button is on, hovering no longer changes
    // its look.
    const Row rows[] = {
        { "idle", false, juce::Button::buttonNormal, juce::Colours::transparentBlack, gui::ksw::rule, gui::ksw::mute2 },
        { "hovered", false, juce::Button::buttonOver, gui::ksw::ink3, gui::ksw::mute, gui::ksw::bone },
        { "on", true, juce::Button::buttonNormal, gui::ksw::amber, gui::ksw::amber, gui::ksw::ink },
        { "on and hovered", true, juce::Button::buttonOver, gui::ksw::amber, gui::ksw::amber, gui::ksw::ink },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.state);
        gui::SquareButton button ("DONATE", gui::ksw::amber, gui::ksw::ink);
        button.setSize (72, 20);
        // Sets the state without calling any listener, as only the drawing matters here.
        button.setToggleState (row.on, juce::dontSendNotification);
        button.setState (row.mouse);

        const auto image = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getPixelAt (0, 10), row.edge);
        EXPECT_EQ (image.getPixelAt (71, 10), row.edge);
        // The point lies inside the edge and outside the area searched for text, so it shows the
        // bare fill.
        EXPECT_EQ (image.getPixelAt (3, 3).getARGB(), row.fill.getARGB());
        // The area covers x 4 to 67 and y 2 to 17, which keeps the edge pixels out of the search.
        EXPECT_TRUE (anyPixelOf (image, row.text, { 4, 2, 64, 16 }));
    }
}

// A click is only reported; switching the button on is left to the code that handles it.
TEST (SquareButton, PressingDoesNotToggle)
{
    gui::SquareButton button ("PICK", gui::ksw::accent, gui::ksw::ink);
    button.setBounds (0, 0, 78, 24);
    button.setVisible (true);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };

    guitest::click (button);
    EXPECT_EQ (clicks, 1);
    EXPECT_FALSE (button.getToggleState());
}

TEST (CogButton, GearGeometryAndOnState)
{
    gui::CogButton cog ("SYS");
    cog.setSize (26, 26);

    // r = 0.26 * 26 = 6.76: hub at the centre, teeth reaching to radius 10.26 straight up.
    auto image = cog.createComponentSnapshot (cog.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (13, 13), gui::ksw::mute2);
    // The tooth's tip is at y = 13 - 10.26 = 2.74, so pixel row 4 is fully covered, while row 1
    // lies above the tip and below the edge, and stays transparent.
    EXPECT_EQ (image.getPixelAt (13, 4).getAlpha(), 0xFF);
    EXPECT_EQ (image.getPixelAt (13, 1).getAlpha(), 0x00);
    EXPECT_EQ (image.getPixelAt (0, 13), gui::ksw::rule);

    cog.setToggleState (true, juce::dontSendNotification);
    image = cog.createComponentSnapshot (cog.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (13, 13), gui::ksw::ink);
    // This corner is about 14.8 from the centre, beyond the teeth, so it shows the fill of the on
    // state.
    EXPECT_EQ (image.getPixelAt (2, 2), gui::ksw::accent);
}

TEST (LinkButtons, OpenTheirAddressBeforeTheOwnersHandler)
{
    guitest::RecordingServices services;
    juce::StringArray order;

    gui::SocialIcon icon (gui::SocialIcon::Kind::spotify, "Spotify", juce::URL ("https://example.test/spotify"));
    icon.setSize (18, 18);
    icon.setVisible (true);
    // Notes how many addresses were open when the handler ran. A count of 1 proves the address
    // came first; the other order would record 0.
    icon.onClick = [&] { order.add ("handler after " + juce::String (services.openedUrls.size())); };
    EXPECT_EQ (icon.getTooltip(), "Spotify");
    guitest::click (icon);
    EXPECT_FALSE (icon.getToggleState());

    // Has no handler of its own, which shows that the link opens its address without one.
    gui::TextLink link ("PRIVACY POLICY", juce::URL ("https://example.test/privacy"), gui::ksw::accent);
    link.setSize (120, 16);
    link.setVisible (true);
    guitest::click (link);

    EXPECT_EQ (services.openedUrls, juce::StringArray ({ "https://example.test/spotify", "https://example.test/privacy" }));
    EXPECT_EQ (order, juce::StringArray ("handler after 1"));
}

TEST (SocialIcon, HoverBrightensTheAccentAndEveryKindDrawsInsideItsBox)
{
    // The hover colour: the accent, brighter.
    const auto brightened = gui::ksw::accent.brighter (0.4f);
    // If brightening left the accent unchanged, the hover check below could pass without any hover
    // effect.
    ASSERT_GT (brightened.getPerceivedBrightness(), gui::ksw::accent.getPerceivedBrightness());

    // Counts up to the last kind tested, so a kind added after it would need this bound moved.
    for (int kind = 0; kind <= (int) gui::SocialIcon::Kind::site; ++kind)
    {
        SCOPED_TRACE (kind);
        gui::SocialIcon icon ((gui::SocialIcon::Kind) kind, "icon", juce::URL ("https://example.test/"));
        icon.setSize (18, 18);

        for (auto mouse : { juce::Button::buttonNormal, juce::Button::buttonOver })
        {
            icon.setState (mouse);
            const auto image = icon.createComponentSnapshot (icon.getLocalBounds(), true, 1.0f);
            const auto colour = mouse == juce::Button::buttonOver ? brightened : gui::ksw::accent;
            // The box spans pixels 2 to 15. The loop after this reads the outermost ring, rows and
            // columns 0 and 17, and leaves 1 and 16 unchecked for soft edges.
            EXPECT_TRUE (anyPixelOf (image, colour, { 2, 2, 14, 14 }));

            // Only the 14 x 14 icon box at (2, 2) is drawn into (anti-aliased edges may touch its border pixels).
            for (int i = 0; i < 18; ++i)
                for (auto p : { juce::Point<int> (i, 0), juce::Point<int> (0, i), juce::Point<int> (i, 17), juce::Point<int> (17, i) })
                    EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha(), 0) << p.toString();
        }
    }
}
