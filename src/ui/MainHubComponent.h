#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The content of the main window and the controller of the whole hub: it will own every service and page. */
class MainHubComponent : public juce::Component
{
public:
    MainHubComponent();
    ~MainHubComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainHubComponent)
};
