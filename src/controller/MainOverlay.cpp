#include "controller/MainComponent.h"

#include "controller/MainSettings.h"

/*  The overlay host: one panel or dialog at a time over the main page, the
    message dialog, and the click settings the panels change. */
namespace vn
{
void MainComponent::saveClickSettings()
{
    auto& transport = engine.transport;
    settings->setValue (settingKeys::clickOn, transport.clickOn.load());
    settings->setValue (settingKeys::clickFromSongStart, transport.clickFromSongStart.load());
    settings->setValue (settingKeys::clickOnlyOne, transport.clickOnlyOne.load());
    settings->setValue (settingKeys::clickAccent, transport.clickAccent.load());
}
}
