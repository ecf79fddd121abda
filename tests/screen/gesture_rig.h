// A gesture engine wired to recording stand-ins, and a player for touch scripts: each step is a
// frame at a time on the engine's clock ("1B 100,100; 2S 200,100"), "cancel", or "" (the clock
// only advances). After the last step the clock runs on 3 s so every pending deadline runs.
#pragma once

#include <string>
#include <vector>

#include "gesture_fakes.h"
#include "screen/gestures/GestureEngine.h"

namespace pellam::test {

struct Step {
    int at;  // ms
    std::string frame;
};

inline InputSettings trackpad()
{
    return {};
}

inline InputSettings touchScreen()
{
    InputSettings settings;
    settings.isTouchScreen = true;
    settings.isQuendel = false;
    return settings;
}

inline InputSettings touchPanel()
{
    InputSettings settings = touchScreen();
    settings.computerType = kInputComputerTypeTouchPanel;
    return settings;
}

inline InputSettings hiddenScreen()
{
    InputSettings settings;
    settings.screenView = false;
    return settings;
}

struct GestureRig {
    explicit GestureRig(InputSettings settings)
        : sink(settings),
          keyboard(sink),
          modifiers(keyboard, settings.computerType == kInputComputerTypeMac),
          engine(sink, keyboard, modifiers, view)
    {
        keyboard.assignToolbar(&modifiers);
        sink.clock = [this] { return engine.now(); };
    }

    void play(const std::vector<Step>& steps, bool runOn = true)
    {
        for (const Step& step : steps) {
            if (step.frame == "cancel")
                engine.cancelTouches(Millis(step.at));
            else if (step.frame.empty())
                engine.advanceClock(Millis(step.at));
            else
                engine.handleTouches(frame(step.frame), Millis(step.at));
        }
        if (runOn && !steps.empty())
            engine.advanceClock(Millis(steps.back().at + 3000));
    }

    RecordingSink sink;
    KeyboardHandler keyboard;
    FakeModifiers modifiers;
    FakeView view;
    GestureEngine engine;
};

}  // namespace pellam::test
