// The two owner-only primitives of the broker, on the real file system: FIFOs in /tmp that a juce::NamedPipe client
// can open, and the descriptor's folder and file. "Another user" is a child process running under an unused uid.
#include "platform/OwnerOnlyFile.h"
#include "platform/SecureFifo.h"

#include "support/FileFacts.h"
#include "support/OtherUser.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
using orvenTest::entryAt;
using orvenTest::fifoIn;
using orvenTest::fifoOut;
using orvenTest::OtherUser;
using orvenTest::ScopedUmask;

juce::String uniquePipeName()
{
    return "orven_fifo_test_" + juce::Uuid().toString();
}

/** Removes whatever a test left in /tmp under a pipe name. */
struct FifoCleanup
{
    juce::String name;
    ~FifoCleanup()
    {
        ::unlink (fifoIn (name).getFullPathName().toRawUTF8());
        ::unlink (fifoOut (name).getFullPathName().toRawUTF8());
    }
};

double elapsedMs (std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - since).count();
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// FIFOs

TEST (SecureFifo, PathsAreThoseOfJuceNamedPipe)
{
    EXPECT_EQ (SecureFifo::getBasePath ("orven_hub_ai_0123abcd"), "/tmp/orven_hub_ai_0123abcd");
    EXPECT_EQ (SecureFifo::getBasePath ("a/b:c"), "/tmp/" + juce::File::createLegalFileName ("a/b:c"));
    EXPECT_EQ (SecureFifo::getBasePath ("/var/run/x"), "/var/run/x");
}

TEST (SecureFifo, OwnerOnlyFromTheMomentTheyExistEvenUnderAPermissiveUmask)
{
    const auto other = OtherUser::unused();
    const FifoCleanup cleanup{uniquePipeName()};
    const ScopedUmask permissive (0);

    // The probe must be able to tell: under this umask a FIFO made the careless way is open to the other user.
    const auto control = juce::File ("/tmp/" + uniquePipeName() + "_control");
    ASSERT_EQ (::mkfifo (control.getFullPathName().toRawUTF8(), 0666), 0);
    EXPECT_EQ (other.tryOpen (control, O_RDWR | O_NONBLOCK), 0) << "the other-user probe cannot open anything";
    ::unlink (control.getFullPathName().toRawUTF8());

    std::vector<juce::File> seen;
    std::vector<orvenTest::PathEntry> atCreation;
    std::vector<int> otherUserOpen;
    const SecureFifo::ScopedCreationHook hook (
        [&] (const juce::File& fifo)
        {
            seen.push_back (fifo);
            atCreation.push_back (entryAt (fifo));
            otherUserOpen.push_back (other.tryOpen (fifo, O_RDWR | O_NONBLOCK));
        });

    SecureFifo pipe;
    ASSERT_TRUE (pipe.createNewPipe (cleanup.name));
    EXPECT_TRUE (pipe.isOpen());
    EXPECT_TRUE (pipe.hasOwnerOnlyFifos());

    ASSERT_EQ (seen.size(), 2u);
    EXPECT_EQ (seen[0], fifoIn (cleanup.name));
    EXPECT_EQ (seen[1], fifoOut (cleanup.name));
    for (size_t i = 0; i < seen.size(); ++i)
    {
        EXPECT_TRUE (atCreation[i].fifo) << seen[i].getFullPathName();
        EXPECT_EQ (atCreation[i].permissions, (mode_t)0600) << seen[i].getFullPathName();
        EXPECT_EQ (otherUserOpen[i], EACCES) << seen[i].getFullPathName();
    }

    for (const auto& fifo : {fifoIn (cleanup.name), fifoOut (cleanup.name)})
    {
        const auto entry = entryAt (fifo);
        EXPECT_TRUE (entry.fifo);
        EXPECT_EQ (entry.permissions, (mode_t)0600);
        EXPECT_EQ (entry.owner, ::geteuid());
        EXPECT_EQ (other.tryOpen (fifo, O_WRONLY | O_NONBLOCK), EACCES);
        EXPECT_EQ (other.tryOpen (fifo, O_RDONLY | O_NONBLOCK), EACCES);
    }

    pipe.close();
    EXPECT_FALSE (pipe.isOpen());
    EXPECT_FALSE (entryAt (fifoIn (cleanup.name)).exists);
    EXPECT_FALSE (entryAt (fifoOut (cleanup.name)).exists);
}

TEST (SecureFifo, JuceNamedPipeClientTalksToItBothWays)
{
    const FifoCleanup cleanup{uniquePipeName()};
    SecureFifo server;
    ASSERT_TRUE (server.createNewPipe (cleanup.name));

    juce::NamedPipe client;
    ASSERT_TRUE (client.openExisting (cleanup.name));

    // More than a FIFO's buffer each way, so both ends have to wait for room.
    juce::MemoryBlock request (300000), response (524292);
    for (size_t i = 0; i < request.getSize(); ++i)
        request[i] = (char)(i * 7);
    for (size_t i = 0; i < response.getSize(); ++i)
        response[i] = (char)(i * 13);

    std::atomic<int> clientWrote{-2};
    std::thread writer ([&] { clientWrote = client.write (request.getData(), (int)request.getSize(), 5000); });
    juce::MemoryBlock received (request.getSize());
    EXPECT_EQ (server.read (received.getData(), (int)received.getSize(), 5000), (int)request.getSize());
    writer.join();
    EXPECT_EQ (clientWrote.load(), (int)request.getSize());
    EXPECT_EQ (received, request);

    std::atomic<int> serverWrote{-2};
    std::thread responder ([&] { serverWrote = server.write (response.getData(), (int)response.getSize(), 5000); });
    juce::MemoryBlock answer (response.getSize());
    EXPECT_EQ (client.read (answer.getData(), (int)answer.getSize(), 5000), (int)response.getSize());
    responder.join();
    EXPECT_EQ (serverWrote.load(), (int)response.getSize());
    EXPECT_EQ (answer, response);
}

TEST (SecureFifo, NeverTakesOverOrRemovesWhatWasAlreadyThere)
{
    const auto other = OtherUser::unused();

    // A FIFO of another user at "_in": refused, left alone, nothing of ours left behind.
    {
        const FifoCleanup cleanup{uniquePipeName()};
        ASSERT_EQ (::mkfifo (fifoIn (cleanup.name).getFullPathName().toRawUTF8(), 0666), 0);
        ASSERT_EQ (::chown (fifoIn (cleanup.name).getFullPathName().toRawUTF8(), other.uid, other.gid), 0);

        SecureFifo pipe;
        EXPECT_FALSE (pipe.createNewPipe (cleanup.name));
        EXPECT_FALSE (pipe.isOpen());
        EXPECT_EQ (entryAt (fifoIn (cleanup.name)).owner, other.uid);
        EXPECT_FALSE (entryAt (fifoOut (cleanup.name)).exists);
    }

    // Something at "_out" only: the "_in" made on the way is removed again, the "_out" stays.
    {
        const FifoCleanup cleanup{uniquePipeName()};
        ASSERT_EQ (::mkfifo (fifoOut (cleanup.name).getFullPathName().toRawUTF8(), 0600), 0);

        SecureFifo pipe;
        EXPECT_FALSE (pipe.createNewPipe (cleanup.name));
        EXPECT_FALSE (entryAt (fifoIn (cleanup.name)).exists);
        EXPECT_TRUE (entryAt (fifoOut (cleanup.name)).fifo);

        // Once it is gone, the name is free again.
        ::unlink (fifoOut (cleanup.name).getFullPathName().toRawUTF8());
        EXPECT_TRUE (pipe.createNewPipe (cleanup.name));
    }

    // A link planted at "_in" is not followed: nothing appears where it points.
    {
        const FifoCleanup cleanup{uniquePipeName()};
        orvenTest::ScopedTempHome temp;
        const auto target = temp.root().getChildFile ("planted");
        ASSERT_TRUE (orvenTest::makeSymlink (target, fifoIn (cleanup.name)));

        SecureFifo pipe;
        EXPECT_FALSE (pipe.createNewPipe (cleanup.name));
        EXPECT_FALSE (entryAt (target).exists);
        EXPECT_TRUE (entryAt (fifoIn (cleanup.name)).link);
        EXPECT_FALSE (entryAt (fifoOut (cleanup.name)).exists);
    }
}

TEST (SecureFifo, CloseFromAnotherThreadEndsAWaitingReadAtOnce)
{
    const FifoCleanup cleanup{uniquePipeName()};
    SecureFifo pipe;
    ASSERT_TRUE (pipe.createNewPipe (cleanup.name));

    // A read with nothing to read waits for its timeout, and says how little it got.
    char byte = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (pipe.read (&byte, 1, 300), 0);
    EXPECT_GE (elapsedMs (start), 290.0);

    std::atomic<int> got{-2};
    std::atomic<double> waited{0.0};
    std::thread reader (
        [&]
        {
            const auto readStart = std::chrono::steady_clock::now();
            char buffer[4];
            got = pipe.read (buffer, 4, 5000);
            waited = elapsedMs (readStart);
        });

    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    start = std::chrono::steady_clock::now();
    pipe.close();
    reader.join();

    EXPECT_LT (elapsedMs (start), 150.0);
    EXPECT_LT (waited.load(), 1000.0);
    EXPECT_EQ (got.load(), 0);
    EXPECT_EQ (pipe.read (&byte, 1, 100), -1);
    EXPECT_EQ (pipe.write (&byte, 1, 100), -1);
    EXPECT_FALSE (entryAt (fifoIn (cleanup.name)).exists);
}

TEST (SecureFifo, NoticesWhenAPathNoLongerNamesItsFifo)
{
    const FifoCleanup cleanup{uniquePipeName()};
    SecureFifo pipe;
    ASSERT_TRUE (pipe.createNewPipe (cleanup.name));
    ASSERT_TRUE (pipe.hasOwnerOnlyFifos());

    // Another FIFO under the same path: a client would open that one, not ours.
    ::unlink (fifoOut (cleanup.name).getFullPathName().toRawUTF8());
    ASSERT_EQ (::mkfifo (fifoOut (cleanup.name).getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (pipe.hasOwnerOnlyFifos());
}

// ---------------------------------------------------------------------------------------------------------------------
// The descriptor's folder and file

class OwnerOnlyFileTest : public orvenTest::TempHomeTest
{
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // The other user must be able to reach the folder, so that only its own mode and the file's stand in the way.
        for (auto dir = tempRoot(); dir.getFullPathName() != "/"; dir = dir.getParentDirectory())
            ::chmod (dir.getFullPathName().toRawUTF8(), (entryAt (dir).permissions | 0111) & 07777);
    }
};

TEST_F (OwnerOnlyFileTest, DirectoryIsMadeOrNarrowedToTheOwnerAlone)
{
    const ScopedUmask permissive (0);

    const auto fresh = tempRoot().getChildFile ("fresh");
    ASSERT_TRUE (ownerOnlyFile::prepareDirectory (fresh));
    EXPECT_TRUE (entryAt (fresh).directory);
    EXPECT_EQ (entryAt (fresh).permissions, (mode_t)0700);

    const auto open = tempRoot().getChildFile ("open");
    ASSERT_EQ (::mkdir (open.getFullPathName().toRawUTF8(), 0777), 0);
    ASSERT_TRUE (ownerOnlyFile::prepareDirectory (open));
    EXPECT_EQ (entryAt (open).permissions, (mode_t)0700);

    // A link to a folder, a folder of another user, a missing parent: refused, and the other user's folder unchanged.
    const auto link = tempRoot().getChildFile ("link");
    ASSERT_TRUE (orvenTest::makeSymlink (open, link));
    EXPECT_FALSE (ownerOnlyFile::prepareDirectory (link));

    const auto other = OtherUser::unused();
    const auto foreign = tempRoot().getChildFile ("foreign");
    ASSERT_EQ (::mkdir (foreign.getFullPathName().toRawUTF8(), 0777), 0);
    ASSERT_EQ (::chown (foreign.getFullPathName().toRawUTF8(), other.uid, other.gid), 0);
    EXPECT_FALSE (ownerOnlyFile::prepareDirectory (foreign));
    EXPECT_EQ (entryAt (foreign).permissions, (mode_t)0777);

    EXPECT_FALSE (ownerOnlyFile::prepareDirectory (tempRoot().getChildFile ("missing/child")));
}

TEST_F (OwnerOnlyFileTest, FileIsClosedToOthersFromItsCreationAndSwappedInWhole)
{
    const ScopedUmask permissive (0);
    const auto other = OtherUser::unused();

    const auto dir = tempRoot().getChildFile ("runtime");
    ASSERT_TRUE (ownerOnlyFile::prepareDirectory (dir));
    const auto target = dir.getChildFile ("secret.json");
    ASSERT_TRUE (ownerOnlyFile::writeTextAtomically (target, "old"));

    // The probe must be able to tell: with the folder opened up, a file made the careless way can be read.
    const auto control = dir.getChildFile ("control");
    ASSERT_TRUE (control.replaceWithText ("x"));
    ::chmod (dir.getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ (other.tryOpen (control, O_RDONLY), 0) << "the other-user probe cannot open anything";
    ::chmod (dir.getFullPathName().toRawUTF8(), 0700);
    control.deleteFile();

    std::vector<orvenTest::PathEntry> atCreation;
    std::vector<int> otherUserOpen;
    const ownerOnlyFile::ScopedCreationHook hook (
        [&] (const juce::File& temp)
        {
            atCreation.push_back (entryAt (temp));
            // Even with the folder opened up at that moment, the new file itself lets nobody else in.
            ::chmod (dir.getFullPathName().toRawUTF8(), 0755);
            otherUserOpen.push_back (other.tryOpen (temp, O_RDONLY));
            ::chmod (dir.getFullPathName().toRawUTF8(), 0700);
        });

    ASSERT_TRUE (ownerOnlyFile::writeTextAtomically (target, "{\n  \"a\": 1\n}"));
    ASSERT_EQ (atCreation.size(), 1u);
    EXPECT_EQ (atCreation[0].permissions, (mode_t)0600);
    EXPECT_EQ (otherUserOpen[0], EACCES);

    EXPECT_EQ (entryAt (target).permissions, (mode_t)0600);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), "{\r\n  \"a\": 1\r\n}");
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (OwnerOnlyFileTest, RefusesAFolderReachedThroughALink)
{
    const auto real = tempRoot().getChildFile ("real");
    ASSERT_TRUE (ownerOnlyFile::prepareDirectory (real));
    const auto link = tempRoot().getChildFile ("link");
    ASSERT_TRUE (orvenTest::makeSymlink (real, link));

    EXPECT_FALSE (ownerOnlyFile::writeTextAtomically (link.getChildFile ("secret.json"), "x"));
    EXPECT_EQ (real.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// The lock file beside the descriptor: made closed, kept (never replaced) when it is there, refused when what is there
// is not a plain file of this user.
TEST_F (OwnerOnlyFileTest, LockFileIsMadeClosedAndAnExistingOneIsKept)
{
    const ScopedUmask permissive (0);
    const auto other = OtherUser::unused();
    const auto dir = tempRoot().getChildFile ("runtime");
    ASSERT_TRUE (ownerOnlyFile::prepareDirectory (dir));

    std::vector<orvenTest::PathEntry> atCreation;
    std::vector<int> otherUserOpen;
    const ownerOnlyFile::ScopedCreationHook hook (
        [&] (const juce::File& file)
        {
            atCreation.push_back (entryAt (file));
            ::chmod (dir.getFullPathName().toRawUTF8(), 0755);
            otherUserOpen.push_back (other.tryOpen (file, O_RDONLY));
            ::chmod (dir.getFullPathName().toRawUTF8(), 0700);
        });

    const auto lock = dir.getChildFile ("ai-broker.lock");
    ASSERT_TRUE (ownerOnlyFile::ensureFile (lock));
    ASSERT_EQ (atCreation.size(), 1u);
    EXPECT_TRUE (atCreation[0].file);
    EXPECT_EQ (atCreation[0].permissions, (mode_t)0600);
    EXPECT_EQ (otherUserOpen[0], EACCES);

    // Already there and opened wider: narrowed, the same file (a client holding it open keeps its lock).
    ::chmod (lock.getFullPathName().toRawUTF8(), 0644);
    struct stat before
    {
    }, after{};
    ASSERT_EQ (::stat (lock.getFullPathName().toRawUTF8(), &before), 0);
    ASSERT_TRUE (ownerOnlyFile::ensureFile (lock));
    ASSERT_EQ (::stat (lock.getFullPathName().toRawUTF8(), &after), 0);
    EXPECT_EQ (after.st_ino, before.st_ino);
    EXPECT_EQ (entryAt (lock).permissions, (mode_t)0600);
    EXPECT_EQ (atCreation.size(), 1u);

    // Not a plain file of this user: a link (not followed), a FIFO, a folder, another user's file.
    const auto target = dir.getChildFile ("elsewhere");
    const auto link = dir.getChildFile ("link.lock");
    ASSERT_TRUE (orvenTest::makeSymlink (target, link));
    EXPECT_FALSE (ownerOnlyFile::ensureFile (link));
    EXPECT_FALSE (entryAt (target).exists);

    const auto fifo = dir.getChildFile ("fifo.lock");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (ownerOnlyFile::ensureFile (fifo));

    const auto folder = dir.getChildFile ("folder.lock");
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_FALSE (ownerOnlyFile::ensureFile (folder));

    const auto foreign = dir.getChildFile ("foreign.lock");
    ASSERT_TRUE (ownerOnlyFile::ensureFile (foreign));
    ASSERT_EQ (::chown (foreign.getFullPathName().toRawUTF8(), other.uid, other.gid), 0);
    EXPECT_FALSE (ownerOnlyFile::ensureFile (foreign));

    EXPECT_FALSE (ownerOnlyFile::ensureFile (tempRoot().getChildFile ("missing/ai-broker.lock")));
}
