/*
 * Builds a community page over a real profile store, publishing job service and drafts, all rooted
 * in a temporary home, with the hub look-and-feel as the default. The page's URL launcher and
 * file-browser reveal are replaced by lambdas that record their arguments in launched and
 * revealed. The library callback increments libraryOpened, so tests can check what would have been
 * opened. SetUp creates each object before the one that takes it.
 */
#pragma once

#include "community/CommunityPage.h"
#include "hub/CreatorDrafts.h"
#include "ui/HubLookAndFeel.h"

#include "support/TempHome.h"
#include "support/UiDriving.h"

/** A community page on real stores in a temporary home, with the hub's look-and-feel. Links and the file browser
    are intercepted and recorded: nothing is started. */
class CommunityPageFixture : public orvenTest::TempHomeTest
{
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        store = std::make_unique<CreatorProfileStore> (tempRoot().getChildFile ("Creator/profile-v1.json"));
        jobs = std::make_unique<PublishingJobService> (draftsDir());
        drafts = std::make_unique<CreatorDrafts> (*store, *jobs);
        page = std::make_unique<CommunityPage> (*drafts, [this] { ++libraryOpened; });
        page->launchUrl = [this] (const juce::URL& url)
        {
            launched.add (url.toString (true));
            return true;
        };
        page->revealInFileBrowser = [this] (const juce::File& f) { revealed.add (f.getFullPathName()); };
        page->setSize (1100, 720);
    }

    void TearDown() override
    {
        orvenTest::dismissAllAlerts();
        /* The page is destroyed while the look-and-feel it was built under is still the default
           and the temporary home still exists. */
        page.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        TempHomeTest::TearDown();
    }

    juce::File draftsDir() const { return tempRoot().getChildFile ("Creator/Publish Drafts"); }

    HubLookAndFeel lookAndFeel;
    std::unique_ptr<CreatorProfileStore> store;
    std::unique_ptr<PublishingJobService> jobs;
    std::unique_ptr<CreatorDrafts> drafts;
    std::unique_ptr<CommunityPage> page;
    juce::StringArray launched, revealed;
    int libraryOpened = 0;
};
