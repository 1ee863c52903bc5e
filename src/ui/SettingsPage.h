#pragma once

#include "app/HubSettings.h"
#include "hub/ApiKeyController.h"
#include "hub/HubDialogs.h"
#include "platform/OwnerScopedPoster.h"
#include "ui/RowCursor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The page behind the sidebar's Settings tab, in one centred column: the user's OpenAI API key (save, test, delete),
    the manifest URL (edit, reset to the default), the Vault directory (open, verify), and an advanced section, hidden
    until asked for, with the clear-cache-on-start-up switch, a clear-cache button, a manual update check and the
    download speed limit.

    It works with the settings and the API key's controller it is given (both must outlive it); whatever belongs to
    the whole window (the Vault, the catalogue) is handed to the owner through the callbacks below, each called only
    when set, and the owner tells it the Vault's place with setVaultState. Everything runs on
    the message thread except two waits on others: the key test runs on the client's test thread, and whether a key is
    stored is asked on a background job (a credential vault can take seconds to answer, for one that is locked);
    both report back here only while the page exists.
*/
class SettingsPage : public juce::Component
{
public:
    SettingsPage (HubSettings& settings, ApiKeyController& keys);
    ~SettingsPage() override;

    /** "Open Vault": open the Vault directory in the file browser. */
    std::function<void()> onOpenVault;

    /** "Change…": let the user choose a folder and move the Vault there. */
    std::function<void()> onChangeVault;

    /** "Reset to default": move the Vault back to its default place. */
    std::function<void()> onResetVault;

    /** "Import from folder…": ask for a folder an export wrote and take its catalogue and installers in. */
    std::function<void()> onImportVaultFolder;

    /** "Cancel Move" (the Change… button while a move runs): stop the move; the old Vault stays in use. */
    std::function<void()> onCancelVaultMove;

    /** "Clear All Cache": clear the cached manifest and tell the user. */
    std::function<void()> onClearCache;

    /** "Check for Updates Manually": start a manifest refresh; the owner ends it with showUpdateCheckResult. */
    std::function<void()> onCheckForUpdates;

    /** Return in the manifest URL field stored a URL that is not yet in force: refresh the catalogue with it. */
    std::function<void()> onApplyManifestUrl;

    /** A speed limit typed into "Download speed limit", in bytes a second (0: none), to be applied at once. Unset, the
        page stores it in the settings itself. */
    std::function<void (juce::int64 bytesPerSecond)> onDownloadSpeedLimitChanged;

    /** A changed manifest URL, its reset, or the start-up switch. */
    std::function<void()> onSettingsChanged;

    /** The answer to a Vault check: whether every installer matched its record, and the ids of the products whose
        installer did not (VaultService::IntegrityCallback has this shape). Call it once, on the message thread; it
        does nothing once the page has gone. */
    using VaultCheckDone = std::function<void (bool allOk, const std::vector<juce::String>& failedProductIds)>;

    /** "Verify Vault": check every installer in the Vault against its record, then call `done`. */
    std::function<void (VaultCheckDone done)> onVerifyVault;

    /** Whether the Vault holds no installer: a check that finds nothing wrong then says so rather than "all match". */
    std::function<bool()> isVaultEmpty;

    /** Where DELETE asks before it removes the stored key; without a question to ask, it deletes at once. */
    HubDialogs dialogs;

    /** Whether a product's Vault copy is gone. Call it once, on the message thread. */
    using VaultCopyDeleted = std::function<void (bool deleted)>;

    /** "Delete Copy" beside a product the check listed: delete that product's Vault folder, then call `done`. */
    std::function<void (const juce::String& productId, VaultCopyDeleted done)> onDeleteVaultCopy;

    /** The name to show for a product id in the check's list; the id itself when unset or empty. */
    std::function<juce::String (const juce::String& productId)> productDisplayName;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Where the shown catalogue came from and whether it is signed (hub::getCatalogueOriginText). */
    void setCatalogueOrigin (const juce::String& text);

    /** Stores the manifest editor's text (trimmed) when it is an https URL that differs from the stored one; an
        empty editor gets the stored URL back, and any other text stays in the field with the reason beside it
        (hub::getCatalogueUrlProblem). With `apply` (Return), a stored URL not yet in force is applied at once through
        onApplyManifestUrl. */
    void commitManifestUrl (bool apply = false);

    /** The URL the catalogue in force was fetched with: the note "Applied on the next manifest refresh" shows only
        while the stored URL differs from it. */
    void setAppliedManifestUrl (const juce::String& url);

    /** The line under the manual update check ("Catalogue up to date · checked 23:41"). */
    void showUpdateCheckResult (const juce::String& line);

    /** What the note under the manifest URL says now (empty when hidden): the reason a text was not saved, the
        change that waits for a refresh, or that the administrator sets the URL. */
    juce::String getManifestNoteText() const;

    /** What the line under the manual update check says now. */
    juce::String getUpdateCheckText() const { return updateCheckLabel.getText(); }

    /** Asks the store, off the message thread, whether a key is there; the status line says the vault is being
        checked until the answer updates the status, the key prompt and DELETE. */
    void refreshAiStatus();

    /** True from a refresh until its answer has arrived. */
    bool isCheckingKeyStatus() const noexcept { return keyStatusCheck != 0; }

    void setAiBusy (bool busy);

    /** The Vault row: the path in use, whether it is the default place (Reset to default is then disabled), and
        whether a move runs (Change… becomes Cancel Move; Reset to default and Verify Vault wait). `status` is shown
        under the buttons when not empty (the move's outcome or a refusal). */
    void setVaultState (const juce::String& path, bool isDefaultPlace, bool moving, const juce::String& status = {});

    /** The owner did not delete the product's Vault copy after all (the user said no): its row is offered again. */
    void keepVaultCopy (const juce::String& productId);
    void updateResetButtonState();
    void updateAdvancedVisibility();
    void notifySettingsChanged();

private:
    class VaultCopyRow;

    /** The page's column: at most 400 wide, centred in the page less its inset. The "at most" widths of buttons are
        bounded by the inset width rather than the column. */
    struct Column
    {
        juce::Rectangle<int> area;
        int insetWidth = 0;

        int atMost (int width) const { return juce::jmin (width, insetWidth); }
    };

    /** Places the controls in the scrolled content for a page of this width; returns the height they need. */
    int layOutContent (int width);

    // The sections, one file each: their controls' looks and clicks, their rows, and what they do.

    // SettingsPageKey.cpp: the OpenAI API key.
    void buildKeySection();
    void layOutKeySection (RowCursor& rows, const Column& column);
    /** Asks whether a key is stored; `showStatusText` says whether the status line is the check's to fill in (an
        action that has just written its own outcome there keeps it). */
    void checkKeyStatus (bool showStatusText);
    /** The answer of the check: the storage line, the status (when it is the check's), the key prompt and DELETE. */
    void showKeyStatus (bool stored, bool showStatusText);
    void showStorageLine();
    void saveKey();
    void testKey();
    void deleteKey();
    void deleteKeyNow();
    juce::String takeKeyText();
    void clearKeyField();

    // SettingsPageManifest.cpp: the manifest URL, and the advanced section.
    void buildManifestSection();
    void layOutManifestSection (RowCursor& rows, const Column& column);
    void resetManifestUrl();
    void updateManifestNote();
    void buildAdvancedSection();
    /** The advanced toggle's row (with the notifications switch) and, when shown, the advanced controls; returns
        the bottom of the last row. */
    int layOutAdvancedSection (RowCursor& rows, const Column& column);
    void toggleAdvanced();

    // SettingsPageDownloads.cpp: the download speed limit.
    void buildDownloadSection();
    /** The speed limit's row, at the end of the advanced section; returns its bottom. */
    int layOutDownloadSection (RowCursor& rows, const Column& column);
    void commitSpeedLimit();

    // SettingsPageVault.cpp: the Vault directory and its check.
    void buildVaultSection();
    void layOutVaultSection (RowCursor& rows, const Column& column);
    void verifyVault();
    void showVaultCheckResult (bool allOk, const std::vector<juce::String>& failedProductIds);
    void deleteVaultCopy (juce::String productId); // by value: the row that asked may go before it returns
    void vaultCopyDeleted (const juce::String& productId, bool deleted);
    juce::String displayNameOf (const juce::String& productId) const;
    void setVaultCheckText (const juce::String& text, juce::Colour colour);

    HubSettings& settings;
    ApiKeyController& keys;

    juce::Component content; // every control below lives here, so that a short page scrolls
    juce::Viewport viewport;

    juce::Label aiHeading;
    juce::TextEditor keyEditor;
    juce::TextButton saveKeyButton, testKeyButton, deleteKeyButton;
    juce::Label aiStatusLabel, billingLabel, storageLabel;

    juce::Label manifestHeading;
    juce::TextEditor manifestUrlEditor;
    juce::TextButton resetManifestButton;
    juce::Label catalogueOriginLabel; // beside the reset button
    juce::Label manifestNote;
    juce::String appliedManifestUrl; // empty until the owner says: no change counts as waiting
    juce::String manifestProblem;    // why the field's text was not saved

    juce::Label vaultHeading, vaultPathLabel;
    juce::TextButton openVaultButton, changeVaultButton, resetVaultButton, verifyVaultButton, importVaultButton;
    juce::Label vaultCheckLabel;
    std::vector<std::unique_ptr<VaultCopyRow>> vaultCopyRows;

    juce::Label speedLimitLabel, speedLimitUnit;
    juce::TextEditor speedLimitEditor;

    juce::TextButton advancedToggleButton;
    juce::ToggleButton clearCacheOnStartupToggle;
    juce::ToggleButton desktopNotificationsToggle;
    juce::TextButton clearCacheButton, checkUpdatesButton;
    juce::Label updateCheckLabel;

    bool showAdvanced = false;
    bool keyStored = false;
    int keyStatusCheck = 0;         // the check in flight (0: none); an answer to an older one is dropped
    int keyStatusChecks = 0;        // how many checks were started, to number them
    juce::String statusBeforeCheck; // what the status line said before "checking", put back for a stored key
    bool aiBusy = false;
    bool vaultCheckRunning = false;
    bool vaultMoving = false;
    int vaultCheckNumber = 0; // which check an answer belongs to: a second answer to an earlier one is dropped

    OwnerScopedPoster poster; // last: answers still on their way are dropped before anything else goes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPage)
};
