#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace gui
{
/** Flat rectangular text button; its on state is drawn filled in the given colours. */
class SquareButton : public juce::Button
{
public:
    SquareButton (const juce::String& text, juce::Colour onFillColour, juce::Colour onTextColour);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    juce::Colour onFill;
    juce::Colour onText;
};

/** Square button drawn as a gear; its text is never painted. */
class CogButton : public juce::Button
{
public:
    explicit CogButton (const juce::String& text);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

/** Text-only link that opens its address in the browser. */
class TextLink : public juce::Button
{
public:
    TextLink (const juce::String& text, const juce::URL& url, juce::Colour colour);

    using juce::Button::clicked;
    void clicked() override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    juce::Colour colour;
    juce::URL url;
};

/** Small vector icon of one of the maker's channels; opens its address in the browser. */
class SocialIcon : public juce::Button
{
public:
    enum class Kind
    {
        instagram,
        tiktok,
        youtube,
        spotify,
        appleMusic,
        site
    };

    // Not explicit: the editor builds its row of icons by list-initialisation.
    SocialIcon (Kind kind, const juce::String& label, const juce::URL& url);

    using juce::Button::clicked;
    void clicked() override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    Kind kind;
    juce::URL url;
};
} // namespace gui
