/*
 * Exercises DownloadFileWriter, which takes bytes through append into fixed-size blocks that a
 * background worker writes to a file descriptor and feeds into an OpenSSL SHA-256 context. Each
 * test owns the descriptor and the digest: the writer is built from both, start() comes before any
 * append, drain() returns once what was appended is in the file, and failedErrno() reports a
 * failed write. The writer lives in an inner scope so it is gone before the descriptor is closed,
 * and each test then pumps messages until backgroundWork reports no running job.
 */
#include "vault/DownloadFileWriter.h"

#include "platform/BackgroundWork.h"
#include "support/MessagePump.h"
#include "support/TempHome.h"
#include "support/VaultFixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace
{
using namespace orvenTest;

// Frees the context when a Digest leaves scope, including when a failed ASSERT returns early.
struct DigestDeleter
{
    void operator() (EVP_MD_CTX* context) const { EVP_MD_CTX_free (context); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, DigestDeleter>;

Digest newDigest()
{
    Digest digest (EVP_MD_CTX_new());
    EVP_DigestInit_ex (digest.get(), EVP_sha256(), nullptr);
    return digest;
}

// Finalising ends the context, so this can be read once per digest; SHA-256 gives 32 bytes, which
// toHexString with no spacing turns into 64 hex digits.
juce::String hexOf (EVP_MD_CTX* digest)
{
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex (digest, hash, &length);
    return juce::String::toHexString (hash, (int)length, 0);
}

class DownloadFileWriterTest : public TempHomeTest
{
};

TEST_F (DownloadFileWriterTest, PiecesOfEverySizeLandInOrderAndTheDigestIsTheFiles)
{
    // Several blocks' worth, in pieces smaller than, equal to and larger than a block, so that blocks are handed over
    // part-filled (drain) and full, and the receiver waits for free blocks.
    const auto block = DownloadFileWriter::blockSize;
    // In order: one byte, 16 KiB, exactly one block, a block and 7, three blocks and 1, 511 bytes,
    // and one byte short of a block.
    const size_t pieceSizes[] = {1, 16 << 10, block, block + 7, 3 * block + 1, 511, block - 1};
    size_t total = 0;
    for (const auto size : pieceSizes)
        total += size;
    const auto bytes = makeInstallerBytes (total, 7);

    const auto file = tempRoot().getChildFile ("Installer.dmg.part");
    // O_EXCL fails if the file already exists, so every size check sees only what this writer
    // wrote.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE (fd, 0);
    auto digest = newDigest();
    {
        DownloadFileWriter writer (fd, digest.get());
        ASSERT_TRUE (writer.start());

        size_t offset = 0, piece = 0;
        for (const auto size : pieceSizes)
        {
            ASSERT_TRUE (writer.append (static_cast<const char*> (bytes.getData()) + offset, size));
            offset += size;
            // A checkpoint's flush in the middle: everything so far is in the file.
            if (++piece == 3)
            {
                // Drained after the third piece, at offset 1 + 16384 + blockSize bytes.
                ASSERT_TRUE (writer.drain());
                EXPECT_EQ (file.getSize(), (juce::int64)offset);
            }
        }
        ASSERT_TRUE (writer.drain());
        // Zero means no write failed.
        EXPECT_EQ (writer.failedErrno(), 0);
    }
    ::close (fd);

    EXPECT_EQ (file.getSize(), (juce::int64)total);
    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    EXPECT_TRUE (written == bytes);
    // The digest fed by the writer must equal one computed over the same bytes at once.
    EXPECT_EQ (hexOf (digest.get()), referenceSha256 (bytes));
    EXPECT_TRUE (pumpUntil ([] { return backgroundWork::runningJobCount() == 0; }, 2000)) << "the worker still runs";
}

TEST_F (DownloadFileWriterTest, AFailedWriteStopsTheReceiverWithItsReasonAndNeverLeavesItWaiting)
{
    // Every write to /dev/full fails with ENOSPC, as a full disk's would.
    const int fd = ::open ("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    auto digest = newDigest();
    {
        DownloadFileWriter writer (fd, digest.get());
        ASSERT_TRUE (writer.start());

        // More blocks than the writer holds: without the failed blocks given back, append would wait for ever.
        const auto bytes = makeInstallerBytes (DownloadFileWriter::blockSize, 3);
        bool accepted = true;
        // Four times blockCount full blocks is more than the writer can hold; the loop stops at
        // the first refused append.
        for (int i = 0; i < 4 * DownloadFileWriter::blockCount && accepted; ++i)
            accepted = writer.append (static_cast<const char*> (bytes.getData()), bytes.getSize());

        // Either an append was refused, or all were taken and drain must then report the failure.
        EXPECT_FALSE (accepted && writer.drain());
        EXPECT_EQ (writer.failedErrno(), ENOSPC);
        // After a failure even a one-byte append is refused.
        EXPECT_FALSE (writer.append ("x", 1)) << "bytes are taken after the failure";
    }
    ::close (fd);
    EXPECT_TRUE (pumpUntil ([] { return backgroundWork::runningJobCount() == 0; }, 2000)) << "the worker still runs";
}

TEST_F (DownloadFileWriterTest, AWriterThatIsNotStartedRefusesBytesInsteadOfWaiting)
{
    auto digest = newDigest();
    // -1 is no descriptor and start() is never called, so more than one block's worth must be
    // refused by append or drain rather than block waiting for a worker.
    DownloadFileWriter writer (-1, digest.get());
    const auto bytes = makeInstallerBytes (DownloadFileWriter::blockSize + 1, 5);
    EXPECT_FALSE (writer.append (static_cast<const char*> (bytes.getData()), bytes.getSize()) && writer.drain());
}
} // namespace
