// The broker on the store the hub really uses on Linux: the Secret Service of a private GNOME Keyring (keyring-run),
// with completions going to the OpenAI mock (netns-run) on the key read from it.

#include "BrokerFixture.h"

#include "support/OpenAiMock.h"
#include "support/TestWorld.h"

namespace
{
using namespace brokerTest;
using orvenTest::OpenAiMock;

class BrokerKeyringTest : public BrokerFixture
{
protected:
    std::unique_ptr<HubCredentialStore> makeStore() override { return HubCredentialStore::create(); }
};
} // namespace

TEST_F (BrokerKeyringTest, KeyStatusNamesTheSecretServiceAndCompletionsUseItsKey)
{
    ORVEN_REQUIRE_TESTWORLD();
    OpenAiMock mock;
    ASSERT_TRUE (mock.isRunning());
    startBroker();

    auto status = send ("key.status", "ring-1");
    ASSERT_TRUE (status.isObject());
    EXPECT_FALSE ((bool)status["payload"]["present"]);
    EXPECT_EQ (status["payload"]["backend"].toString(), "Secret Service");

    storeKey();
    status = send ("key.status", "ring-2");
    EXPECT_TRUE ((bool)status["payload"]["present"]);
    EXPECT_EQ (status["payload"]["backend"].toString(), "Secret Service");

    mock.script (OpenAiMock::Response::outputText ("From the keyring."));
    const auto response = send ("openai.complete", "ring-3", "Which key?");
    EXPECT_TRUE ((bool)response["ok"]);
    EXPECT_EQ (response["payload"]["text"].toString(), "From the keyring.");
    ASSERT_EQ (mock.requests().size(), 1u);
    EXPECT_EQ (mock.requests()[0].header ("Authorization"), "Bearer " + storedKey);

    EXPECT_EQ (brokerLogLines(), (juce::StringArray{"[HUB.AI] request id=ring-1 status=key_status",
                                                    "[HUB.AI] request id=ring-2 status=key_status",
                                                    "[HUB.AI] request id=ring-3 status=complete_ok"}));
}
