#pragma once

#include "community/CreatorProfileWizard.h"

/** One step of the creator profile wizard, and the table of all ten. */
struct CreatorProfileWizard::Step
{
    static constexpr const char* secondRolesCaption = "Secondary roles (comma separated)";

    /** The controls a step shows besides the texts and the buttons every step has. */
    enum Control
    {
        mainEditor = 1 << 0,
        multiLineEditor = 1 << 1, // the main editor taking several lines, Return starting a new one
        roleFields = 1 << 2,      // the role combo, the second caption and the second editor
        themeCombo = 1 << 3,
        imageButton = 1 << 4,
        websiteToggle = 1 << 5
    };

    const char* name;
    const char* question;
    const char* explanation;
    const char* fieldCaption;
    int controls;
    bool skippable;

    /** What the step cannot leave empty when it is collected, and when the wizard finishes. */
    juce::String CreatorProfile::*required;
    const char* requiredError;

    /** Where a chosen image's path goes on an image step. */
    juce::String CreatorProfile::*imagePath;

    /** Fills the step's controls from the working copy, and reads them back into it (false with an error when the
        text cannot be read). */
    void (*show) (CreatorProfileWizard&);
    bool (*collect) (CreatorProfileWizard&, juce::String& error);

    /** The hidden second caption names the theme combo for assistive technology on the styling step. */
    const char* secondCaption = secondRolesCaption;

    bool shows (Control control) const noexcept { return (controls & control) != 0; }

    /** The wizard's steps, in their order. */
    static const Step steps[stepCount];
};
