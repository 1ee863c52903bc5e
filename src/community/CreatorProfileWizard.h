#pragma once

#include "hub/CreatorDrafts.h"
#include "hub/HubDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** An optional, offline, ten-step editor of the creator profile draft.

    Each step asks one question; the user moves with Back, Skip and Next, can save a private draft on this computer
    at any step, preview a plain-text summary, export the raw draft for backup and delete it. The working copy
    reaches disk only through Save Draft, Edit Later, Finish (and Skip on the last step). Nothing is uploaded. */
class CreatorProfileWizard : public juce::Component
{
public:
    static constexpr int stepCount = 10;

    explicit CreatorProfileWizard (CreatorDrafts& drafts);
    ~CreatorProfileWizard() override;

    /** Called to leave the wizard (Edit Later or Finish after a successful save, Escape). */
    std::function<void()> onClose;

    /** How outcomes and questions reach the user: alert windows over the wizard until its owner hands on its own. */
    HubDialogs dialogs;

    /** Shows the current step: its texts, its controls and the profile's values for it. */
    void refreshStep();

    /** Reads the current step's controls into the working copy and checks the result; on failure `error` is a
        sentence that names the field, and getProblemStep() the step that shows it. */
    bool collectStep (bool finishing, juce::String& error);

    /** Collects the step and saves the working copy through the store. A field the rules refuse is shown beside the
        field (on its step); a save the disk refuses is told in a message box. A successful Finish, or a save asked to
        close, leaves the wizard; any other save says so in a message box. */
    bool saveDraft (bool closeAfter, bool finishing);

    /** Leaves the wizard, asking first when the working copy differs from the saved draft. */
    void leave();

    /** Gives the keyboard focus to the step's first field (its Next button on a step without one). */
    void focusFirstField();

    /** The sentence shown beside the field, or empty. */
    juce::String getProblemText() const { return problemLabel.isVisible() ? problemLabel.getText() : juce::String(); }

    void showPreview();
    void chooseImage();
    void exportDraft();
    void deleteDraft();
    void closeWizard();

    /** Splits at commas and line breaks (not inside double quotes), trims, drops empty items and repeats (ignoring
        case), keeping the first spelling and the order. */
    static juce::StringArray splitList (const juce::String& text);
    static juce::String joinList (const juce::StringArray& items);

    int getStep() const noexcept { return step; }
    const CreatorProfile& getProfile() const noexcept { return profile; }

#if ORVEN_TEST_HOOKS
    /** The platform's dialogs cannot be driven from a test: it asks for JUCE's own instead. */
    void useJuceFileDialogsForTesting();
#endif

    /** Where everything goes in a wizard of this size; the main field is taller on a step that takes several
        lines. */
    struct Layout
    {
        juce::Rectangle<float> card;
        juce::Rectangle<int> header, stepTitle, question, explanation, fieldCaption, mainField, chooseImage,
            secondCaption, secondEditor, themeCombo, exportDraft, deleteDraft, back, skip, saveDraft, preview,
            editLater, next;
        juce::Rectangle<int> problem; // over the field's caption, in the explanation's place while a refusal shows
    };
    static Layout getLayout (juce::Rectangle<int> bounds, bool tallMainField);

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    /** One step of the wizard: its texts, the controls it shows, what it reads and writes, and what it requires. */
    struct Step;
    const Step& currentStep() const;

    void showStepTexts (const Step& current, const juce::String& explanation);
    void showStepControls (const Step& current);
    void describeControls (const juce::String& explanation);

    void goToStep (int newStep);
    void nextPressed();
    void backPressed();
    void skipPressed();
    void showMessage (HubDialogs::Icon icon, const juce::String& title, const juce::String& message);
    /** Shows the refusal beside its field, on the step of that field, and focuses the field. */
    void showCheckFailure (const juce::String& error);

    CreatorDrafts& drafts;
    CreatorProfile profile;
    int step = 0;
    juce::String problemStep; // the step whose field the last refusal names

    juce::Label headerLabel, stepTitleLabel, questionLabel, explanationLabel, fieldLabel, secondFieldLabel,
        problemLabel;
    juce::TextEditor mainEditor, secondEditor;
    juce::ComboBox roleCombo, themeCombo;
    juce::ToggleButton websiteToggle;
    juce::TextButton chooseImageButton, backButton, skipButton, saveDraftButton, previewButton, editLaterButton,
        nextButton, exportDraftButton, deleteDraftButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CreatorProfileWizard)
};
