/*
 * Defines the wizard's ten steps as one constant table, in the order the user meets them, plus the
 * mapping between stored theme values and the theme combo's labels. Each entry gives its texts, a
 * bit set of the controls it shows, whether it is skippable, the profile field it requires with
 * the sentence for that refusal, and the field an image choice fills. Its show function copies the
 * working profile into the shared controls, and its collect function copies them back. So the same
 * editors serve several steps, and only the current step's values sit in them. The welcome step
 * and the two image steps have neither function; an image path reaches the profile only through
 * chooseImage.
 */
#include "community/CreatorProfileWizardStep.h"

#include <utility>

namespace
{
using W = CreatorProfileWizard;
using P = CreatorProfile;

// Shared by the profile and banner steps so both explain the same thing.
const char* const imageExplanation = "Optional PNG or JPEG, stored as a local file reference.";

/** The preview themes: the stored value and the combo's label. Anything else reads and shows as the first. */
const std::pair<const char*, const char*> themes[] = {
    {"orven-dark", "ORVEN Dark"}, {"midnight", "Midnight"}, {"soft-light", "Soft Light"}};

// Linear lookup by stored value; an unknown or empty value shows as the first label, so "" gives
// "ORVEN Dark".
juce::String themeLabelFor (const juce::String& theme)
{
    for (const auto& [value, label] : themes)
        if (theme == value)
            return label;
    return themes[0].second;
}

// The reverse lookup by label, so the combo's text is never stored as it is; text matching no
// label is stored as "orven-dark".
juce::String themeValueFor (const juce::String& text)
{
    for (const auto& [value, label] : themes)
        if (text == label)
            return value;
    return themes[0].first;
}
} // namespace

// Names such as mainEditor and roleFields are looked up in Step's scope here, so they are the
// Control bits and not the wizard's members: mainEditor | themeCombo is 1 | 8 = 9. Only the
// welcome, name and roles steps are not skippable, and only name and roles name a required field.
const CreatorProfileWizard::Step CreatorProfileWizard::Step::steps[CreatorProfileWizard::stepCount] = {
    {"welcome", "Welcome to your creator profile.",
     "This wizard is optional, works without internet or AI, and saves only a private local draft. You can leave "
     "at any time.",
     "", 0, false, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"name", "What should people call you?", "Enter your creator or display name.", "Creator / display name (required)",
     mainEditor, false, &P::displayName, "Creator name is required to finish.", nullptr,
     [] (W& w) { w.mainEditor.setText (w.profile.displayName, false); },
     [] (W& w, juce::String&)
     {
         // Trimmed so that a name of only spaces counts as empty for the step's required field.
         w.profile.displayName = w.mainEditor.getText().trim();
         return true;
     }},
    {"roles", "What kind of creator are you?",
     "Choose one primary role and optionally list secondary roles separated by commas.", "Primary role (required)",
     roleFields, false, &P::primaryRole, "Primary role is required to finish.", nullptr,
     [] (W& w)
     {
         w.roleCombo.setText (w.profile.primaryRole, juce::dontSendNotification);
         w.secondEditor.setText (W::joinList (w.profile.secondaryRoles), false);
     },
     [] (W& w, juce::String&)
     {
         w.profile.primaryRole = w.roleCombo.getText().trim();
         // splitList drops blank and repeated roles, so "Mixing, mixing," becomes the single item
         // "Mixing".
         w.profile.secondaryRoles = W::splitList (w.secondEditor.getText());
         return true;
     }},
    {"genres", "Which genres describe your work?", "Enter up to 16 genres separated by commas.", "Genres", mainEditor,
     true, nullptr, nullptr, nullptr, [] (W& w) { w.mainEditor.setText (W::joinList (w.profile.genres), false); },
     [] (W& w, juce::String&)
     {
         w.profile.genres = W::splitList (w.mainEditor.getText());
         return true;
     }},
    {"style", "Describe your style.", "Write a short editable description. AI is not required.", "Style description",
     mainEditor, true, nullptr, nullptr, nullptr,
     [] (W& w) { w.mainEditor.setText (w.profile.styleDescription, false); },
     [] (W& w, juce::String&)
     {
         w.profile.styleDescription = w.mainEditor.getText().trim();
         return true;
     }},
    {"styling", "Choose local profile-preview styling.",
     "These values affect only your local creator preview. They never recolor ORVEN DAW or Hub.",
     "Accent color (#RRGGBB)", mainEditor | themeCombo, true, nullptr, nullptr, nullptr,
     [] (W& w)
     {
         w.mainEditor.setText (w.profile.accentColour, false);
         // Filled with dontSendNotification so showing a step fires no change callbacks.
         w.themeCombo.setText (themeLabelFor (w.profile.backgroundTheme), juce::dontSendNotification);
     },
     [] (W& w, juce::String&)
     {
         w.profile.accentColour = w.mainEditor.getText().trim();
         // Round trip through the table: "midnight" shows as "Midnight" and reads back as
         // "midnight", while a stored value outside the table becomes "orven-dark" once this step
         // is collected.
         w.profile.backgroundTheme = themeValueFor (w.themeCombo.getText());
         return true;
     },
     "Local preview theme"},
    {"profileImage", "Choose a profile picture.", imageExplanation, "Profile image", imageButton, true, nullptr,
     nullptr, &P::profileImagePath, nullptr, nullptr},
    {"bannerImage", "Choose a banner image.", imageExplanation, "Banner image", imageButton, true, nullptr, nullptr,
     &P::bannerImagePath, nullptr, nullptr},
    {"socialLinks", "Add social links.", "Optional. Use one HTTPS link per line: Platform: https://example.com/name",
     "Links", Step::mainEditor | Step::multiLineEditor, true, nullptr, nullptr, nullptr,
     [] (W& w)
     {
         // Rebuilds one "Platform: link" line per stored pair, in the pairs' order, in the form
         // the collect function parses back.
         juce::StringArray lines;
         for (int i = 0; i < w.profile.socialLinks.size(); ++i)
             lines.add (w.profile.socialLinks.getAllKeys()[i] + ": " + w.profile.socialLinks.getAllValues()[i]);
         w.mainEditor.setText (lines.joinIntoString ("\n"), false);
     },
     [] (W& w, juce::String& error)
     {
         // Cleared first so that lines deleted in the editor disappear. If a later line is
         // refused, the pairs parsed before it stay and the lines after it are not read.
         w.profile.socialLinks.clear();
         for (const auto& line : juce::StringArray::fromLines (w.mainEditor.getText()))
         {
             const int colon = line.indexOfChar (':');
             if (colon > 0)
             {
                 // set replaces the value of a key already present, so a repeated platform keeps
                 // only its last link.
                 w.profile.socialLinks.set (line.substring (0, colon).trim(), line.substring (colon + 1).trim());
             }
             else if (line.trim().isNotEmpty())
             {
                 // Built from explicit UTF-8 bytes so that the sentence's non-ASCII character is
                 // read correctly.
                 error = juce::String (juce::CharPointer_UTF8 ("Use Platform: https://\xe2\x80\xa6 for each link."));
                 return false;
             }
         }
         return true;
     }},
    {"website", "Save a local website-layout preference?",
     "This saves a local preview preference only. ORVEN does not currently create or host a public website.",
     "Local website preview", websiteToggle, true, nullptr, nullptr, nullptr,
     [] (W& w) { w.websiteToggle.setToggleState (w.profile.localWebsitePreviewRequested, juce::dontSendNotification); },
     [] (W& w, juce::String&)
     {
         w.profile.localWebsitePreviewRequested = w.websiteToggle.getToggleState();
         return true;
     }},
};
