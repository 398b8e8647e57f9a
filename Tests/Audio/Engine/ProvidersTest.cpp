// Start-up: the speaker set-ups offered as 3D providers, the one chosen by
// Cfg.SpeakersSetup, and choosing providers later.

#include "Audio/AudioFixture.h"

namespace
{
class Providers : public AudioTest
{
protected:
    // An engine started with this Cfg.SpeakersSetup (null: the key is nil).
    std::unique_ptr<MilesEngine> StartWith(char const* setup)
    {
        delete sound;
        sound = nullptr;
        if (setup)
            GScript.DoString("Cfg = { SpeakersSetup = \"%s\" }", setup);
        else
            GScript.DoString("Cfg = {}");
        return std::unique_ptr<MilesEngine>(new MilesEngine);
    }
};
} // namespace

TEST_F(Providers, TheSixSetUpsInTableOrder)
{
    char const* names[6] = {"Headphones", "Two Speakers", "Surround", "Four Speakers", "Five-One", "Seven-One"};
    ASSERT_EQ(sound->NumOfProviders(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(sound->GetProviderName(i).AsChar(), names[i]);
    EXPECT_EQ(sound->GetProviderName(6).Len(), 0);
}

TEST_F(Providers, TheConfiguredSetUpOpensTheOutput)
{
    struct Case
    {
        char const* setup;
        int index;
        int channels;
    } const cases[] = {
        {"Surround", 2, 2},          {nullptr, 0, 2},        {"", 0, 2},
        {"Headphones", 0, 2},        {"Four Speakers", 3, 4}, {"Five-One", 4, 6},
        {"Seven-One please", 5, 8}, {"surround", 0, 2},
    };
    for (Case const& c : cases)
    {
        auto m = StartWith(c.setup);
        ASSERT_TRUE(m->StartedOk()) << (c.setup ? c.setup : "nil");
        EXPECT_EQ(m->GetCurrentSoundProvider(), c.index) << (c.setup ? c.setup : "nil");
        EXPECT_EQ(m->GetDigitalDriver()->OutputChannels(), c.channels) << (c.setup ? c.setup : "nil");
    }
}

TEST_F(Providers, ASetUpThatFailsIsLeftOut)
{
    AudioSetRefusedChannelConfigs({32});
    auto m = StartWith("Surround");
    ASSERT_EQ(m->NumOfProviders(), 5);
    EXPECT_STREQ(m->GetProviderName(0).AsChar(), "Two Speakers");
    EXPECT_STREQ(m->GetProviderName(1).AsChar(), "Surround");
    EXPECT_EQ(m->GetCurrentSoundProvider(), 1);
    // Nothing opens: no sound engine.
    AudioSetRefusedChannelConfigs({32, 2, 48, 80, 96, 128});
    auto none = StartWith("Surround");
    EXPECT_FALSE(none->StartedOk());
    EXPECT_EQ(none->NumOfProviders(), 0);
    AudioSetRefusedChannelConfigs({});
}

TEST_F(Providers, ChoosingAProviderReportsWhatHappened)
{
    EXPECT_FALSE(sound->Set3DSoundProvider(String("Quadraphonic")));
    EXPECT_EQ(sound->GetCurrentSoundProvider(), 1);
    EXPECT_TRUE(sound->Set3DSoundProvider(String("Five-One")));
    EXPECT_EQ(sound->GetCurrentSoundProvider(), 4);
    // An index that names no set-up is refused and changes nothing.
    EXPECT_FALSE(sound->Set3DSoundProvider(99));
    EXPECT_FALSE(sound->Set3DSoundProvider(-1));
    EXPECT_EQ(sound->GetCurrentSoundProvider(), 4);

    // Choosing a provider releases the 3D voices; virtual sounds in range get
    // them back on the next tick.
    std::string tone = audiotest::WriteTone("provider.wav", 440, 1.0);
    int h = sound->Sound3D_CreateEx(tone.c_str(), 0, true, 0, Vector(0, 0, 2), 1, 50, 1, true, false, false, 1);
    ASSERT_EQ(Voices3D(), 1);
    sound->Set3DSoundProvider(String("Seven-One"));
    EXPECT_EQ(Voices3D(), 0);
    EXPECT_TRUE(sound->Sound3D_IsPlaying(h));
    sound->Tick(0);
    EXPECT_EQ(Voices3D(), 1);
}

// The two fallbacks (an unknown Cfg.SoundProvider3D, the scripts' "next
// provider") keep the set-up chosen at start-up, its voices and its reverb
// state as they are.
TEST_F(Providers, TheFallbacksChangeNothing)
{
    std::string tone = audiotest::WriteTone("fallback.wav", 440, 1.0);
    int h = sound->Sound3D_CreateEx(tone.c_str(), 0, true, 0, Vector(0, 0, 2), 1, 50, 1, true, false, false, 1);
    ASSERT_EQ(Voices3D(), 1);
    const int current = sound->GetCurrentSoundProvider();
    ASSERT_FALSE(MilesEngineInspector::ReverbAvailable(*sound)) << "no provider was chosen yet";
    ASSERT_FALSE(MilesEngineInspector::RestartsBlocked(*sound));
    for (int index : {current, 2, 40, -1})
        EXPECT_TRUE(sound->SetFirstSuccesfulProvider(index)) << index;
    EXPECT_TRUE(sound->SetMostSuitableProvider());
    EXPECT_EQ(current, sound->GetCurrentSoundProvider());
    EXPECT_EQ(1, Voices3D()) << "no voice was released";
    EXPECT_TRUE(sound->Sound3D_IsPlaying(h));
    EXPECT_FALSE(MilesEngineInspector::ReverbAvailable(*sound)) << "reverb stays off";
    EXPECT_FALSE(MilesEngineInspector::RestartsBlocked(*sound));
}
