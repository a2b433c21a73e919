// The medium of message files: programs sharing a folder each read the FIFO
// file named after themselves and write the one named after the message's
// destination. Each operation opens the FIFO with its lock file and closes it
// again, so programs take turns on each file.
//
// A message without destination (delimited links) goes to the peer named in
// the own name as "own:peer"; without a peer such a write is refused (2).
//
// A read first looks at the own file's header without its lock: when the
// header shows a valid, empty queue there is nothing to take, and nothing is
// locked, opened for writing or changed. The receive thread's pause ends
// early when the own file changes (a notification on the folder).
#pragma once

#include "communication/Mediums/Medium.h"

class FileMedium : public Medium {
public:
    static constexpr size_t kMaxName = 255;

    explicit FileMedium(const MediumParams& params);
    ~FileMedium() override;

    int Open(const MediumParams& params) override;
    int IsOpen() override;
    int Close() override;
    const ErrorInfo& GetError() const override;
    int Write(const void* data, uint32_t length, const char* destination) override;
    int Read(void* buffer, uint32_t* length) override;
    int PeerName(int which, size_t size, char* text) override;
    int WaitForInput(int wake, long ms) override;

private:
    int PathOf(const char* name, char* path, size_t size);
    // True when the own file's header shows a valid empty queue that the
    // locked read would leave as it is.
    bool SurelyEmpty(const char* path);
    void WatchFolder();
    void CloseWatch();
    void DrainWatch();

    int peekFd_ = -1;   // the own file, read-only, for SurelyEmpty
    int watchFd_ = -1;  // notifications of the folder
    ErrorInfo error_;
    char folder_[kMaxName + 1] = {};
    char ownName_[kMaxName + 1] = {};  // the part before a colon
    char peerName_[kMaxName + 1] = {};  // the part after it, if any
};
