#pragma once

// The main hub component with its real services in a temporary home: dialogs and the file browser are recorded
// instead of shown, everything else is the product's own.

#include "app/HubPaths.h"
#include "catalogue/ProductInstance.h"
#include "ui/HubLookAndFeel.h"
#include "ui/MainHubComponent.h"

#include "support/CapturingLogger.h"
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

/** A manifest document listing the products, as the vendor's server publishes one. */
inline juce::String manifestText (const std::vector<Product>& products)
{
    juce::Array<juce::var> list;
    for (const auto& p : products)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", p.id);
        object->setProperty ("name", p.name);
        object->setProperty ("vendor", p.vendor);
        object->setProperty ("version", p.version);
        object->setProperty ("description", p.description);
        if (p.installType == Product::InstallType::factoryContent)
        {
            object->setProperty ("installType", "factory-content");
            auto* content = new juce::DynamicObject();
            content->setProperty ("packId", p.content.packId);
            content->setProperty ("archiveRoot", p.content.archiveRoot);
            content->setProperty ("defaultPatch", p.content.defaultPatch);
            content->setProperty ("licenseFile", p.content.licenseFile);
            content->setProperty ("licenseId", p.content.licenseId);
            object->setProperty ("content", content);
        }
        auto* platforms = new juce::DynamicObject();
        for (const auto& [key, asset] : p.platforms)
        {
            auto* a = new juce::DynamicObject();
            a->setProperty ("url", asset.url);
            a->setProperty ("sha256", asset.sha256);
            a->setProperty ("sizeBytes", asset.sizeBytes);
            platforms->setProperty (juce::Identifier (juce::String (key)), a);
        }
        object->setProperty ("platforms", platforms);
        list.add (object);
    }

    auto* document = new juce::DynamicObject();
    document->setProperty ("manifestVersion", 1);
    document->setProperty ("products", list);
    return juce::JSON::toString (juce::var (document));
}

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
        hub = std::make_unique<MainHubComponent>();
        hub->dialogs.showMessage = [this] (HubDialogs::Icon icon, const juce::String& title, const juce::String& text) {
            dialogs.push_back ({icon, title, text});
        };
        hub->dialogs.askOkCancel = [this] (const juce::String& title, const juce::String& text, const juce::String& ok,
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
        // The construction logs one catalogue line and the refresh a second one once its result is in.
        EXPECT_TRUE (
            orvenTest::pumpUntil ([&] { return log->count ("[HUB][MANIFEST]") >= manifestLinesBefore + 2; }, 20000));
        orvenTest::flushMessages();
        return *hub;
    }

    const ProductInstance& instance (const juce::String& id) const
    {
        const auto* found = hub->findInstance (id);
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
    std::unique_ptr<MainHubComponent> hub;
    std::vector<ShownDialog> dialogs;
    std::vector<AskedQuestion> questions;
    juce::StringArray revealed, opened;
};
} // namespace hubTest
