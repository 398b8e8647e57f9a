#pragma once
// An input system whose engine surroundings are set by the test: the
// window in front, the clock, the screens that are open and which keys the
// user-interface chain consumes.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Input/DIInputSystem.h"
#include "Script/Script.h"

struct TestDI : DIInputSystem
{
    TestDI() : DIInputSystem(nullptr) {}

    using DIInputSystem::AddWheel;
    using DIInputSystem::BindUIKey;
    using DIInputSystem::GamePadTick;
    using DIInputSystem::KeyboardTick;
    using DIInputSystem::MouseTick;
    using DIInputSystem::WheelCheck;
    using DIInputSystem::CheckMessagesKeys;
    using InputSystem::ProcessEvents;
    using InputSystem::SendEvent;

    bool foreground = true;
    double now = 1.0;
    bool console = false, menu = false, mapSelect = false, classSelector = false, voiceMessages = false;
    WindowHandle top = nullptr;
    // Returns true for an event the chain is to consume.
    std::function<bool(int menuEvent, int consoleCode, int key)> consume;
    std::vector<std::string> offered;

    bool EngineInForeground() const override { return top ? DIInputSystem::EngineInForeground() : foreground; }
    WindowHandle TopmostWindow() const override { return top; }
    double Now() const override { return now; }
    bool ConsoleOpen() const override { return console; }
    bool MenuActive() const override { return menu; }
    bool MapSelectShown() const override { return mapSelect; }
    bool ClassSelectorShown() const override { return classSelector; }
    bool VoiceMessagesShown() const override { return voiceMessages; }
    bool DemoPlaying() const override { return false; }
    bool OfferEvent(int menuEvent, int consoleCode, int key) override
    {
        offered.push_back(std::to_string(menuEvent) + "/" + std::to_string(consoleCode) + ":" + std::to_string(key));
        return consume && consume(menuEvent, consoleCode, key);
    }

    // As the devices and window messages hand in a press.
    void Press(int key) { AddPress(key); }
    using DIInputSystem::Release;
    void Release(int key) { PendingUps.Add(key); }
    // Every key whose status is not 0 is in the active list exactly once,
    // and no other key is.
    bool StatusesAgree() const
    {
        for (int k = 0; k < KeyCount; ++k)
        {
            int found = 0;
            for (int i = 0; i < ActiveKeys.Size(); ++i)
                found += ActiveKeys[i] == k;
            if (found != (KeyTable[k].status != 0 ? 1 : 0))
                return false;
        }
        return true;
    }
};
