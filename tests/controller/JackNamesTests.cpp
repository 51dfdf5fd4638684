#include "ControllerTestSupport.h"
#include "TestDisplay.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

#include <algorithm>

/*  JACK clients of other programs as JUCE's JACK device type lists and
    connects them, on a dummy server of the test's own. */
namespace vn::test
{
// "vn<0x80>player" would be repaired to the name of the real client
// "vn\uFFFDplayer": the two must never become one device, and opening the
// real one must connect nothing of the other.
TEST (JackNames, AClientWhoseNameIsNotUtf8NeverStandsForItsLookalike)
{
    DummyJack jack ("vn-names-" + juce::String ((int) ::getpid()));
    VN_NEEDS_PART (jack.ready) << jack.why;
    Environment server;
    jack.addTo (server);
    ScopedEnvironment env ({ { "JACK_DEFAULT_SERVER", jack.name },
                             { "JACK_NO_AUDIO_RESERVATION", "1" } });

    // Names of this test's own: JACK keeps a client's socket under its name
    // alone, whatever the server, and another test's client of the same
    // name opening at that moment would fail this one's open.
    const auto own = "-" + std::to_string (::getpid());
    TestProcess raw, real;
    ASSERT_TRUE (raw.startRaw ({ VN_FOREIGN_JACK_CLIENT, "vn\x80player" + own, "raw" }, server, true));
    ASSERT_EQ (raw.readLine (20000), "ready");
    ASSERT_TRUE (real.startRaw ({ VN_FOREIGN_JACK_CLIENT, "vn\xef\xbf\xbdplayer" + own, "real" }, server, true));
    ASSERT_EQ (real.readLine (20000), "ready");

    const auto lookalike = juce::String::fromUTF8 (("vn\xef\xbf\xbdplayer" + own).c_str());
    std::unique_ptr<juce::AudioIODeviceType> type (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    ASSERT_NE (type, nullptr);
    type->scanForDevices();
    for (const bool inputs : { false, true })
    {
        const auto names = type->getDeviceNames (inputs);
        EXPECT_EQ (std::count (names.begin(), names.end(), lookalike), 1) << names.joinIntoString ("|");
    }

    std::unique_ptr<juce::AudioIODevice> device (type->createDevice (lookalike, lookalike));
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getOutputChannelNames().joinIntoString ("|"), "real in");
    EXPECT_EQ (device->getInputChannelNames().joinIntoString ("|"), "real out");

    juce::BigInteger all;
    all.setRange (0, 2, true);
    ASSERT_EQ (device->open (all, all, 48000.0, 256), "");
    // jack_lsp's client is "lsp" in every test: one of another test that
    // opens at the same moment makes this one fail, and it is asked again.
    juce::String connections;
    EXPECT_TRUE (waitUntil ([&] { connections = runCommand ({ "jack_lsp", "-c" }, server);
                                  return connections.contains ("real out"); }, 60000)) << connections;
    device->close();
    // jack_lsp lists each port with its connections indented below it.
    EXPECT_TRUE (connections.fromFirstOccurrenceOf ("real out", false, false).contains ("\n   ")) << connections;
    const auto rawPorts = connections.fromFirstOccurrenceOf ("raw out", false, false)
                                     .upToFirstOccurrenceOf ("real out", false, false);
    EXPECT_FALSE (rawPorts.contains ("\n   ")) << "the other client's ports were connected:\n" << connections;
}
}
