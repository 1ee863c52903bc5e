// The settings page's download row, at the end of the advanced section: "Download speed limit", in MB/s, empty for
// none. A limit the machine policy sets is shown and cannot be changed.

#include "ui/SettingsPage.h"

#include "hub/TransferText.h"
#include "ui/HubLookAndFeel.h"
#include "ui/SettingsControls.h"

using namespace settingsControls;

namespace
{
constexpr int speedLimitLabelWidth = 150;
constexpr int speedLimitEditorWidth = 80;
const juce::String unitText ("MB/s (empty for no limit)");
} // namespace

void SettingsPage::buildDownloadSection()
{
    using LF = HubLookAndFeel;

    styleLabel (speedLimitLabel, "Download speed limit", 11.0f, LF::textPrimary, false);
    styleEditor (speedLimitEditor);
    speedLimitEditor.setTitle ("Download speed limit in MB/s");
    // Only digits and dots can be typed, up to 12 characters, so a minus sign or a unit can never
    // reach the parser; text such as "1.2.3" still gets through and is left for parseSpeedLimit to
    // reject.
    speedLimitEditor.setInputRestrictions (12, "0123456789.");
    // The editor starts from the stored limit, and the false flag sends no change notification, so
    // building the row does not itself commit anything.
    speedLimitEditor.setText (hub::formatSpeedLimit (settings.getDownloadSpeedLimit()), false);
    speedLimitEditor.setTooltip ("Holds every download, the running one included, to this many MB a second.");
    styleLabel (speedLimitUnit, unitText, 10.5f, LF::textDim, false);

    // Under policy the editor is both read-only and disabled; commitSpeedLimit checks the policy
    // again as well, so a focus-loss callback cannot store a value.
    if (settings.isSetByAdministrator ("downloadSpeedLimit"))
    {
        speedLimitEditor.setReadOnly (true);
        speedLimitEditor.setEnabled (false);
        speedLimitEditor.setTooltip (setByAdministrator);
        speedLimitUnit.setText ("MB/s (" + setByAdministrator + ")", juce::dontSendNotification);
    }

    // Return and focus loss can both fire for a single edit; the unchanged-limit check in
    // commitSpeedLimit turns the second call into a no-op.
    speedLimitEditor.onReturnKey = [this] { commitSpeedLimit(); };
    speedLimitEditor.onFocusLost = [this] { commitSpeedLimit(); };
}

int SettingsPage::layOutDownloadSection (RowCursor& rows, const Column& column)
{
    rows.skip (12);
    const auto row = rows.take (26);
    // Each placeAt result is used as the next control's starting x, so label, editor and unit text
    // sit left to right with buttonGap between them.
    auto right = placeAt (speedLimitLabel, row, column.area.getX(), column.atMost (speedLimitLabelWidth));
    right = placeAt (speedLimitEditor, row, right + buttonGap, column.atMost (speedLimitEditorWidth));
    // The unit text takes whatever width is left, clamped at zero when the column is narrower than
    // the label and editor.
    placeAt (speedLimitUnit, row, right + buttonGap, juce::jmax (0, column.area.getRight() - right - buttonGap));
    return row.getBottom();
}

void SettingsPage::commitSpeedLimit()
{
    if (settings.isSetByAdministrator ("downloadSpeedLimit"))
        return;

    juce::int64 limit = 0;
    // Text that does not parse is not stored; the editor goes back to the current setting, so a
    // bad entry simply disappears.
    if (!hub::parseSpeedLimit (speedLimitEditor.getText(), limit))
    {
        speedLimitEditor.setText (hub::formatSpeedLimit (settings.getDownloadSpeedLimit()), false);
        return;
    }
    if (limit == settings.getDownloadSpeedLimit())
        return;

    // An owner callback, when set, decides how the limit is applied; only without one does the
    // page write the setting itself.
    if (onDownloadSpeedLimitChanged)
        onDownloadSpeedLimitChanged (limit);
    else
        settings.setDownloadSpeedLimit (limit);
    // The editor is refilled from the settings, not from the parsed value, so it shows whatever
    // the callback actually stored.
    speedLimitEditor.setText (hub::formatSpeedLimit (settings.getDownloadSpeedLimit()), false);
    notifySettingsChanged();
}
