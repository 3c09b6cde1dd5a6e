#include "gui/PluginEditor.h"

#include "gui/DesktopServices.h"
#include "gui/SystemFigures.h"
#include "gui/Theme.h"
#include "gui/UiScaleSetting.h"
#include "plugin/PluginProcessor.h"
#include "plugin/ProductInfo.h"
#include "stats/Consent.h"
#include "stats/Tuning.h"
#include "stats/UsageStats.h"

#include <BinaryData.h>

namespace gui
{
namespace
{
struct FooterLink
{
    SocialIcon::Kind kind;
    const char* label; // null: the site's own domain
    const char* pathAndQuery;
    const char* target;
};

const FooterLink FOOTER_LINKS[] = {
    { SocialIcon::Kind::instagram, "Instagram", "/instagram?src=plugin", "instagram" },
    { SocialIcon::Kind::tiktok, "TikTok", "/tiktok?src=plugin", "tiktok" },
    { SocialIcon::Kind::youtube, "YouTube", "/youtube?src=plugin", "youtube" },
    { SocialIcon::Kind::spotify, "Spotify", "/spotify?src=plugin", "spotify" },
    { SocialIcon::Kind::appleMusic, "Apple Music", "/apple?src=plugin", "apple" },
    { SocialIcon::Kind::site, nullptr, "/?utm_source=coplan&utm_medium=plugin", "site" },
};

SocialIcon footerIcon (size_t index)
{
    const auto& link = FOOTER_LINKS[index];
    return { link.kind, link.label != nullptr ? juce::String (link.label) : product::siteDomain(),
             product::siteUrl (link.pathAndQuery) };
}

/** Turns an outline into a row of short rounded dashes, which reads as a dotted line. */
juce::Path dottedTile (const juce::Path& motif, float scale)
{
    auto scaled = motif;
    scaled.applyTransform (juce::AffineTransform::scale (scale));

    const float dashes[] = { 1.6f, 4.2f };
    juce::Path dotted;
    juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createDashedStroke (dotted, scaled, dashes, 2);
    return dotted;
}

juce::Path handMotif()
{
    juce::Path hand;
    hand.addRoundedRectangle (0.26f, 0.52f, 0.48f, 0.40f, 0.1f);

    juce::Path finger;
    finger.addRoundedRectangle (0.22f, 0.04f, 0.13f, 0.55f, 0.065f);
    hand.addPath (finger, juce::AffineTransform::rotation (-0.12f, 0.285f, 0.57f));

    finger.clear();
    finger.addRoundedRectangle (0.63f, 0.09f, 0.13f, 0.5f, 0.065f);
    hand.addPath (finger, juce::AffineTransform::rotation (0.12f, 0.695f, 0.58f));

    hand.addEllipse (0.39f, 0.44f, 0.14f, 0.14f);
    hand.addEllipse (0.51f, 0.45f, 0.13f, 0.13f);
    return hand;
}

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

        if (auto obliqueFace = oblique.getTypefacePtr(); obliqueFace != nullptr && obliqueFace->getStyle() == "Oblique")
            return oblique;
    }

    return italic;
}

/** Every open window of this module, so a new UI size reaches them all at once. Message thread only. */
juce::Array<CopperLanternEditor*>& openEditors()
{
    static juce::Array<CopperLanternEditor*> editors;
    return editors;
}

constexpr float logoHeight = 44.0f;
constexpr float logoWidth = logoHeight * 491.97f / 300.0f;
} // namespace
} // namespace gui

CopperLanternEditor::CopperLanternEditor (CopperLanternAudioProcessor& p)
    : AudioProcessorEditor (p),
      processorRef (p),
      offButton ("OFF", gui::ksw::accent, gui::ksw::ink),
      pickButton ("PICK", gui::ksw::accent, gui::ksw::ink),
      fingersButton ("FINGERS", gui::ksw::accent, gui::ksw::ink),
      voiceAttachment (*p.voiceParam, [this] (float v) { showVoice (v); }, nullptr),
      sysButton ("SYS"),
      socialIcons { gui::footerIcon (0), gui::footerIcon (1), gui::footerIcon (2),
                    gui::footerIcon (3), gui::footerIcon (4), gui::footerIcon (5) },
      donateButton ("DONATE", gui::ksw::amber, gui::ksw::ink)
{
    inKnob = std::make_unique<gui::Knob> (*p.inLevelParam, "IN", 1, " dB", knobLnf);
    biteKnob = std::make_unique<gui::Knob> (*p.biteParam, "BITE", 0, " %", knobLnf);
    attackKnob = std::make_unique<gui::Knob> (*p.attackParam, "ATTACK", 1, " dB", knobLnf);
    toneKnob = std::make_unique<gui::Knob> (*p.toneParam, "TONE", 1, " dB", knobLnf);
    outKnob = std::make_unique<gui::Knob> (*p.levelParam, "OUT", 1, " dB", knobLnf);

    for (auto* knob : { inKnob.get(), biteKnob.get(), attackKnob.get(), toneKnob.get(), outKnob.get() })
        addAndMakeVisible (*knob);

    voiceLabel.setText ("VOICE", juce::dontSendNotification);
    voiceLabel.setJustificationType (juce::Justification::centred);
    voiceLabel.setFont (gui::ksw::mono (11.0f, false));
    voiceLabel.setColour (juce::Label::textColourId, gui::ksw::mute2);
    addAndMakeVisible (voiceLabel);

    int voiceIndex = 0;
    for (auto* button : { &offButton, &pickButton, &fingersButton })
    {
        button->onClick = [this, index = voiceIndex++] { voiceAttachment.setValueAsCompleteGesture ((float) index); };
        addAndMakeVisible (*button);
    }
    voiceAttachment.sendInitialUpdate();

    logo = gui::loadLogo();

    sysButton.setClickingTogglesState (true);
    sysButton.setTooltip ("SYS - engine stats, usage-data consent, privacy");
    sysButton.onClick = [this]
    {
        infoPanel.setVisible (sysButton.getToggleState());

        if (infoPanel.isVisible())
        {
            infoPanel.toFront (false);
            timerCallback();
        }
    };
    addAndMakeVisible (sysButton);

    infoPanel.onClose = [this]
    {
        sysButton.setToggleState (false, juce::dontSendNotification);
        infoPanel.setVisible (false);
    };
    addChildComponent (infoPanel);

    for (size_t i = 0; i < socialIcons.size(); ++i)
    {
        socialIcons[i].onClick = [target = juce::String (gui::FOOTER_LINKS[i].target)]
        {
            kswStats::send ("link_click", { { "target", target } });
        };
        addAndMakeVisible (socialIcons[i]);
    }

    donateButton.setTooltip ("Enjoying the plugin? Buy us a coffee on Ko-fi");
    donateButton.onClick = []
    {
        kswStats::send ("link_click", { { "target", "kofi" } });
        gui::openInBrowser (product::siteUrl ("/kofi?src=plugin"));
    };
    addAndMakeVisible (donateButton);

    fingersTile = gui::dottedTile (gui::handMotif(), 46.0f);
    pickTile = gui::dottedTile (gui::plectrumMotif(), 40.0f);

    if (! processorRef.launched.exchange (true))
        kswStats::send ("plugin_launched");

    offerConsentNotice();

    startTimer (100);
    setSize (640, 280);

    uiSize = gui::loadUiSize();
    applyUiScale();
    gui::openEditors().add (this);
}

CopperLanternEditor::~CopperLanternEditor()
{
    gui::openEditors().removeAllInstancesOf (this);

    // A UI size menu lives inside the window; it must not outlast it.
    juce::PopupMenu::dismissAllActiveMenus();
}

void CopperLanternEditor::setScaleFactor (float newHostScale)
{
    hostScale = gui::hostStatement (newHostScale);
    applyUiScale();
}

/** Draws the window at its scale, through the framework's editor scale transform, so every
    path and glyph is rendered at the target resolution and clicks map back to the layout.
    Returns whether the scale changed. */
bool CopperLanternEditor::applyUiScale()
{
    const auto before = getTransform();
    AudioProcessorEditor::setScaleFactor (gui::resolveUiScale (uiSize, hostScale, gui::desktopScale()));
    return getTransform() != before;
}

void CopperLanternEditor::chooseUiSize (gui::UiSize size)
{
    gui::storeUiSize (size);

    for (auto* editor : gui::openEditors())
        editor->followUiSize (size);
}

void CopperLanternEditor::followUiSize (gui::UiSize size)
{
    uiSize = size;

    // The VST3 wrapper passes a new scale on to its host by itself. The LV2 wrapper tells its
    // host only when the editor is resized, so the window passes through one pixel wider.
    if (applyUiScale() && processorRef.wrapperType == juce::AudioProcessor::wrapperType_LV2)
    {
        setSize (getWidth() + 1, getHeight());
        setSize (getWidth() - 1, getHeight());
    }
}

void CopperLanternEditor::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu())
        return;

    typingFocus.menuOpening();

    // Inside the window, so the menu takes the window's scale.
    gui::uiSizeMenu (uiSize, [safeThis = SafePointer<CopperLanternEditor> (this)] (gui::UiSize size)
                     {
                         if (safeThis != nullptr)
                             safeThis->chooseUiSize (size);
                     })
        .showMenuAsync (juce::PopupMenu::Options()
                            .withParentComponent (this)
                            .withTargetScreenArea (localAreaToGlobal (juce::Rectangle<int> (event.x, event.y, 1, 1))),
                        [safeThis = SafePointer<CopperLanternEditor> (this)] (int)
                        {
                            if (safeThis != nullptr)
                                safeThis->typingFocus.menuClosed();
                        });
}

void CopperLanternEditor::showVoice (float voiceIndex)
{
    const auto index = (int) std::round (voiceIndex);
    offButton.setToggleState (index == 0, juce::dontSendNotification);
    pickButton.setToggleState (index == 1, juce::dontSendNotification);
    fingersButton.setToggleState (index == 2, juce::dontSendNotification);
}

void CopperLanternEditor::offerConsentNotice()
{
    if (! kswStats::consentNoticeDue())
        return;

    consentPanel = std::make_unique<gui::ConsentPanel>();
    consentPanel->onDone = [this] { consentClosed(); };

    if (kswStats::consentForced())
    {
        addAndMakeVisible (*consentPanel);
        return;
    }

    // A few seconds in, so the user first sees the plug-in itself. The editor may be closed
    // meanwhile, and another instance's notice may have been answered.
    addChildComponent (*consentPanel);
    consentPanel->revealAfter (kswStats::tuning().consentRevealDelayMs, [] { return kswStats::consentNoticeDue(); });
}

void CopperLanternEditor::consentClosed()
{
    infoPanel.getUsageToggle().setToggleState (kswStats::sharingUsage(), juce::dontSendNotification);
    consentPanel->setVisible (false);
}

void CopperLanternEditor::timerCallback()
{
    if (! infoPanel.isVisible())
        return;

    cpuSmoothed = gui::smoothCpu (cpuSmoothed, processorRef.cpuLoad.load());
    infoPanel.setRows (gui::systemRows (processorRef, cpuSmoothed));
}

void CopperLanternEditor::paint (juce::Graphics& g)
{
    namespace ksw = gui::ksw;
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();

    g.fillAll (ksw::ink2);

    // Hands on the fingers side, plectrums on the pick side, split at the centre line.
    g.setColour (ksw::accent.withAlpha (0.09f));
    const auto half = W / 2.0f;
    {
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (0, 0, juce::roundToInt (half), juce::roundToInt (H));
        int row = 0;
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

    auto textX = 16.0f;
    if (logo != nullptr)
    {
        logo->drawWithin (g, { 16.0f, 7.0f, gui::logoWidth, gui::logoHeight },
                          juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 1.0f);
        textX = 16.0f + gui::logoWidth + 14.0f;
    }

    const auto presentsFont = gui::slanted (ksw::mono (12.0f, false));
    g.setColour (ksw::mute2);
    g.setFont (presentsFont);
    g.drawSingleLineText ("presents", juce::roundToInt (textX), 38);
    textX += presentsFont.getStringWidthFloat ("presents") + 12.0f;

    g.setColour (ksw::accent);
    g.setFont (ksw::anton (30.0f).withExtraKerningFactor (0.08f));
    g.drawSingleLineText ("COPPER LANTERN", juce::roundToInt (textX), 38);

    g.setColour (ksw::rule);
    g.fillRect (0, 57, getWidth(), 1);
    g.fillRect (0, getHeight() - 34, getWidth(), 1);
}

void CopperLanternEditor::resized()
{
    const auto W = getWidth();
    sysButton.setBounds (W - 38, 16, 26, 26);
    infoPanel.setBounds (W - 348, 34, 336, 238);

    if (consentPanel != nullptr)
        consentPanel->setBounds (getLocalBounds());

    auto bounds = getLocalBounds();
    bounds.removeFromTop (juce::jmin (58, bounds.getHeight()));
    auto footer = bounds.removeFromBottom (juce::jmin (34, bounds.getHeight())).reduced (12, 6);
    auto middle = bounds.reduced (14, 8);

    donateButton.setBounds (footer.removeFromRight (juce::jmin (72, footer.getWidth())).reduced (0, 1));
    footer.removeFromRight (juce::jmin (10, footer.getWidth()));

    for (auto icon = socialIcons.rbegin(); icon != socialIcons.rend(); ++icon)
    {
        const auto slot = footer.removeFromRight (juce::jmin (20, footer.getWidth()));
        icon->setBounds (slot.getX() + (slot.getWidth() - 18) / 2, footer.getY() + (footer.getHeight() - 18) / 2, 18, 18);
        footer.removeFromRight (juce::jmin (4, footer.getWidth()));
    }

    const auto colW = middle.getWidth() / 6;
    const auto cw = colW - 10;
    const auto y0 = middle.getY() + (middle.getHeight() - 112) / 2;
    std::array<juce::Rectangle<int>, 6> boxes;

    for (auto& box : boxes)
    {
        const auto column = middle.removeFromLeft (juce::jmin (colW, middle.getWidth())).reduced (5, 0);
        box = { column.getX() + (column.getWidth() - cw) / 2, y0, cw, 112 };
    }

    inKnob->setBounds (boxes[0]);
    biteKnob->setBounds (boxes[2]);
    attackKnob->setBounds (boxes[3]);
    toneKnob->setBounds (boxes[4]);
    outKnob->setBounds (boxes[5]);

    const auto x = boxes[1].getX();
    voiceLabel.setBounds (x, y0, cw, 14);
    const auto bw = juce::jmin (78, cw);
    const auto bx = x + (cw - bw) / 2;
    offButton.setBounds (bx, y0 + 19, bw, 24);
    pickButton.setBounds (bx, y0 + 51, bw, 24);
    fingersButton.setBounds (bx, y0 + 83, bw, 24);
}
