#include "gui/PluginEditor.h"

#include "gui/DesktopServices.h"
#include "gui/SystemFigures.h"
#include "gui/Theme.h"
#include "gui/UiScaleSetting.h"
#include "plugin/PluginProcessor.h"
#include "plugin/ProductInfo.h"
#include "stats/Consent.h"
#include "stats/EventNames.h"
#include "stats/Tuning.h"
#include "stats/UsageStats.h"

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

/** Every open window of this module, so a new UI size reaches them all at once. Message thread only. */
juce::Array<CopperLanternEditor*>& openEditors()
{
    static juce::Array<CopperLanternEditor*> editors;
    return editors;
}
} // namespace
} // namespace gui

CopperLanternEditor::CopperLanternEditor (CopperLanternAudioProcessor& p)
    : AudioProcessorEditor (p),
      processorRef (p),
      offButton ("OFF", gui::ksw::accent, gui::ksw::ink),
      pickButton ("PICK", gui::ksw::accent, gui::ksw::ink),
      fingersButton ("FINGERS", gui::ksw::accent, gui::ksw::ink),
      voiceAttachment (
          *p.voiceParam, [this] (float v) { showVoice (v); }, nullptr),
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

    sysButton.setClickingTogglesState (true);
    sysButton.setTooltip ("SYS - engine stats, usage-data consent, privacy");
    sysButton.onClick = [this] {
        systemPanel.setVisible (sysButton.getToggleState());

        if (systemPanel.isVisible())
        {
            systemPanel.toFront (false);
            timerCallback();
        }
    };
    addAndMakeVisible (sysButton);

    systemPanel.onClose = [this] {
        sysButton.setToggleState (false, juce::dontSendNotification);
        systemPanel.setVisible (false);
    };
    addChildComponent (systemPanel);

    for (size_t i = 0; i < socialIcons.size(); ++i)
    {
        socialIcons[i].onClick = [target = juce::String (gui::FOOTER_LINKS[i].target)] {
            kswStats::send (kswStats::events::linkClick, { { "target", target } });
        };
        addAndMakeVisible (socialIcons[i]);
    }

    donateButton.setTooltip ("Enjoying the plugin? Buy us a coffee on Ko-fi");
    donateButton.onClick = [] {
        kswStats::send (kswStats::events::linkClick, { { "target", "kofi" } });
        gui::openInBrowser (product::siteUrl ("/kofi?src=plugin"));
    };
    addAndMakeVisible (donateButton);

    if (! processorRef.launched.exchange (true))
        kswStats::send (kswStats::events::pluginLaunched);

    offerConsentNotice();

    startTimer (100);
    setSize (640, 280);

    uiSize = gui::loadUiSize();
    desktopScaleInUse = gui::desktopScale();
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
    AudioProcessorEditor::setScaleFactor (gui::resolveUiScale (uiSize, hostScale, desktopScaleInUse));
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
    rescale();
}

/** The desktop can be rescaled while the window is open. The framework keeps its copy of the
    X settings current, but applies them to standalone windows only. */
void CopperLanternEditor::followDesktopScale()
{
    const auto current = gui::desktopScale();

    if (juce::approximatelyEqual (current, desktopScaleInUse))
        return;

    desktopScaleInUse = current;
    rescale();
}

/** A host can resize the window around the framework's repaint, so that the part it gains
    stays blank (seen with the framework's own VST3 host): the whole window is painted again
    once its new size is known. */
void CopperLanternEditor::repaintWhenTheWindowResizes()
{
    const auto* peer = getPeer();
    const auto windowBounds = peer != nullptr ? peer->getBounds() : juce::Rectangle<int>();

    if (windowBounds != lastWindowBounds)
    {
        lastWindowBounds = windowBounds;
        repaint();
    }
}

void CopperLanternEditor::rescale()
{
    // The VST3 wrapper passes a new scale on to its host by itself. The LV2 wrapper tells its
    // host only when the editor is resized, so the window passes through one pixel wider.
    if (applyUiScale() && processorRef.wrapperType == juce::AudioProcessor::wrapperType_LV2)
    {
        // Back to the width it had: the framework may round the wider one to whole pixels.
        const auto width = getWidth();
        setSize (width + 1, getHeight());
        setSize (width, getHeight());
    }
}

void CopperLanternEditor::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu())
        return;

    typingFocus.menuOpening();

    // Inside the window, so the menu takes the window's scale.
    gui::uiSizeMenu (uiSize, [safeThis = SafePointer<CopperLanternEditor> (this)] (gui::UiSize size) {
        if (safeThis != nullptr)
            safeThis->chooseUiSize (size);
    }).showMenuAsync (juce::PopupMenu::Options().withParentComponent (this).withTargetScreenArea (localAreaToGlobal (juce::Rectangle<int> (event.x, event.y, 1, 1))), [safeThis = SafePointer<CopperLanternEditor> (this)] (int) {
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
    systemPanel.getUsageToggle().setToggleState (kswStats::sharingUsage(), juce::dontSendNotification);
    consentPanel->setVisible (false);
}

void CopperLanternEditor::timerCallback()
{
    followDesktopScale();
    repaintWhenTheWindowResizes();

    if (! systemPanel.isVisible())
        return;

    cpuSmoothed = gui::smoothCpu (cpuSmoothed, processorRef.cpuLoad.load());
    systemPanel.setRows (gui::systemRows (processorRef, cpuSmoothed));
}

void CopperLanternEditor::paint (juce::Graphics& g)
{
    namespace ksw = gui::ksw;
    g.fillAll (ksw::ink2);

    background.paint (g, (float) getWidth(), (float) getHeight());
    masthead.paint (g);

    g.setColour (ksw::rule);
    g.fillRect (0, 57, getWidth(), 1);
    g.fillRect (0, getHeight() - 34, getWidth(), 1);
}

void CopperLanternEditor::resized()
{
    const auto W = getWidth();
    sysButton.setBounds (W - 38, 16, 26, 26);
    systemPanel.setBounds (W - 348, 34, 336, 238);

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
