// The settings page's manifest URL section (the editor, Reset to Default, the catalogue line and the note) and its
// advanced section (the start-up switch, Clear All Cache, the manual update check), with the notifications switch
// beside the advanced toggle.

#include "ui/SettingsPage.h"

#include "hub/HubNotices.h"
#include "ui/HubLookAndFeel.h"
#include "ui/SettingsControls.h"

using namespace settingsControls;

void SettingsPage::buildManifestSection()
{
    using LF = HubLookAndFeel;

    styleLabel (manifestHeading, "MANIFEST URL", 11.0f, LF::textDim, true);
    styleEditor (manifestUrlEditor);
    // The editor starts from the stored URL without a change notification, so nothing is committed
    // while the section is built.
    manifestUrlEditor.setText (settings.getManifestUrl(), false);
    styleButton (resetManifestButton, "Reset to Default", LF::textPrimary);
    styleLabel (catalogueOriginLabel, "Built-in catalogue", 10.5f, LF::textDim, false);
    catalogueOriginLabel.setTitle ("Catalogue source");
    // Long origin text may squeeze to 70% width before the label truncates it; setCatalogueOrigin
    // also repeats the text as a tooltip.
    catalogueOriginLabel.setMinimumHorizontalScale (0.7f);
    // The note starts empty; updateManifestNote sets both its text and its visibility, except
    // under policy.
    styleLabel (manifestNote, {}, 10.0f, LF::warning, false);
    manifestNote.setTitle ("Manifest URL note");

    // A URL the machine policy sets is shown, not edited.
    if (settings.isSetByAdministrator ("manifestUrl"))
    {
        manifestUrlEditor.setReadOnly (true);
        manifestUrlEditor.setEnabled (false);
        manifestUrlEditor.setTooltip (setByAdministrator);
        manifestNote.setText (setByAdministrator, juce::dontSendNotification);
        // Under policy the note is a plain statement, not a warning, so it is drawn dim instead of
        // in the warning colour.
        manifestNote.setColour (juce::Label::textColourId, LF::textDim);
    }

    // Only Return passes true, which lets commitManifestUrl ask the owner to apply the URL now;
    // focus loss relies on the parameter's declared default.
    manifestUrlEditor.onReturnKey = [this] { commitManifestUrl (true); };
    manifestUrlEditor.onFocusLost = [this] { commitManifestUrl(); };
    resetManifestButton.onClick = [this] { resetManifestUrl(); };
}

void SettingsPage::layOutManifestSection (RowCursor& rows, const Column& column)
{
    manifestHeading.setBounds (rows.take (16, 6));
    manifestUrlEditor.setBounds (rows.take (30, 8));
    const auto resetRow = rows.take (26, 6);
    resetManifestButton.setBounds (resetRow.withWidth (column.atMost (130)));
    // The origin label fills the rest of the row, starting two gaps to the right of the Reset
    // button's actual width.
    catalogueOriginLabel.setBounds (resetRow.withTrimmedLeft (resetManifestButton.getWidth() + 2 * buttonGap));
    // The note's row is reserved even while the note is hidden, so the sections below do not jump
    // when it appears.
    manifestNote.setBounds (rows.take (26, 16)); // room for a reason on two lines
}

void SettingsPage::setCatalogueOrigin (const juce::String& originText)
{
    catalogueOriginLabel.setText (originText, juce::dontSendNotification);
    catalogueOriginLabel.setTooltip (originText);
}

void SettingsPage::commitManifestUrl (bool apply)
{
    if (settings.isSetByAdministrator ("manifestUrl"))
        return;

    const auto url = manifestUrlEditor.getText().trim();
    // Clearing the field does not clear the setting; the stored URL comes back and any earlier
    // problem note is dropped.
    if (url.isEmpty())
    {
        manifestUrlEditor.setText (settings.getManifestUrl(), false);
        manifestProblem.clear();
        updateManifestNote();
        return;
    }

    // A text that cannot be fetched is kept for the user to mend, not stored and not thrown away.
    manifestProblem = hub::getCatalogueUrlProblem (url);
    if (manifestProblem.isEmpty() && url != settings.getManifestUrl())
    {
        settings.setManifestUrl (url);
        notifySettingsChanged();
    }
    updateResetButtonState();
    updateManifestNote();

    // All five conditions must hold. For example, with A applied, typing B and pressing Return
    // stores B; B differs from A, so onApplyManifestUrl runs. An empty appliedManifestUrl never
    // triggers it.
    if (apply && manifestProblem.isEmpty() && appliedManifestUrl.isNotEmpty() &&
        settings.getManifestUrl() != appliedManifestUrl && onApplyManifestUrl != nullptr)
        onApplyManifestUrl();
}

void SettingsPage::resetManifestUrl()
{
    // No policy check is made here because updateResetButtonState keeps this button disabled under
    // policy.
    settings.setManifestUrl (HubSettings::defaultManifestUrl);
    manifestUrlEditor.setText (settings.getManifestUrl(), false);
    manifestProblem.clear();
    updateResetButtonState();
    updateManifestNote();
    notifySettingsChanged();
}

void SettingsPage::setAppliedManifestUrl (const juce::String& url)
{
    // The owner reports which URL is actually in use; the note is recomputed against it.
    appliedManifestUrl = url;
    updateManifestNote();
}

juce::String SettingsPage::getManifestNoteText() const
{
    // A hidden note counts as no note, whatever text the label still holds.
    return manifestNote.isVisible() ? manifestNote.getText() : juce::String();
}

void SettingsPage::updateManifestNote()
{
    if (settings.isSetByAdministrator ("manifestUrl"))
        return; // the note says so, from the start

    // Waiting means a valid URL is stored but differs from the one in use; a problem note takes
    // precedence over it.
    const bool waiting = appliedManifestUrl.isNotEmpty() && settings.getManifestUrl() != appliedManifestUrl;
    const auto note = manifestProblem.isNotEmpty() ? manifestProblem
                      : waiting                    ? text ("\xe2\x9a\xa0 Applied on the next manifest refresh")
                                                   : juce::String();
    manifestNote.setText (note, juce::dontSendNotification);
    manifestNote.setVisible (note.isNotEmpty());
}

void SettingsPage::showUpdateCheckResult (const juce::String& line)
{
    updateCheckLabel.setText (line, juce::dontSendNotification);
    updateCheckLabel.setTooltip (line);
    // The label's visibility depends on its text, so it is re-evaluated, and resized adds or
    // removes its row in the layout.
    updateAdvancedVisibility();
    resized();
}

void SettingsPage::updateResetButtonState()
{
    if (settings.isSetByAdministrator ("manifestUrl"))
    {
        resetManifestButton.setEnabled (false);
        resetManifestButton.setTooltip (setByAdministrator);
        return;
    }
    // Reset is enabled only when the stored URL differs from the default.
    const auto isDefault = settings.isManifestUrlDefault();
    resetManifestButton.setEnabled (!isDefault);
    resetManifestButton.setTooltip (isDefault ? "Already using the default manifest URL" : juce::String());
}

void SettingsPage::notifySettingsChanged()
{
    if (onSettingsChanged)
        onSettingsChanged();
}

//==============================================================================
void SettingsPage::buildAdvancedSection()
{
    using LF = HubLookAndFeel;

    styleButton (advancedToggleButton, {}, LF::textPrimary);
    clearCacheOnStartupToggle.setButtonText ("Clear Manifest Cache on Startup");
    // Initial toggle states are set without notification, so their onClick handlers do not fire
    // during building.
    clearCacheOnStartupToggle.setToggleState (settings.shouldClearManifestCacheOnStartup(), juce::dontSendNotification);
    styleButton (clearCacheButton, "Clear All Cache", LF::warning);
    clearCacheButton.setTooltip ("Deletes the cached manifest. The Vault is never touched.");
    styleButton (checkUpdatesButton, "Check for Updates Manually", LF::accentCyan);
    desktopNotificationsToggle.setButtonText ("Desktop Notifications");
    desktopNotificationsToggle.setTooltip ("Announce finished downloads and installs while ORVEN Hub is behind other "
                                           "windows.");
    desktopNotificationsToggle.setToggleState (settings.areDesktopNotificationsOn(), juce::dontSendNotification);

    advancedToggleButton.onClick = [this] { toggleAdvanced(); };
    clearCacheOnStartupToggle.onClick = [this]
    {
        settings.setClearManifestCacheOnStartup (clearCacheOnStartupToggle.getToggleState());
        notifySettingsChanged();
    };
    desktopNotificationsToggle.onClick = [this]
    {
        settings.setDesktopNotificationsOn (desktopNotificationsToggle.getToggleState());
        notifySettingsChanged();
    };
    clearCacheButton.onClick = [this]
    {
        if (onClearCache)
            onClearCache();
    };
    styleLabel (updateCheckLabel, {}, 10.5f, LF::textDim, false);
    updateCheckLabel.setTitle ("Update check");
    updateCheckLabel.setMinimumHorizontalScale (0.8f);
    checkUpdatesButton.onClick = [this]
    {
        // Without an owner callback the button does nothing, not even the checking line.
        if (!onCheckForUpdates)
            return;
        // The checking line is shown before the call, so a result the owner reports through
        // showUpdateCheckResult replaces it.
        showUpdateCheckResult (text ("Checking the catalogue\xe2\x80\xa6"));
        onCheckForUpdates();
    };
}

int SettingsPage::layOutAdvancedSection (RowCursor& rows, const Column& column)
{
    // The notifications switch shares the advanced toggle's row, in the room to its right.
    const auto toggleRow = rows.take (26, 12);
    advancedToggleButton.setBounds (toggleRow.withWidth (column.atMost (160)));
    // The jmin keeps the trim from exceeding the row's width, so a very narrow row gives the
    // notifications switch zero width instead of a negative one.
    desktopNotificationsToggle.setBounds (
        toggleRow.withTrimmedLeft (juce::jmin (toggleRow.getWidth(), advancedToggleButton.getWidth() + buttonGap)));

    // When collapsed, the section ends at the toggle row and no advanced controls are placed.
    if (!showAdvanced)
        return advancedToggleButton.getBottom();

    clearCacheOnStartupToggle.setBounds (rows.take (24, 12));
    const auto cacheButtons = rows.take (26, 0);
    const auto right = placeAt (clearCacheButton, cacheButtons, column.area.getX(), column.atMost (130));
    placeAt (checkUpdatesButton, cacheButtons, right + buttonGap, column.atMost (200));
    // The outcome row is taken only when there is text, matching the visibility rule in
    // updateAdvancedVisibility.
    if (updateCheckLabel.getText().isEmpty())
        return cacheButtons.getBottom();

    // The outcome of a manual check, on its own line once there is one.
    const auto checkLine = rows.take (22, 0);
    updateCheckLabel.setBounds (checkLine);
    return checkLine.getBottom();
}

void SettingsPage::toggleAdvanced()
{
    showAdvanced = !showAdvanced;
    updateAdvancedVisibility();
    resized();
    repaint();
}

void SettingsPage::updateAdvancedVisibility()
{
    advancedToggleButton.setButtonText (showAdvanced ? text ("Hide Advanced \xe2\x96\xb2")
                                                     : text ("Show Advanced \xe2\x96\xbc"));
    clearCacheOnStartupToggle.setVisible (showAdvanced);
    clearCacheButton.setVisible (showAdvanced);
    checkUpdatesButton.setVisible (showAdvanced);
    updateCheckLabel.setVisible (showAdvanced && updateCheckLabel.getText().isNotEmpty());
    // The download speed row is shown and hidden together with the advanced controls.
    for (auto* c : std::initializer_list<juce::Component*>{&speedLimitLabel, &speedLimitEditor, &speedLimitUnit})
        c->setVisible (showAdvanced);
}
