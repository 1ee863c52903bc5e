#include "ui/MainHubComponent.h"

#include "ui/HubLookAndFeel.h"

MainHubComponent::MainHubComponent()
{
    setSize (1100, 720);
}

MainHubComponent::~MainHubComponent() = default;

void MainHubComponent::paint (juce::Graphics& g)
{
    g.fillAll (HubLookAndFeel::bgMain);
}

void MainHubComponent::resized() {}
