// Built with ORVEN_TRUSTED_TEAM_IDENTIFIER="ORVENTEAM1": the policy of a release signed by a team.

#include "install/BundleVerifier.h"

#include "support/MacBundleFixture.h"
#include "support/TempHome.h"

using namespace bundleVerifier;
using orvenTest::SigningSpec;

namespace
{
class BundleVerifierTeamTest : public orvenTest::TempHomeTest
{
};

TEST_F (BundleVerifierTeamTest, TeamPolicy)
{
    // The policy under test depends on the identifier this build was made with. Asserting it first
    // stops every later case from being judged against some other team.
    ASSERT_EQ (trustedTeamIdentifier(), "ORVENTEAM1");

    // Builds a signing spec from the three inputs that decide this policy: the team, notarization
    // and stapling.
    const auto signing = [] (const juce::String& team, bool notarize, bool staple)
    {
        SigningSpec spec;
        spec.team = team;
        spec.notarize = notarize;
        spec.staple = staple;
        return spec;
    };

    struct Case
    {
        const char* label;
        SigningSpec signing;
        juce::String expectedStart, expectedDetail;
    };
    // The first three cases are refused on the signer alone; "ORVENTEAM12" shows the team must
    // match exactly, not by prefix. The right team fails at Gatekeeper without notarization, and
    // fails the stapled-ticket check without a staple. Only a notarised, stapled bundle from the
    // right team passes.
    const Case cases[] = {
        {"ad hoc", signing ({}, false, false), "The application signer does not match the trusted ORVEN team.", {}},
        {"other team",
         signing ("OTHERTEAM2", true, true),
         "The application signer does not match the trusted ORVEN team.",
         {}},
        {"team whose id extends ours",
         signing ("ORVENTEAM12", true, true),
         "The application signer does not match the trusted ORVEN team.",
         {}},
        {"not notarised", signing ("ORVENTEAM1", false, false),
         "Gatekeeper rejected the application: ", "Unnotarized Developer ID"},
        {"notarised, not stapled", signing ("ORVENTEAM1", true, false),
         "The application has no valid stapled notarization ticket: ", "does not have a ticket stapled"},
        {"notarised and stapled", signing ("ORVENTEAM1", true, true), {}, {}},
    };

    // The index gives each case its own folder, "0", "1" and so on, so the bundles never overwrite
    // one another.
    int index = 0;
    for (const auto& c : cases)
    {
        const auto bundle = orvenTest::makeBundle (tempRoot().getChildFile (juce::String (index++)), "ORVEN DAW.app");
        juce::String output;
        ASSERT_TRUE (orvenTest::signBundle (bundle, c.signing, output)) << output;

        juce::String message;
        const bool ok = verifyMacInstallBundle ("orven-daw", "13.0.0", bundle, message);
        // An empty `expectedStart` marks the one passing case, so it stands for the expected
        // result.
        EXPECT_EQ (ok, c.expectedStart.isEmpty()) << c.label << ": " << message;
        EXPECT_TRUE (message.startsWith (c.expectedStart)) << c.label << ": " << message;
        // For the passing case both expected strings are empty, which makes `startsWith` and
        // `contains` true whatever the message.
        EXPECT_TRUE (message.contains (c.expectedDetail)) << c.label << ": " << message;
        // A prefix ending in ": " is followed by the tool's own output. The message must be longer
        // than the prefix, which shows that output was appended.
        if (c.expectedStart.endsWith (": "))
        {
            EXPECT_GT (message.length(), c.expectedStart.length()) << c.label << ": the tool's output is missing";
        }
    }
}
} // namespace
