/*
 * Drives the multi-step creator profile wizard over a working copy of the profile loaded from
 * CreatorDrafts. Each entry of Step::steps says which of the shared controls its page shows, and
 * may supply show and collect hooks that move data between those controls and the profile.
 * refreshStep rebuilds the page from the current step, and collectStep reads it back and checks
 * the required fields and the drafts' own problem check. Next, Back, Preview, saving and leaving
 * all call collectStep first, and a refusal jumps to the step that owns the failing field. paint
 * and resized both take their geometry from getLayout, computed afresh from the bounds.
 */
#include "community/CreatorProfileWizard.h"
#include "community/CreatorProfileWizardStep.h"
#include "ui/HubAlertDialogs.h"

#include "ui/HubLookAndFeel.h"

#include <limits>

namespace
{
const char* const recoveryExplanation = "Your previous local draft needs recovery. It was preserved. Use Export Draft "
                                        "before Delete Draft; nothing was overwritten.";

const char* const roleNames[] = {"Artist",   "Producer",   "Beatmaker", "Mixing Engineer", "Mastering Engineer",
                                 "Composer", "Songwriter", "Podcaster", "Content Creator", "Recording Studio"};

void configureButton (juce::TextButton& button, const juce::String& text, const juce::String& tooltip)
{
    button.setButtonText (text);
    // The visible text also serves as the accessibility title, and the tooltip as its description.
    button.setTitle (text);
    button.setDescription (tooltip);
    button.setTooltip (tooltip);
    button.setWantsKeyboardFocus (true);
}

void configureEditor (juce::TextEditor& editor, int maxLength)
{
    editor.setMultiLine (false);
    editor.setReturnKeyStartsNewLine (false);
    // setInputRestrictions caps the editor at maxLength characters.
    editor.setInputRestrictions (maxLength);
    editor.setColour (juce::TextEditor::backgroundColourId, HubLookAndFeel::bgSunken);
    editor.setFont (juce::Font (15.0f));
}
} // namespace

const CreatorProfileWizard::Step& CreatorProfileWizard::currentStep() const
{
    // step is only ever assigned through jlimit (in the constructor, goToStep and the leave
    // callback), which keeps this index within the table.
    return Step::steps[step];
}

//==============================================================================
CreatorProfileWizard::CreatorProfileWizard (CreatorDrafts& creatorDrafts)
    : dialogs (HubAlertDialogs::over (*this))
    , drafts (creatorDrafts)
{
    setOpaque (true); // paint() fills every pixel: nothing behind needs painting
    setTitle ("ORVEN Creator Profile Wizard");
    setDescription ("Optional offline creator profile draft editor");
    // As a keyboard focus container, the wizard makes Tab move through its own controls as one
    // group.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    headerLabel.setText (
        juce::String (juce::CharPointer_UTF8 ("ORVEN CREATOR PROFILE \xe2\x80\x94 OPTIONAL + OFFLINE")),
        juce::dontSendNotification);
    headerLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    headerLabel.setColour (juce::Label::textColourId, HubLookAndFeel::accentCyan);
    stepTitleLabel.setFont (juce::Font (23.0f, juce::Font::bold));
    questionLabel.setFont (juce::Font (16.0f, juce::Font::bold));
    explanationLabel.setFont (juce::Font (14.0f));
    explanationLabel.setJustificationType (juce::Justification::topLeft);
    explanationLabel.setColour (juce::Label::textColourId, HubLookAndFeel::textDim.brighter (0.25f));
    for (auto* caption : {&fieldLabel, &secondFieldLabel})
        caption->setFont (juce::Font (13.0f, juce::Font::bold));
    problemLabel.setFont (juce::Font (14.0f, juce::Font::bold));
    problemLabel.setJustificationType (juce::Justification::topLeft);
    problemLabel.setColour (juce::Label::textColourId, HubLookAndFeel::warning);
    problemLabel.setTitle ("Problem with this step");
    secondFieldLabel.setText (Step::secondRolesCaption, juce::dontSendNotification);

    configureEditor (mainEditor, 500);
    configureEditor (secondEditor, 4000);
    // The editors take Escape for themselves; here it leaves the wizard, as it does from any other control.
    mainEditor.onEscapeKey = [this] { leave(); };
    secondEditor.onEscapeKey = [this] { leave(); };

    // Item ids are the array index plus one, because a JUCE combo box uses id 0 for no selection.
    for (int i = 0; i < (int)std::size (roleNames); ++i)
        roleCombo.addItem (roleNames[i], i + 1);
    themeCombo.addItem ("ORVEN Dark", 1);
    themeCombo.addItem ("Midnight", 2);
    themeCombo.addItem ("Soft Light", 3);

    websiteToggle.setButtonText ("Save a local website-layout preference");

    configureButton (chooseImageButton, "Choose Image", "Choose a local PNG or JPEG for this profile draft");
    configureButton (backButton, "Back", "Return to the previous profile step");
    configureButton (skipButton, "Skip", "Leave this optional step empty and continue");
    configureButton (saveDraftButton, "Save Draft", "Save this private profile draft on this computer");
    configureButton (previewButton, "Preview", "Preview the local profile summary; nothing is published");
    configureButton (editLaterButton, "Edit Later", "Save this private draft and return to the Hub");
    configureButton (nextButton, "Next", "Continue to the next profile step");
    configureButton (exportDraftButton, "Export Draft",
                     "Export a copy of the local creator profile JSON for backup or recovery");
    configureButton (deleteDraftButton, "Delete Draft", "Permanently delete the local creator profile draft");

    chooseImageButton.onClick = [this] { chooseImage(); };
    backButton.onClick = [this] { backPressed(); };
    skipButton.onClick = [this] { skipPressed(); };
    saveDraftButton.onClick = [this] { saveDraft (false, false); };
    previewButton.onClick = [this] { showPreview(); };
    editLaterButton.onClick = [this] { saveDraft (true, false); };
    nextButton.onClick = [this] { nextPressed(); };
    exportDraftButton.onClick = [this] { exportDraft(); };
    deleteDraftButton.onClick = [this] { deleteDraft(); };

    // Every control is added hidden; showStepControls and refreshStep decide, page by page, which
    // ones become visible.
    for (auto* c : std::initializer_list<juce::Component*>{
             &headerLabel,      &stepTitleLabel,    &questionLabel, &explanationLabel,  &fieldLabel,
             &secondFieldLabel, &mainEditor,        &secondEditor,  &roleCombo,         &themeCombo,
             &websiteToggle,    &chooseImageButton, &backButton,    &skipButton,        &saveDraftButton,
             &previewButton,    &editLaterButton,   &nextButton,    &exportDraftButton, &deleteDraftButton,
             &problemLabel})
        addChildComponent (c);

    profile = drafts.loadProfile();
    // A stored step number out of range is clamped to the first or last step before the first page
    // is built.
    step = juce::jlimit (0, stepCount - 1, profile.currentStep);
    refreshStep();
}

CreatorProfileWizard::~CreatorProfileWizard() = default;

void CreatorProfileWizard::refreshStep()
{
    const auto& current = currentStep();
    // Recording the page in the profile means that a saved draft reopens on it.
    profile.currentStep = step;
    stepTitleLabel.setText (juce::String (juce::CharPointer_UTF8 ("Create Your ORVEN Profile  \xc2\xb7  Step ")) +
                                juce::String (step + 1) + " of " + juce::String (stepCount),
                            juce::dontSendNotification);

    // A chosen image names itself; a draft that needs recovery says so on the welcome step.
    juce::String explanation (current.explanation);
    // The recovery sentence takes precedence over everything, but only on step 0; imagePath is a
    // pointer to member naming which profile string holds the chosen image, and an empty path
    // keeps the step's own explanation.
    if (step == 0 && drafts.getLoadError().isNotEmpty())
        explanation = recoveryExplanation;
    else if (current.imagePath != nullptr && (profile.*current.imagePath).isNotEmpty())
        explanation = profile.*current.imagePath;

    showStepTexts (current, explanation);
    showStepControls (current);
    problemLabel.setVisible (false);
    explanationLabel.setVisible (true);

    // Every control is emptied before the step's show hook refills it from the profile, so text
    // from another page never carries over.
    roleCombo.setText ({}, juce::dontSendNotification);
    themeCombo.setText ({}, juce::dontSendNotification);
    mainEditor.clear();
    secondEditor.clear();
    // setMultiLine's second argument makes the multi-line editor wrap by word.
    mainEditor.setMultiLine (current.shows (Step::multiLineEditor), true);
    // One link per line, so Return has to be able to start one.
    mainEditor.setReturnKeyStartsNewLine (current.shows (Step::multiLineEditor));
    // The show hook is optional; a step without one shows empty controls.
    if (current.show != nullptr)
        current.show (*this);

    // Accessibility text is set after showStepTexts, because describeControls reads the captions
    // that it has just placed.
    describeControls (explanation);
    // The multi-line step needs a taller main field, so the layout is redone on each change of
    // step, not only on a change of size.
    resized();
    repaint();
    focusFirstField();
}

void CreatorProfileWizard::focusFirstField()
{
    // grabKeyboardFocus needs a showing component, so during construction, before the wizard is on
    // screen, nothing is focused.
    if (!isShowing())
        return;

    // The first visible and enabled field in this order takes focus, with Next as the last choice;
    // if none qualifies, focus stays where it was.
    for (juce::Component* field : std::initializer_list<juce::Component*>{&mainEditor, &roleCombo, &chooseImageButton,
                                                                          &websiteToggle, &themeCombo, &nextButton})
        if (field->isVisible() && field->isEnabled())
        {
            field->grabKeyboardFocus();
            return;
        }
}

void CreatorProfileWizard::showStepTexts (const Step& current, const juce::String& explanation)
{
    questionLabel.setText (current.question, juce::dontSendNotification);
    explanationLabel.setText (explanation, juce::dontSendNotification);
    fieldLabel.setText (current.fieldCaption, juce::dontSendNotification);
    secondFieldLabel.setText (current.secondCaption, juce::dontSendNotification);
}

void CreatorProfileWizard::showStepControls (const Step& current)
{
    for (auto* c : std::initializer_list<juce::Component*>{
             &headerLabel, &stepTitleLabel, &questionLabel, &explanationLabel, &backButton, &skipButton,
             &saveDraftButton, &previewButton, &editLaterButton, &nextButton, &exportDraftButton, &deleteDraftButton})
        c->setVisible (true);

    mainEditor.setVisible (current.shows (Step::mainEditor));
    secondEditor.setVisible (current.shows (Step::roleFields));
    roleCombo.setVisible (current.shows (Step::roleFields));
    secondFieldLabel.setVisible (current.shows (Step::roleFields));
    themeCombo.setVisible (current.shows (Step::themeCombo));
    chooseImageButton.setVisible (current.shows (Step::imageButton));
    websiteToggle.setVisible (current.shows (Step::websiteToggle));
    // The caption label appears only when the step has a caption of its own.
    fieldLabel.setVisible (juce::String (current.fieldCaption).isNotEmpty());

    // Skip is disabled rather than hidden on steps that cannot be skipped, and Back on the first
    // step, so the button row keeps its shape.
    skipButton.setEnabled (current.skippable);
    backButton.setEnabled (step > 0);
    // On the last step Next reads Finish, and its title follows, so that a screen reader announces
    // the same word.
    nextButton.setButtonText (step == stepCount - 1 ? "Finish" : "Next");
    nextButton.setTitle (nextButton.getButtonText());
}

void CreatorProfileWizard::describeControls (const juce::String& explanation)
{
    const auto caption = fieldLabel.getText();
    // The editor and the role combo both take the field caption as their title and the page's
    // explanation as their description.
    mainEditor.setTitle (caption);
    mainEditor.setDescription (explanation);
    roleCombo.setTitle (caption);
    roleCombo.setDescription (explanation);
    secondEditor.setTitle (secondFieldLabel.getText());
    themeCombo.setTitle (secondFieldLabel.getText());
    themeCombo.setDescription (explanation);
    websiteToggle.setTitle ("Local website preview preference");
    websiteToggle.setDescription ("Stores only a local layout preference; no website is created or hosted");
}

juce::StringArray CreatorProfileWizard::splitList (const juce::String& text)
{
    juce::StringArray parts;
    // Splits on commas and line breaks; a double-quoted stretch stays one token even when it holds
    // a comma.
    parts.addTokens (text, ",\r\n", "\"");

    juce::StringArray result;
    for (const auto& part : parts)
    {
        const auto item = part.trim();
        // Items are trimmed, empty ones are dropped, and a repeat is dropped whatever its case,
        // keeping the first spelling; "Rock, rock ,\nJazz" gives Rock and Jazz.
        if (item.isNotEmpty() && !result.contains (item, true))
            result.add (item);
    }
    return result;
}

juce::String CreatorProfileWizard::joinList (const juce::StringArray& items)
{
    return items.joinIntoString (", ");
}

bool CreatorProfileWizard::collectStep (bool finishing, juce::String& error)
{
    const auto& current = currentStep();
    // problemStep starts as this step, so that a refusal from the collect hook is shown on this
    // page.
    problemStep = current.name;
    // The collect hook copies the controls into the profile and may refuse with its own error, in
    // which case no further check runs.
    if (current.collect != nullptr && !current.collect (*this, error))
        return false;

    // The steps' requirements in their order: the current step's own, and every one when finishing.
    for (int i = 0; i < stepCount; ++i)
    {
        const auto& s = Step::steps[i];
        // A required field that is blank after trimming counts as missing; when finishing, the
        // first missing one in step order is reported, even on an earlier page.
        if (s.required != nullptr && (finishing || i == step) && (profile.*s.required).trim().isEmpty())
        {
            error = s.requiredError;
            problemStep = s.name;
            return false;
        }
    }

    // The step and the completed flag are set before findProblem, so that it judges the profile as
    // it would be saved.
    profile.currentStep = step;
    if (finishing)
        profile.completed = true;

    // findProblem judges the whole profile: an empty code means it passed, and its step, when
    // given, picks the page that shows the sentence.
    const auto problem = CreatorDrafts::findProblem (profile);
    error = problem.sentence;
    problemStep = problem.step.isNotEmpty() ? problem.step : juce::String (current.name);
    if (problem.code.isEmpty())
        return true;
    if (finishing)
        profile.completed = false; // not finished after all
    return false;
}

void CreatorProfileWizard::goToStep (int newStep)
{
    // Clamped like every other assignment to step, so that callers may pass step + 1 or step - 1
    // freely.
    step = juce::jlimit (0, stepCount - 1, newStep);
    refreshStep();
}

void CreatorProfileWizard::backPressed()
{
    // Whatever was typed stays in the working copy, even when it does not pass yet.
    juce::String ignored;
    collectStep (false, ignored);
    goToStep (juce::jmax (0, step - 1));
}

void CreatorProfileWizard::skipPressed()
{
    // On the last step, Skip finishes through saveDraft, which still runs the full check;
    // elsewhere it moves on without collecting, so the page's controls are not copied into the
    // profile.
    if (step == stepCount - 1)
        saveDraft (false, true);
    else
        goToStep (step + 1);
}

void CreatorProfileWizard::nextPressed()
{
    // Next on the last step means Finish: every step's requirements are checked, and the draft is
    // saved and closed.
    const bool finishing = step == stepCount - 1;
    juce::String error;

    if (!collectStep (finishing, error))
    {
        showCheckFailure (error);
        return;
    }

    if (finishing)
        saveDraft (false, true);
    else
        goToStep (step + 1);
}

void CreatorProfileWizard::showMessage (HubDialogs::Icon icon, const juce::String& title, const juce::String& message)
{
    // Without a dialog host, the message is simply not shown.
    if (dialogs.showMessage != nullptr)
        dialogs.showMessage (icon, title, message);
}

void CreatorProfileWizard::showCheckFailure (const juce::String& error)
{
    // The refusal is shown on the step of the field it names (finishing can refuse a field of an earlier step).
    for (int i = 0; i < stepCount; ++i)
        if (problemStep == Step::steps[i].name && i != step)
        {
            const auto kept = profile;
            goToStep (i);
            profile = kept;
            break;
        }

    // The problem label shares the explanation's area in resized, so it replaces the explanation
    // until the next refreshStep hides it again.
    explanationLabel.setVisible (false);
    problemLabel.setText (error, juce::dontSendNotification);
    problemLabel.setVisible (true);
    focusFirstField();
}

bool CreatorProfileWizard::saveDraft (bool closeAfter, bool finishing)
{
    juce::String error;

    // Every save goes through collectStep, so a missing required field on the current page blocks
    // even a plain Save Draft.
    if (!collectStep (finishing, error))
    {
        showCheckFailure (error);
        return false;
    }

    if (drafts.saveProfile (profile, error))
    {
        // Edit Later and finishing close the wizard after a good save; a plain Save Draft keeps it
        // open and confirms instead.
        if (closeAfter || finishing)
            closeWizard();
        else
            showMessage (HubDialogs::Icon::info, "Local Draft Saved",
                         "Your private creator profile draft was saved on this computer. Nothing was uploaded or "
                         "published.");
        return true;
    }

    // The raw error goes to the log, while the user sees the sentence that CreatorDrafts::describe
    // makes of it.
    juce::Logger::writeToLog ("[HUB][CREATOR] draft not saved: " + error);
    // The reassurance is about the draft that needs recovery; a plain save failure has none to protect.
    const bool recoveryDataExists = drafts.getLoadError().isNotEmpty();
    const auto sentence = CreatorDrafts::describe (error);
    showMessage (HubDialogs::Icon::warning, "Profile Draft Needs Attention",
                 recoveryDataExists ? sentence + "\n\nExisting recovery data was not overwritten." : sentence);
    return false;
}

void CreatorProfileWizard::leave()
{
    // What the step's controls hold counts, even when it would not pass yet.
    juce::String ignored;
    collectStep (false, ignored);
    // When the drafts report the working copy as saved, or when no confirmation dialog is
    // available, the wizard closes without asking.
    const bool saved = drafts.isSaved (profile);
    if (saved || dialogs.askOkCancel == nullptr)
    {
        closeWizard();
        return;
    }

    // The answer comes later; the SafePointer becomes null if the wizard is deleted meanwhile, and
    // the callback then does nothing.
    SafePointer<CreatorProfileWizard> safeThis (this);
    dialogs.askOkCancel ("Leave Without Saving?",
                         "The changes to your creator profile since the last save are not saved. Leave anyway? Use "
                         "Save Draft or Edit Later to keep them.",
                         "Leave", "Stay",
                         [safeThis] (bool leaveAnyway)
                         {
                             if (safeThis == nullptr)
                                 return;
                             if (leaveAnyway)
                             {
                                 // The working copy goes back to the saved draft, so that a later visit starts there.
                                 safeThis->profile = safeThis->drafts.loadProfile();
                                 safeThis->step = juce::jlimit (0, stepCount - 1, safeThis->profile.currentStep);
                                 // The page is rebuilt from the reloaded draft before closing, so
                                 // that its controls match what a later visit starts from.
                                 safeThis->refreshStep();
                                 safeThis->closeWizard();
                             }
                             else
                             {
                                 // Staying keeps the working copy, unsaved changes included, and
                                 // returns focus to the page.
                                 safeThis->focusFirstField();
                             }
                         });
}

bool CreatorProfileWizard::keyPressed (const juce::KeyPress& key)
{
    // Escape reaching the wizard itself from any control goes through leave; other keys return
    // false and pass on to the parent.
    if (key == juce::KeyPress::escapeKey)
    {
        leave();
        return true;
    }
    return false;
}

void CreatorProfileWizard::showPreview()
{
    juce::String error;

    // Preview checks only the current page (finishing is false), so earlier required fields may
    // still be empty; orDefault fills those gaps with placeholder text.
    if (!collectStep (false, error))
    {
        showCheckFailure (error);
        return;
    }

    const auto orDefault = [] (const juce::String& value, const char* fallback)
    { return value.isNotEmpty() ? value : juce::String (fallback); };

    const auto text =
        "LOCAL PROFILE PREVIEW\n\n" + orDefault (profile.displayName, "Unnamed creator") + "\n" +
        orDefault (profile.primaryRole, "Role not selected") +
        "\nGenres: " + orDefault (joinList (profile.genres), "Not added") +
        "\nStyle: " + orDefault (profile.styleDescription, "Not added") + "\nTheme: " + profile.backgroundTheme +
        "  Accent: " + profile.accentColour +
        "\nWebsite-layout preference: " + (profile.localWebsitePreviewRequested ? "Saved locally" : "Not requested") +
        "\n\nThis is a private local preview. It is not a website or public profile.";

    showMessage (HubDialogs::Icon::info, "Creator Profile Preview", text);
}

void CreatorProfileWizard::closeWizard()
{
    if (onClose != nullptr)
        onClose();
}

CreatorProfileWizard::Layout CreatorProfileWizard::getLayout (juce::Rectangle<int> bounds, bool tallMainField)
{
    const int h = bounds.getHeight();
    Layout layout;
    // The card is inset 26 on the left and right and 18 at the top and bottom.
    layout.card = bounds.toFloat().reduced (26.0f, 18.0f);

    // The content column, stacked from the top; what the second editor may take depends on what is left.
    auto column = juce::Rectangle<int> (50, 34, bounds.getWidth() - 100, std::numeric_limits<int>::max() / 2);
    layout.header = column.removeFromTop (22);
    layout.stepTitle = column.removeFromTop (38);
    layout.question = column.removeFromTop (34);
    layout.explanation = column.removeFromTop (44);
    column.removeFromTop (8);
    layout.fieldCaption = column.removeFromTop (22);
    layout.mainField = column.removeFromTop (tallMainField ? 90 : 34);
    layout.chooseImage = layout.mainField.withWidth (180);
    column.removeFromTop (12);
    layout.secondCaption = column.removeFromTop (22);
    const int remaining = h - column.getY();
    // The rows above end at y 270 (326 with the tall field); with h = 420 that leaves 150, so the
    // second editor gets 40, while below 145 it falls back to 34; the 110 held back keeps it 14
    // clear of the file row.
    layout.secondEditor = column.withHeight (remaining >= 145 ? juce::jmin (remaining - 110, 90) : 34);
    layout.themeCombo = column.withHeight (34);

    // Two rows at the bottom: the draft's file actions on the right, and the step's buttons under them.
    auto fileRow = juce::Rectangle<int> (column.getX(), h - 96, column.getWidth(), 30);
    // The file row sits 96 above the bottom, with Export Draft at its right end and Delete Draft
    // to its left.
    layout.exportDraft = fileRow.removeFromRight (108);
    fileRow.removeFromRight (8);
    layout.deleteDraft = fileRow.removeFromRight (112);

    auto stepRow = juce::Rectangle<int> (column.getX(), h - 58, column.getWidth(), 32);
    layout.back = stepRow.removeFromLeft (72);
    stepRow.removeFromLeft (8);
    layout.skip = stepRow.removeFromLeft (72);
    // Cut from the right in this order, the buttons read Save Draft, Preview, Edit Later, Next
    // from left to right, with 8 pixels between them.
    for (auto [area, areaWidth] : {std::pair<juce::Rectangle<int>*, int>{&layout.next, 96},
                                   {&layout.editLater, 96},
                                   {&layout.preview, 82},
                                   {&layout.saveDraft, 100}})
    {
        *area = stepRow.removeFromRight (areaWidth);
        stepRow.removeFromRight (8);
    }
    return layout;
}

void CreatorProfileWizard::paint (juce::Graphics& g)
{
    g.fillAll (HubLookAndFeel::bgMain);

    constexpr float radius = 12.0f;
    // The card depends only on the bounds, so the multi-line flag passed here leaves it unchanged.
    const auto card = getLayout (getLocalBounds(), currentStep().shows (Step::multiLineEditor)).card;
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    // The shadow, offset 3 right and 4 down, falls within the card's 26 and 18 pixel margins.
    g.fillRoundedRectangle (card.translated (3.0f, 4.0f), radius);
    g.setColour (HubLookAndFeel::bgRaised);
    g.fillRoundedRectangle (card, radius);
    g.setColour (HubLookAndFeel::border.brighter (0.08f));
    g.drawRoundedRectangle (card, radius, 1.0f);
}

void CreatorProfileWizard::resized()
{
    const auto layout = getLayout (getLocalBounds(), currentStep().shows (Step::multiLineEditor));
    // Several controls share one area: the explanation and problem labels, and the main editor,
    // role combo and website toggle; the step's visibility settings keep only the right ones
    // showing.
    const std::pair<juce::Component*, juce::Rectangle<int>> placements[] = {
        {&headerLabel, layout.header},
        {&stepTitleLabel, layout.stepTitle},
        {&questionLabel, layout.question},
        {&explanationLabel, layout.explanation},
        {&problemLabel, layout.explanation},
        {&fieldLabel, layout.fieldCaption},
        {&mainEditor, layout.mainField},
        {&roleCombo, layout.mainField},
        {&websiteToggle, layout.mainField},
        {&chooseImageButton, layout.chooseImage},
        {&secondFieldLabel, layout.secondCaption},
        {&secondEditor, layout.secondEditor},
        {&themeCombo, layout.themeCombo},
        {&exportDraftButton, layout.exportDraft},
        {&deleteDraftButton, layout.deleteDraft},
        {&backButton, layout.back},
        {&skipButton, layout.skip},
        {&nextButton, layout.next},
        {&editLaterButton, layout.editLater},
        {&previewButton, layout.preview},
        {&saveDraftButton, layout.saveDraft},
    };
    for (const auto& [component, area] : placements)
        component->setBounds (area);
}
