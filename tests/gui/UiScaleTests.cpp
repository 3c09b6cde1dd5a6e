#include "GuiTestSupport.h"
#include "Pictures.h"
#include "gui/ConsentPanel.h"
#include "gui/SystemPanel.h"
#include "gui/PluginEditor.h"
#include "gui/Theme.h"
#include "gui/UiScale.h"
#include "gui/UiScaleSetting.h"
#include "plugin/PluginProcessor.h"
#include "stats/SettingsStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using gui::UiSize;

TEST (UiScaleRules, UserChoiceFirstThenHostThenDesktop)
{
    const struct
    {
        UiSize size;
        std::optional<float> host;
        float desktop;
        float expected;
    } cases[] = {
        { UiSize::automatic, std::nullopt, 1.0f, 1.0f },
        { UiSize::automatic, std::nullopt, 2.0f, 2.0f },
        { UiSize::automatic, 1.5f, 2.0f, 1.5f },
        { UiSize::automatic, 0.75f, 1.0f, 0.75f },
        { UiSize::percent100, 2.0f, 2.0f, 1.0f },
        { UiSize::percent150, std::nullopt, 1.0f, 1.5f },
        { UiSize::percent200, 1.25f, 1.0f, 2.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (gui::resolveUiScale (c.size, c.host, c.desktop), c.expected)
            << gui::uiSizeLabel (c.size) << " host " << c.host.value_or (0.0f) << " desktop " << c.desktop;
}

TEST (UiScaleRules, HostScalesThatSayNothingOrCannotBeMeantAreIgnored)
{
    EXPECT_EQ (gui::hostStatement (2.0f), 2.0f);
    EXPECT_EQ (gui::hostStatement (0.75f), 0.75f);
    EXPECT_EQ (gui::hostStatement (4.0f), 4.0f);

    for (const auto scale : { 1.0f, 0.0f, -2.0f, 0.25f, 8.0f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity() })
        EXPECT_FALSE (gui::hostStatement (scale).has_value()) << scale;
}

TEST (UiScaleRules, DesktopScaleFromTheXSettings)
{
    constexpr int dpi = 1024; // Xft/DPI counts 1024ths of a dot per inch
    const struct
    {
        int windowScalingFactor, xftDpi;
        float expected;
    } cases[] = {
        { 0, 0, 1.0f }, // no settings at all
        { 2, 0, 2.0f }, // Gdk/WindowScalingFactor alone
        { 3, 0, 3.0f },
        { 1, 144 * dpi, 1.5f }, // a fractional desktop through Xft/DPI
        { 2, 192 * dpi, 2.0f }, // both, as GTK desktops set them
        { 2, 96 * dpi, 2.0f }, // the window scale wins over a lower text DPI
        { 0, 100 * dpi, 1.0f }, // a near-96 DPI keeps the crisp 1x window
        { 0, 120 * dpi, 1.25f },
        { 0, 72 * dpi, 1.0f }, // never smaller than designed
        { 0, 2000 * dpi, 4.0f }, // a broken setting cannot blow the window up
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (gui::desktopScaleFromSettings (c.windowScalingFactor, c.xftDpi), c.expected)
            << c.windowScalingFactor << ", " << c.xftDpi;
}

TEST (UiScaleRules, MenuOffersEveryChoiceAndTicksTheCurrentOne)
{
    std::optional<UiSize> chosen;
    const auto menu = gui::uiSizeMenu (UiSize::percent150, [&] (UiSize size) { chosen = size; });

    juce::StringArray texts, ticked;
    std::function<void()> pick200;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSectionHeader)
        {
            EXPECT_EQ (item.text, "UI size");
            continue;
        }

        texts.add (item.text);
        if (item.isTicked)
            ticked.add (item.text);
        if (item.text == "200 %")
            pick200 = item.action;
    }

    EXPECT_EQ (texts, juce::StringArray ({ "Auto", "100 %", "150 %", "200 %" }));
    EXPECT_EQ (ticked, juce::StringArray ({ "150 %" }));
    ASSERT_TRUE (pick200 != nullptr);
    pick200();
    EXPECT_EQ (chosen, UiSize::percent200);
}

namespace
{
/** The host's side of the window: the format wrappers hold the editor in a component of
    their own and size their window to the editor's scaled bounds. */
struct HostedEditor
{
    CopperLanternAudioProcessor processor;
    std::unique_ptr<CopperLanternEditor> editor { static_cast<CopperLanternEditor*> (processor.createEditor()) };
    juce::Component frame;

    HostedEditor()
    {
        frame.setSize (1600, 800);
        frame.addAndMakeVisible (*editor);
        frame.setVisible (true);
    }

    juce::Rectangle<int> shownBounds() const { return editor->getBoundsInParent(); }
};

struct UiScaleFixture : testing::Test
{
    // Each case starts from, and leaves, the automatic size in the run's settings file.
    void SetUp() override { gui::storeUiSize (UiSize::automatic); }
    void TearDown() override { gui::storeUiSize (UiSize::automatic); }

    static juce::String storedUiSize()
    {
        const auto xml = juce::parseXML (kswStats::settingsOptions().getDefaultFile());

        if (xml != nullptr)
            for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
                if (value->getStringAttribute ("name") == "uiSize")
                    return value->getStringAttribute ("val");

        return {};
    }
};

const juce::Rectangle<int> at1x { 0, 0, 640, 280 }, at150 { 0, 0, 960, 420 }, at2x { 0, 0, 1280, 560 };

/** The window where neither the user nor the host chose: the scale of the desktop the test runs on. */
juce::Rectangle<int> atDesktopScale()
{
    return (at1x.toFloat() * gui::desktopScale()).toNearestInt();
}
} // namespace

TEST_F (UiScaleFixture, HostScaleSizesTheWindowAndKeepsTheLayout)
{
    HostedEditor hosted;
    EXPECT_EQ (hosted.shownBounds(), atDesktopScale());

    for (const auto& [scale, shown] : { std::pair { 2.0f, at2x }, std::pair { 1.5f, at150 }, std::pair { 1.0f, atDesktopScale() } })
    {
        hosted.editor->setScaleFactor (scale);
        EXPECT_EQ (hosted.shownBounds(), shown) << scale;
        // The layout is the designed one; only the drawing is scaled.
        EXPECT_EQ (hosted.editor->getLocalBounds(), at1x);
        EXPECT_FALSE (hosted.editor->isResizable());
    }
}

TEST_F (UiScaleFixture, UserChoiceWinsIsStoredAndReachesEveryWindow)
{
    HostedEditor first, second;
    first.editor->setScaleFactor (2.0f);

    first.editor->chooseUiSize (UiSize::percent150);
    EXPECT_EQ (storedUiSize(), "150");
    EXPECT_EQ (first.shownBounds(), at150); // over the host's 2
    EXPECT_EQ (second.shownBounds(), at150); // the other open window follows at once

    HostedEditor later; // a window opened afterwards reads the file
    EXPECT_EQ (later.editor->getUiSize(), UiSize::percent150);
    EXPECT_EQ (later.shownBounds(), at150);

    first.editor->chooseUiSize (UiSize::automatic);
    EXPECT_EQ (storedUiSize(), "auto");
    EXPECT_EQ (first.shownBounds(), at2x); // back to what the host said
    EXPECT_EQ (later.shownBounds(), atDesktopScale()); // no host statement
}

TEST_F (UiScaleFixture, UnknownStoredTextMeansAuto)
{
    kswStats::writeSetting ("uiSize", "huge");
    EXPECT_EQ (gui::loadUiSize(), UiSize::automatic);

    for (const auto size : gui::allUiSizes)
    {
        gui::storeUiSize (size);
        EXPECT_EQ (gui::loadUiSize(), size) << gui::uiSizeLabel (size);
    }
}

TEST_F (UiScaleFixture, RightClickOnTheBackgroundOpensTheMenuInsideTheWindow)
{
    // The framework places menus on a display; the X11 scale test runs this case on one.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs an X display";

    HostedEditor hosted;
    auto& editor = *hosted.editor;
    const auto childrenBefore = editor.getNumChildComponents();

    // A left click on the background does nothing; a right click shows the menu as a child
    // of the window, so it is drawn at the window's scale.
    const juce::Point<float> background (300.0f, 50.0f);
    ASSERT_EQ (editor.getComponentAt (background.toInt()), &editor);
    editor.mouseDown (guitest::mouseAt (editor, background));
    EXPECT_EQ (editor.getNumChildComponents(), childrenBefore);

    editor.mouseDown (guitest::mouseAt (editor, background, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (editor.getNumChildComponents(), childrenBefore + 1);

    // Closing the window takes the menu with it.
    hosted.editor.reset();
    guitest::pumpUntil ([] { return false; }, 30); // lets the closed window's messages run
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
}

TEST_F (UiScaleFixture, ClicksLandWhereTheScaledWindowDrawsThem)
{
    HostedEditor hosted;
    hosted.editor->setScaleFactor (2.0f);
    auto* sys = guitest::buttonWithText (*hosted.editor, "SYS");
    auto* panel = guitest::find<gui::SystemPanel> (*hosted.editor);
    ASSERT_NE (sys, nullptr);
    ASSERT_NE (panel, nullptr);

    // The gear's centre is at (615, 29) in the layout, (1230, 58) on a 2x screen.
    EXPECT_EQ (mouseTest::clickAt (hosted.frame, { 615, 29 }), hosted.editor.get());
    EXPECT_FALSE (panel->isVisible());

    EXPECT_EQ (mouseTest::clickAt (hosted.frame, { 1230, 58 }), sys);
    EXPECT_TRUE (panel->isVisible());
}

TEST_F (UiScaleFixture, ConsentNoticeScalesWithTheWindow)
{
    setenv ("KSW_FORCE_CONSENT", "1", 1);
    HostedEditor hosted;
    unsetenv ("KSW_FORCE_CONSENT");
    hosted.editor->setScaleFactor (2.0f);

    auto* notice = guitest::find<gui::ConsentPanel> (*hosted.editor);
    ASSERT_NE (notice, nullptr);
    ASSERT_TRUE (notice->isVisible());

    // The card's accent frame, one layout pixel wide, is two screen pixels at 2x.
    const auto card = hosted.editor->getLocalArea (notice, notice->getCard());
    const auto image = hosted.frame.createComponentSnapshot ({ 0, 0, 1280, 560 }, true, 1.0f);
    EXPECT_EQ (image.getPixelAt (card.getX() * 2, card.getCentreY() * 2), gui::ksw::accent);
    EXPECT_EQ (image.getPixelAt (card.getX() * 2 + 1, card.getCentreY() * 2), gui::ksw::accent);
    EXPECT_NE (image.getPixelAt (card.getX() * 2 + 2, card.getCentreY() * 2), gui::ksw::accent);

    auto* ok = guitest::buttonWithText (*notice, "OK");
    ASSERT_NE (ok, nullptr);
    const auto okOnScreen = hosted.editor->getLocalArea (ok, ok->getLocalBounds()).getCentre() * 2;
    EXPECT_EQ (mouseTest::clickAt (hosted.frame, okOnScreen), ok);
    EXPECT_FALSE (notice->isVisible());
}

TEST (ScaledRender, DrawnAtTheTargetResolution)
{
    // Renders the default window at each scale as the screen shows it; the X11 tests compare
    // screenshots from real hosts with these (COPPER_LANTERN_PICTURES names the folder).
    CopperLanternAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    const auto render = [&] (float scale) { return editor->createComponentSnapshot (editor->getLocalBounds(), true, scale); };
    const auto oneX = render (1.0f);

    for (const auto& [scale, name] : { std::pair { 1.0f, "editor-scale-1.png" }, std::pair { 1.5f, "editor-scale-1.5.png" },
                                       std::pair { 2.0f, "editor-scale-2.png" } })
    {
        const auto image = render (scale);
        pictureTest::save (image, name);
        ASSERT_EQ (image.getWidth(), juce::roundToInt (640 * scale)) << scale;
        ASSERT_EQ (image.getHeight(), juce::roundToInt (280 * scale)) << scale;

        // The header rule, one pixel high in the layout, fills the rows it covers at this scale.
        const auto ruleTop = (int) std::floor (57 * scale), ruleBottom = (int) std::ceil (58 * scale);
        for (int y = ruleTop; y < ruleBottom; ++y)
            EXPECT_EQ (pictureTest::countNear (image, { 0, y, image.getWidth(), 1 }, gui::ksw::rule, 2), image.getWidth()) << scale;
        for (const auto y : { ruleTop - 1, ruleBottom })
            EXPECT_FALSE (pictureTest::near (image.getPixelAt (10, y), gui::ksw::rule, 2)) << scale << " row " << y;

        if (scale == 1.0f)
            continue;

        // Not the 1x picture enlarged: in the title, the logo and the dial texts the edges are
        // drawn again at this resolution, so many pixels differ from a blown-up 1x image.
        const auto enlarged = oneX.rescaled (image.getWidth(), image.getHeight(), juce::Graphics::lowResamplingQuality);
        for (const auto& area : { juce::Rectangle<int> (16, 7, 300, 44), juce::Rectangle<int> (19, 96, 92, 112) })
        {
            const auto scaled = (area.toFloat() * scale).toNearestInt();
            int differing = 0;
            for (int y = scaled.getY(); y < scaled.getBottom(); ++y)
                for (int x = scaled.getX(); x < scaled.getRight(); ++x)
                    differing += pictureTest::near (image.getPixelAt (x, y), enlarged.getPixelAt (x, y), 24) ? 0 : 1;

            EXPECT_GT (differing, scaled.getWidth() * scaled.getHeight() / 50) << scale << " " << area.toString();
        }
    }
}
