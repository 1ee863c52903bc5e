#include "community/CreatorProfileWizard.h"

#include "ui/HubLookAndFeel.h"

namespace
{
struct StepText
{
    const char* question;
    const char* explanation;
    const char* fieldCaption;
};

const char* const imageExplanation = "Optional PNG or JPEG, stored as a local file reference.";

const StepText stepTexts[CreatorProfileWizard::stepCount] = {
    {"Welcome to your creator profile.",
     "This wizard is optional, works without internet or AI, and saves only a private local draft. You can leave at "
     "any time.",
     ""},
    {"What should people call you?", "Enter your creator or display name.", "Creator / display name (required)"},
    {"What kind of creator are you?",
     "Choose one primary role and optionally list secondary roles separated by commas.", "Primary role (required)"},
    {"Which genres describe your work?", "Enter up to 16 genres separated by commas.", "Genres"},
    {"Describe your style.", "Write a short editable description. AI is not required.", "Style description"},
    {"Choose local profile-preview styling.",
     "These values affect only your local creator preview. They never recolor ORVEN DAW or Hub.",
     "Accent color (#RRGGBB)"},
    {"Choose a profile picture.", imageExplanation, "Profile image"},
    {"Choose a banner image.", imageExplanation, "Banner image"},
    {"Add social links.", "Optional. Use one HTTPS link per line: Platform: https://example.com/name", "Links"},
    {"Save a local website-layout preference?",
     "This saves a local preview preference only. ORVEN does not currently create or host a public website.",
     "Local website preview"},
};

const char* const recoveryExplanation = "Your previous local draft needs recovery. It was preserved. Use Export Draft "
                                        "before Delete Draft; nothing was overwritten.";

const char* const roleNames[] = {"Artist",   "Producer",   "Beatmaker", "Mixing Engineer", "Mastering Engineer",
                                 "Composer", "Songwriter", "Podcaster", "Content Creator", "Recording Studio"};

juce::String themeLabelFor (const juce::String& theme)
{
    if (theme == "soft-light")
        return "Soft Light";
    if (theme == "midnight")
        return "Midnight";
    return "ORVEN Dark";
}

juce::String themeValueFor (const juce::String& label)
{
    if (label == "Soft Light")
        return "soft-light";
    if (label == "Midnight")
        return "midnight";
    return "orven-dark";
}

void showBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
              juce::Component* owner)
{
    juce::AlertWindow::showMessageBoxAsync (icon, title, message, {}, owner);
}

void configureButton (juce::TextButton& button, const juce::String& text, const juce::String& tooltip)
{
    button.setButtonText (text);
    button.setTitle (text);
    button.setDescription (tooltip);
    button.setTooltip (tooltip);
    button.setWantsKeyboardFocus (true);
}

void configureEditor (juce::TextEditor& editor, int maxLength)
{
    editor.setMultiLine (false);
    editor.setReturnKeyStartsNewLine (false);
    editor.setInputRestrictions (maxLength);
    editor.setColour (juce::TextEditor::backgroundColourId, HubLookAndFeel::bgSunken);
    editor.setFont (juce::Font (15.0f));
}
} // namespace

CreatorProfileWizard::CreatorProfileWizard (CreatorProfileStore& profileStore)
    : store (profileStore)
{
    setTitle ("ORVEN Creator Profile Wizard");
    setDescription ("Optional offline creator profile draft editor");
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
    secondFieldLabel.setText ("Secondary roles (comma separated)", juce::dontSendNotification);

    configureEditor (mainEditor, 500);
    configureEditor (secondEditor, 4000);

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

    for (auto* c : std::initializer_list<juce::Component*>{
             &headerLabel,      &stepTitleLabel,    &questionLabel, &explanationLabel,  &fieldLabel,
             &secondFieldLabel, &mainEditor,        &secondEditor,  &roleCombo,         &themeCombo,
             &websiteToggle,    &chooseImageButton, &backButton,    &skipButton,        &saveDraftButton,
             &previewButton,    &editLaterButton,   &nextButton,    &exportDraftButton, &deleteDraftButton})
        addChildComponent (c);

    profile = store.load();
    step = juce::jlimit (0, stepCount - 1, profile.currentStep);
    refreshStep();
}

CreatorProfileWizard::~CreatorProfileWizard() = default;

void CreatorProfileWizard::refreshStep()
{
    profile.currentStep = step;
    stepTitleLabel.setText (juce::String (juce::CharPointer_UTF8 ("Create Your ORVEN Profile  \xc2\xb7  Step ")) +
                                juce::String (step + 1) + " of " + juce::String (stepCount),
                            juce::dontSendNotification);

    const auto& texts = stepTexts[step];
    juce::String explanation (texts.explanation);
    if (step == 0 && store.getLoadError().isNotEmpty())
        explanation = recoveryExplanation;
    else if (step == 6 && profile.profileImagePath.isNotEmpty())
        explanation = profile.profileImagePath;
    else if (step == 7 && profile.bannerImagePath.isNotEmpty())
        explanation = profile.bannerImagePath;

    questionLabel.setText (texts.question, juce::dontSendNotification);
    explanationLabel.setText (explanation, juce::dontSendNotification);
    fieldLabel.setText (texts.fieldCaption, juce::dontSendNotification);
    // Step 5's theme combo has no visible caption; this one names it for assistive technology.
    secondFieldLabel.setText (step == 5 ? "Local preview theme" : "Secondary roles (comma separated)",
                              juce::dontSendNotification);

    headerLabel.setVisible (true);
    stepTitleLabel.setVisible (true);
    questionLabel.setVisible (true);
    explanationLabel.setVisible (true);
    mainEditor.setVisible (step == 1 || step == 3 || step == 4 || step == 5 || step == 8);
    secondEditor.setVisible (step == 2);
    roleCombo.setVisible (step == 2);
    secondFieldLabel.setVisible (step == 2);
    themeCombo.setVisible (step == 5);
    chooseImageButton.setVisible (step == 6 || step == 7);
    websiteToggle.setVisible (step == 9);
    fieldLabel.setVisible (step != 0);
    for (auto* b : {&backButton, &skipButton, &saveDraftButton, &previewButton, &editLaterButton, &nextButton,
                    &exportDraftButton, &deleteDraftButton})
        b->setVisible (true);

    skipButton.setEnabled (step >= 3);
    backButton.setEnabled (step >= 1);
    nextButton.setButtonText (step == stepCount - 1 ? "Finish" : "Next");
    nextButton.setTitle (nextButton.getButtonText());

    roleCombo.setText ({}, juce::dontSendNotification);
    themeCombo.setText ({}, juce::dontSendNotification);
    mainEditor.clear();
    secondEditor.clear();
    mainEditor.setMultiLine (false);
    mainEditor.setReturnKeyStartsNewLine (false);

    switch (step)
    {
        case 1:
            mainEditor.setText (profile.displayName, false);
            break;
        case 2:
            roleCombo.setText (profile.primaryRole, juce::dontSendNotification);
            secondEditor.setText (joinList (profile.secondaryRoles), false);
            break;
        case 3:
            mainEditor.setText (joinList (profile.genres), false);
            break;
        case 4:
            mainEditor.setText (profile.styleDescription, false);
            break;
        case 5:
            mainEditor.setText (profile.accentColour, false);
            themeCombo.setText (themeLabelFor (profile.backgroundTheme), juce::dontSendNotification);
            break;
        case 8:
        {
            // One link per line, so Return has to be able to start one.
            mainEditor.setMultiLine (true, true);
            mainEditor.setReturnKeyStartsNewLine (true);
            juce::StringArray lines;
            for (int i = 0; i < profile.socialLinks.size(); ++i)
                lines.add (profile.socialLinks.getAllKeys()[i] + ": " + profile.socialLinks.getAllValues()[i]);
            mainEditor.setText (lines.joinIntoString ("\n"), false);
            break;
        }
        case 9:
            websiteToggle.setToggleState (profile.localWebsitePreviewRequested, juce::dontSendNotification);
            break;
        default:
            break;
    }

    const auto caption = fieldLabel.getText();
    mainEditor.setTitle (caption);
    mainEditor.setDescription (explanation);
    roleCombo.setTitle (caption);
    roleCombo.setDescription (explanation);
    secondEditor.setTitle (secondFieldLabel.getText());
    themeCombo.setTitle (secondFieldLabel.getText());
    themeCombo.setDescription (explanation);
    websiteToggle.setTitle ("Local website preview preference");
    websiteToggle.setDescription ("Stores only a local layout preference; no website is created or hosted");

    resized();
    repaint();
}

juce::StringArray CreatorProfileWizard::splitList (const juce::String& text)
{
    juce::StringArray parts;
    parts.addTokens (text, ",\r\n", "\"");

    juce::StringArray result;
    for (const auto& part : parts)
    {
        const auto item = part.trim();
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
    switch (step)
    {
        case 1:
            profile.displayName = mainEditor.getText().trim();
            break;
        case 2:
            profile.primaryRole = roleCombo.getText().trim();
            profile.secondaryRoles = splitList (secondEditor.getText());
            break;
        case 3:
            profile.genres = splitList (mainEditor.getText());
            break;
        case 4:
            profile.styleDescription = mainEditor.getText().trim();
            break;
        case 5:
            profile.accentColour = mainEditor.getText().trim();
            profile.backgroundTheme = themeValueFor (themeCombo.getText());
            break;
        case 8:
            profile.socialLinks.clear();
            for (const auto& line : juce::StringArray::fromLines (mainEditor.getText()))
            {
                const int colon = line.indexOfChar (':');
                if (colon > 0)
                {
                    profile.socialLinks.set (line.substring (0, colon).trim(), line.substring (colon + 1).trim());
                }
                else if (line.trim().isNotEmpty())
                {
                    error = juce::String (juce::CharPointer_UTF8 ("Use Platform: https://\xe2\x80\xa6 for each link."));
                    return false;
                }
            }
            break;
        case 9:
            profile.localWebsitePreviewRequested = websiteToggle.getToggleState();
            break;
        default:
            break;
    }

    if ((finishing || step == 1) && profile.displayName.trim().isEmpty())
    {
        error = "Creator name is required to finish.";
        return false;
    }

    if ((finishing || step == 2) && profile.primaryRole.trim().isEmpty())
    {
        error = "Primary role is required to finish.";
        return false;
    }

    profile.currentStep = step;
    if (finishing)
        profile.completed = true;

    return CreatorProfileStore::validate (profile, error);
}

void CreatorProfileWizard::goToStep (int newStep)
{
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
    if (step == stepCount - 1)
        saveDraft (false, true);
    else
        goToStep (step + 1);
}

void CreatorProfileWizard::nextPressed()
{
    const bool finishing = step == stepCount - 1;
    juce::String error;

    if (!collectStep (finishing, error))
    {
        showCheckFailure ("Check This Step", error);
        return;
    }

    if (finishing)
        saveDraft (false, true);
    else
        goToStep (step + 1);
}

void CreatorProfileWizard::showCheckFailure (const juce::String& title, const juce::String& error)
{
    showBox (juce::MessageBoxIconType::WarningIcon, title, error, this);
    if (mainEditor.isShowing())
        mainEditor.grabKeyboardFocus();
}

bool CreatorProfileWizard::saveDraft (bool closeAfter, bool finishing)
{
    juce::String error;

    if (collectStep (finishing, error) && store.saveDraft (profile, error))
    {
        if (closeAfter)
            closeWizard();
        else
            showBox (juce::MessageBoxIconType::InfoIcon, "Local Draft Saved",
                     "Your private creator profile draft was saved on this computer. Nothing was uploaded or "
                     "published.",
                     this);
        return true;
    }

    // The reassurance is about the draft that needs recovery; a plain validation failure has none to protect.
    const bool recoveryDataExists = store.getLoadError().isNotEmpty();
    showBox (juce::MessageBoxIconType::WarningIcon, "Profile Draft Needs Attention",
             recoveryDataExists ? error + "\n\nExisting recovery data was not overwritten." : error, this);
    return false;
}

void CreatorProfileWizard::showPreview()
{
    juce::String error;

    if (!collectStep (false, error))
    {
        showCheckFailure ("Preview Needs Attention", error);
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

    showBox (juce::MessageBoxIconType::InfoIcon, "Creator Profile Preview", text, this);
}

void CreatorProfileWizard::launchFileChooser (std::unique_ptr<juce::FileChooser> chooser, int chooserFlags,
                                              std::function<void (CreatorProfileWizard&, const juce::File&)> onChosen)
{
    fileChooser = std::move (chooser);
    auto* launched = fileChooser.get();
    SafePointer<CreatorProfileWizard> safeThis (this);

    launched->launchAsync (chooserFlags,
                           [safeThis, launched, onChosen] (const juce::FileChooser& chooserThatReturned)
                           {
                               if (safeThis == nullptr)
                                   return;

                               const auto result = chooserThatReturned.getResult();

                               // The dialog is still on the call stack here, so it is released a moment later, unless
                               // another one has taken its place by then.
                               juce::MessageManager::callAsync (
                                   [safeThis, launched]
                                   {
                                       if (safeThis != nullptr && safeThis->fileChooser.get() == launched)
                                           safeThis->fileChooser.reset();
                                   });

                               if (result != juce::File())
                                   onChosen (*safeThis, result);
                           });
}

void CreatorProfileWizard::chooseImage()
{
    launchFileChooser (std::make_unique<juce::FileChooser> ("Choose PNG or JPEG", juce::File(), "*.png;*.jpg;*.jpeg",
                                                            useNativeFileDialogs),
                       juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                       [] (CreatorProfileWizard& wizard, const juce::File& file)
                       {
                           if (!file.exists() || (wizard.step != 6 && wizard.step != 7))
                               return;

                           (wizard.step == 6 ? wizard.profile.profileImagePath : wizard.profile.bannerImagePath) =
                               file.getFullPathName();
                           wizard.refreshStep();
                       });
}

void CreatorProfileWizard::exportDraft()
{
    const auto initialFile =
        juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("ORVEN Creator Profile.json");

    launchFileChooser (
        std::make_unique<juce::FileChooser> ("Export Local Creator Draft", initialFile, "*.json", useNativeFileDialogs),
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
            juce::FileBrowserComponent::warnAboutOverwriting,
        [] (CreatorProfileWizard& wizard, const juce::File& destination)
        {
            juce::String error;
            if (!wizard.store.exportDraft (destination, error))
                showBox (juce::MessageBoxIconType::WarningIcon, "Export Failed", error, &wizard);
        });
}

void CreatorProfileWizard::deleteDraft()
{
    SafePointer<CreatorProfileWizard> safeThis (this);

    juce::AlertWindow::showOkCancelBox (
        juce::MessageBoxIconType::WarningIcon, "Delete Local Creator Draft?",
        "This permanently deletes the local profile draft. No public data exists.", "Delete Draft", "Cancel", this,
        juce::ModalCallbackFunction::create (
            [safeThis] (int result)
            {
                if (result != 1 || safeThis == nullptr)
                    return;

                juce::String error;
                if (!safeThis->store.deleteDraft (error))
                {
                    showBox (juce::MessageBoxIconType::WarningIcon, "Delete Failed", error, safeThis.getComponent());
                    return;
                }

                safeThis->profile = CreatorProfile();
                safeThis->goToStep (0);
            }));
}

void CreatorProfileWizard::closeWizard()
{
    if (onClose != nullptr)
        onClose();
}

void CreatorProfileWizard::paint (juce::Graphics& g)
{
    g.fillAll (HubLookAndFeel::bgMain);

    constexpr float radius = 12.0f;
    const auto card = getLocalBounds().toFloat().reduced (26.0f, 18.0f);
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.fillRoundedRectangle (card.translated (3.0f, 4.0f), radius);
    g.setColour (HubLookAndFeel::bgRaised);
    g.fillRoundedRectangle (card, radius);
    g.setColour (HubLookAndFeel::border.brighter (0.08f));
    g.drawRoundedRectangle (card, radius, 1.0f);
}

void CreatorProfileWizard::resized()
{
    const int x = 50;
    const int width = getWidth() - 100;
    const int h = getHeight();
    int y = 34;

    const auto row = [&] (juce::Component& c, int height)
    {
        c.setBounds (x, y, width, height);
        y += height;
    };

    row (headerLabel, 22);
    row (stepTitleLabel, 38);
    row (questionLabel, 34);
    row (explanationLabel, 44);
    y += 8;
    row (fieldLabel, 22);

    const juce::Rectangle<int> mainArea (x, y, width, step == 8 ? 90 : 34);
    mainEditor.setBounds (mainArea);
    roleCombo.setBounds (mainArea);
    websiteToggle.setBounds (mainArea);
    chooseImageButton.setBounds (mainArea.withWidth (180));
    y = mainArea.getBottom() + 12;

    row (secondFieldLabel, 22);
    const int remaining = h - y;
    const int secondHeight = remaining >= 145 ? juce::jmin (remaining - 110, 90) : 34;
    secondEditor.setBounds (x, y, width, secondHeight);
    themeCombo.setBounds (x, y, width, 34);

    const int right = x + width;
    exportDraftButton.setBounds (right - 108, h - 96, 108, 30);
    deleteDraftButton.setBounds (exportDraftButton.getX() - 8 - 112, h - 96, 112, 30);

    backButton.setBounds (x, h - 58, 72, 32);
    skipButton.setBounds (backButton.getRight() + 8, h - 58, 72, 32);

    int buttonRight = right;
    for (auto [button, buttonWidth] : {std::pair<juce::TextButton*, int>{&nextButton, 96},
                                       {&editLaterButton, 96},
                                       {&previewButton, 82},
                                       {&saveDraftButton, 100}})
    {
        button->setBounds (buttonRight - buttonWidth, h - 58, buttonWidth, 32);
        buttonRight -= buttonWidth + 8;
    }
}
