#pragma once

#include <juce_core/juce_core.h>

#include <openssl/evp.h>

#include <memory>

/** The writing half of an installer transfer. The receiving thread hands the body over in whatever pieces TLS gives
    it; a worker of the writer's own hashes them and writes them to the partial file, so that the hash and the writes
    run beside the network and TLS work instead of after it on the same thread.

    The bytes are hashed and written in the order they were handed over, at the descriptor's current offset, and
    writeback to the disk is started after each write so that the flush before the promotion has little left to
    wait for. At most blockCount blocks are in flight: a receiver faster than the disk waits for a free one.

    Used by one thread (the transfer's); the worker touches only the descriptor, the digest and its blocks.
*/
class DownloadFileWriter
{
public:
    /** Bytes handed to the worker at a time (hashed in one go, written in a few writes). */
    static constexpr size_t blockSize = 2 << 20;
    static constexpr int blockCount = 4;

    /** Writes to the descriptor and continues the digest; neither is owned, and both must outlive the writer. */
    DownloadFileWriter (int fd, EVP_MD_CTX* digest);

    /** Stops the worker, dropping what it has not written yet, and waits for it to let go of the descriptor. */
    ~DownloadFileWriter();

    /** Starts the worker. False when no thread could be started. */
    bool start();

    /** Copies the bytes in, waiting while every block is queued for the worker. False once a write has failed. */
    bool append (const char* data, size_t size);

    /** Hands over what is gathered and waits until every byte appended so far is hashed and in the file. False when
        a write failed (failedErrno() says why); what followed the failed write was neither hashed nor written. */
    bool drain();

    /** errno of the write that failed, or 0. */
    int failedErrno() const;

private:
    struct State;

    bool handOverCurrent();

    std::shared_ptr<State> state;
    int current = -1;         // the block being filled by the receiving thread
    size_t currentFilled = 0; // bytes in it

    JUCE_DECLARE_NON_COPYABLE (DownloadFileWriter)
};
