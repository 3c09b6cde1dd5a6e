/*
 * Checks the resources embedded through BinaryData and the fonts that gui::ksw builds. The
 * resource tests look entries up by identifier, let JUCE decode the font and the SVG, and compare
 * the generated name lists with fixed strings. Two further tests cover names that find nothing and
 * a name that collides with a real one. The font tests compare typeface, style, height and
 * measured text width.
 */
#include "gui/Theme.h"

#include <BinaryData.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cstring>

TEST (BinaryData, ResourcesAreTheAntonTrueTypeFaceAndTheLogoDocument)
{
    int size = 0;
    const auto* font = BinaryData::getNamedResource ("AntonRegular_ttf", size);
    ASSERT_NE (font, nullptr);
    EXPECT_EQ (size, BinaryData::AntonRegular_ttfSize);
    const auto* fontBytes = reinterpret_cast<const unsigned char*> (font);
    const unsigned char trueTypeVersion[] = { 0x00, 0x01, 0x00, 0x00 };
    // Compared as raw bytes because the first one is zero, where a string comparison would already
    // stop.
    EXPECT_EQ (std::memcmp (fontBytes, trueTypeVersion, sizeof (trueTypeVersion)), 0);
    const auto typeface = juce::Typeface::createSystemTypefaceFor (font, (size_t) size);
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Anton");
    EXPECT_EQ (typeface->getStyle(), "Regular");

    const auto* svg = BinaryData::getNamedResource ("KSWfulllogowhite_svg", size);
    ASSERT_NE (svg, nullptr);
    // The explicit size bounds the read, so the text doesn't depend on a terminator. The variable
    // was overwritten by the second lookup and no longer holds the font's size.
    const auto text = juce::String::fromUTF8 (svg, size);
    EXPECT_TRUE (text.startsWith ("<?xml"));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("svg"));
    EXPECT_EQ (xml->getStringAttribute ("viewBox"), "0 0 491.97 300");
    EXPECT_NE (juce::Drawable::createFromSVG (*xml), nullptr);
}

TEST (BinaryData, ListsHoldTheTwoResourcesInOrder)
{
    // Fatal on a mismatch, since the lines below index elements 0 and 1.
    ASSERT_EQ (BinaryData::namedResourceListSize, 2);
    EXPECT_STREQ (BinaryData::namedResourceList[0], "AntonRegular_ttf");
    EXPECT_STREQ (BinaryData::namedResourceList[1], "KSWfulllogowhite_svg");
    EXPECT_STREQ (BinaryData::originalFilenames[0], "Anton-Regular.ttf");
    EXPECT_STREQ (BinaryData::originalFilenames[1], "KSW-fulllogo-white.svg");
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("AntonRegular_ttf"), "Anton-Regular.ttf");
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("KSWfulllogowhite_svg"), "KSW-fulllogo-white.svg");
}

TEST (BinaryData, UnknownEmptyAndNullNamesFindNothing)
{
    // The cast gives the null entry the same type as the literals; a bare nullptr would stop the
    // list's type from being deduced.
    for (const char* name : { "Anton-Regular.ttf", "antonregular_ttf", "", static_cast<const char*> (nullptr) })
    {
        SCOPED_TRACE (name == nullptr ? "(null)" : name);
        // Starts non-zero so that a failed lookup has to write the 0 expected below.
        int size = 123;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);

        if (name != nullptr) // the file-name lookup compares bytes and takes real strings only
        {
            EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (name), nullptr);
        }
    }
}

TEST (BinaryData, LookupMatchesOnTheNameHashAlone)
{
    // Names are compared by a hash (h = 31h + signed byte); raising one byte by 1 and lowering
    // the next by 31 keeps it, so this impostor selects the font, while the exact-name lookup
    // of the original file name does not accept it.
    std::string impostor = "AntonRegular_ttf";
    // 'A' (65) then 'n' (110) gives 65 * 31 + 110 = 2125, and 'B' (66) then 'O' (79) gives 66 * 31
    // + 79 = 2125, so the remaining letters continue from an equal value.
    impostor[0] = (char) (impostor[0] + 1);
    impostor[1] = (char) (impostor[1] - 31);
    ASSERT_EQ (impostor, "BOtonRegular_ttf");

    int size = 0;
    // Compares addresses, not text: the impostor must yield the font's own array.
    EXPECT_EQ (BinaryData::getNamedResource (impostor.c_str(), size), BinaryData::AntonRegular_ttf);
    EXPECT_EQ (size, BinaryData::AntonRegular_ttfSize);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (impostor.c_str()), nullptr);
}

TEST (Fonts, AntonSharesOneEmbeddedTypefaceAcrossHeights)
{
    const auto small = gui::ksw::anton (12.0f);
    const auto large = gui::ksw::anton (30.0f);

    // Pointer equality shows one shared typeface object, not two equal copies.
    EXPECT_EQ (small.getTypefacePtr().get(), large.getTypefacePtr().get());
    EXPECT_EQ (small.getTypefaceName(), "Anton");
    EXPECT_EQ (small.getTypefaceStyle(), "Regular");
    EXPECT_FLOAT_EQ (small.getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (large.getHeight(), 30.0f);
}

TEST (Fonts, MonoBoldAndRegularDifferOnlyInStyle)
{
    const auto bold = gui::ksw::mono (14.0f, true);
    const auto regular = gui::ksw::mono (14.0f, false);

    EXPECT_EQ (bold.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_EQ (regular.getTypefaceName(), bold.getTypefaceName());
    EXPECT_EQ (bold.getTypefaceStyle(), "Bold");
    EXPECT_EQ (regular.getTypefaceStyle(), "Regular");
    EXPECT_FLOAT_EQ (bold.getHeight(), regular.getHeight());
    // A requested height of zero comes back as 0.1, not as an empty font.
    EXPECT_FLOAT_EQ (gui::ksw::mono (0.0f, false).getHeight(), 0.1f);
}

TEST (Fonts, MonoResolvesToAnInstalledMonospacedFace)
{
    // The placeholder family must land on a real fixed-pitch face, not the sans fallback.
    const auto font = gui::ksw::mono (14.0f, false);
    // Narrow and wide letters take equal room only in a fixed-pitch face; the tolerance covers
    // float rounding.
    EXPECT_NEAR (font.getStringWidthFloat ("iiii"), font.getStringWidthFloat ("MMMM"), 0.01f);
}
