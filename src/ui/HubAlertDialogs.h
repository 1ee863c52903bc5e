#pragma once

#include "hub/HubDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The application's answer to the hub's dialogs: JUCE alert windows and the system's folder chooser. */
struct HubAlertDialogs
{
    /** Alert windows centred over the component (which may go away while a box is open), and the platform's file
        and folder choosers (JUCE's own when `nativeFileDialogs` is false: a test can drive those). */
    static HubDialogs over (juce::Component& associatedComponent, bool nativeFileDialogs = true);
};
