#include "ControllerTestSupport.h"
#include "controller/MainSettings.h"

#include <gtest/gtest.h>

using vn::test::MainFixture;

TEST (MainComponentLifetime, FirstStartHasTheDefaultsAndTheWidgetsInOrder)
{
    MainFixture f;
    auto main = f.make();

    EXPECT_EQ (main->getWidth(), 920);
    EXPECT_EQ (main->getHeight(), 552);
    EXPECT_DOUBLE_EQ (main->getScale(), 1.25);
    EXPECT_TRUE (main->tipsOn);
    EXPECT_FALSE (main->globalKeys);
    EXPECT_DOUBLE_EQ (main->tunerA4, 440.0);
    EXPECT_TRUE (main->projectName.isEmpty());
    EXPECT_FALSE (main->setTab);
    EXPECT_FALSE (main->engine.isDeviceOpen());
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &main->look);

    // Children in the order they were added: header first, footer last.
    std::vector<juce::Component*> expected {
        &main->tipsButton, &main->helpButton, &main->gearButton, &main->pageTabs,
        &main->setNameButton, &main->setBackButton,
    };
    const int firstIndex = main->getIndexOfChildComponent (&main->tipsButton);
    for (size_t i = 1; i < expected.size(); ++i)
        EXPECT_GT (main->getIndexOfChildComponent (expected[i]),
                   main->getIndexOfChildComponent (expected[i - 1])) << i;
    EXPECT_LT (main->getIndexOfChildComponent (&main->fileButton),
               main->getIndexOfChildComponent (&main->waveform));
    EXPECT_LT (main->getIndexOfChildComponent (main->slotCards[3].get()),
               main->getIndexOfChildComponent (&main->blendKnob));
    EXPECT_LT (main->getIndexOfChildComponent (&main->projectButton),
               main->getIndexOfChildComponent (&main->saveButton));
    EXPECT_GE (firstIndex, 0);

    EXPECT_FALSE (main->setNameButton.isVisible());
    EXPECT_FALSE (main->clearTakeButton.isVisible());
    EXPECT_TRUE (main->tunerButton.isVisible());
    EXPECT_EQ (main->fileButton.getButtonText(), "No file");
    EXPECT_FLOAT_EQ (main->outputKnob.getValue(), 0.75f);

    // No widget of the main page takes the keyboard focus.
    for (auto* c : main->getChildren())
        EXPECT_FALSE (c->getWantsKeyboardFocus()) << c->getName();

    main.reset();
    EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), nullptr);

    // The destructor saved the settings.
    auto xml = f.readSettings();
    ASSERT_NE (xml, nullptr);
    juce::PropertySet stored;
    for (auto* e : xml->getChildIterator())
        stored.setValue (e->getStringAttribute ("name"), e->getStringAttribute ("val"));
    EXPECT_TRUE (stored.getBoolValue ("keysClick"));
    EXPECT_TRUE (stored.containsKey ("includePlayback"));
}
