#pragma once

#include "platform/NativeEditorHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

class Vst2Instance;

/**
    The framework editor of a VST2 plug-in: a native window embedded in the component tree
    that the plug-in's own editor opens into once it is on screen. It keeps the plug-in's
    editor idling, follows its resize requests and closes it before the window goes.
    It never outlives its instance.
*/
class Vst2Editor final : public juce::AudioProcessorEditor,
                         private juce::Timer
{
public:
    explicit Vst2Editor (Vst2Instance& instance);
    ~Vst2Editor() override;

    void resized() override;

    /** Resizes the native window and the editor; ignored for a size of 0 or less. */
    void resizeEditor (int width, int height);

    bool isPluginEditorOpen() const noexcept { return pluginEditorOpen; }

    static constexpr int defaultWidth = 640, defaultHeight = 400;

private:
    void timerCallback() override;
    bool askPluginRect (int& width, int& height);

    Vst2Instance& instance;
    NativeEditorHost hostComponent;
    bool pluginEditorOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vst2Editor)
};
