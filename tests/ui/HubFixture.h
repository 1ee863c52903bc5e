#pragma once

// The hub model with its real services in a temporary home and the main hub component showing it: dialogs and the file
// browser are recorded instead of shown, everything else is the product's own.

#include "app/HubPaths.h"
#include "catalogue/ProductInstance.h"
#include "community/CommunityPage.h"
#include "ui/HubLookAndFeel.h"
#include "ui/MainHubComponent.h"

#include "support/CapturingLogger.h"
#include "support/ManifestText.h"
#include "support/MessagePump.h"
#include "support/TempHome.h"
#include "support/UiDriving.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace hubTest
{
using State = ProductInstance::State;

/** One message box the hub asked for. */
struct ShownDialog
{
    HubDialogs::Icon icon;
    juce::String title;
    juce::String message;
};

/** One OK/Cancel question, with the answer still to give. */
struct AskedQuestion
{
    juce::String title, message, okText, cancelText;
    std::function<void (bool)> answer;
};

using orvenTest::manifestText;

/** Every test gets a fresh home, the hub's look-and-feel and a log of its own. */
class HubTest : public orvenTest::TempHomeTest
{
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        log = std::make_unique<orvenTest::CapturingLogger>();
    }

    void TearDown() override
    {
        hub.reset();
        model.reset();
        // Workers the hub started may still log; they end with their jobs.
        orvenTest::pumpFor (50);
        log.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        TempHomeTest::TearDown();
    }

    /** Uses the products as the hand-placed override, which beats any catalogue the server gives. */
    static void writeOverride (const std::vector<Product>& products)
    {
        HubPaths::ensureDirectoriesExist();
        HubPaths::getLocalManifestOverrideFile().replaceWithText (manifestText (products));
    }

    /** Builds the hub, puts recorders in place of its dialogs and file browser, and waits for the manifest refresh
        it starts to come back. */
    MainHubComponent& makeHub()
    {
        const int manifestLinesBefore = log->count ("[HUB][MANIFEST]");
        model = std::make_unique<HubModel>();
        hub = std::make_unique<MainHubComponent> (*model, CommunityPage::forHub);
        hub->dialogs.showMessage = [this] (HubDialogs::Icon icon, const juce::String& title, const juce::String& text) {
            dialogs.push_back ({icon, title, text});
        };
        hub->dialogs.askOkCancel = [this] (const juce::String& title, const juce::String& text, const juce::String& ok,
                                           const juce::String& cancel, std::function<void (bool)> answer) {
            questions.push_back ({title, text, ok, cancel, std::move (answer)});
        };
        hub->dialogs.askOkCancelWithIcon = [this] (HubDialogs::Icon, const juce::String& title,
                                                   const juce::String& text, const juce::String& ok,
                                                   const juce::String& cancel, std::function<void (bool)> answer) {
            questions.push_back ({title, text, ok, cancel, std::move (answer)});
        };
        hub->revealInFileBrowser = [this] (const juce::File& f)
        {
            revealed.add (f.getFullPathName());
            return true;
        };
        hub->openFolderInFileBrowser = [this] (const juce::File& f)
        {
            opened.add (f.getFullPathName());
            return true;
        };
        model->start();
        // The start logs one catalogue line and the refresh a second one once its result is in.
        EXPECT_TRUE (
            orvenTest::pumpUntil ([&] { return log->count ("[HUB][MANIFEST]") >= manifestLinesBefore + 2; }, 20000));
        orvenTest::flushMessages();
        return *hub;
    }

    const ProductInstance& instance (const juce::String& id) const
    {
        const auto* found = hub->getModel().findInstance (id);
        EXPECT_NE (found, nullptr) << id;
        static const ProductInstance none;
        return found != nullptr ? *found : none;
    }

    /** The catalogue lines logged so far for the product id. */
    juce::StringArray catalogueLines (const juce::String& id) const
    {
        juce::StringArray found;
        for (const auto& line : log->lines())
            if (line.startsWith ("[HUB][CATALOG] id=" + id + " "))
                found.add (line);
        return found;
    }

    HubLookAndFeel lookAndFeel;
    std::unique_ptr<orvenTest::CapturingLogger> log;
    std::unique_ptr<HubModel> model;
    std::unique_ptr<MainHubComponent> hub; // after the model it shows, so that it goes first
    std::vector<ShownDialog> dialogs;
    std::vector<AskedQuestion> questions;
    juce::StringArray revealed, opened;
};
} // namespace hubTest
