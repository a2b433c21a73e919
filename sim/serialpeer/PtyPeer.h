// A simulated instrument on the far end of a pseudo-terminal. The near end
// (the slave device) is what a program opens as its serial port; the peer
// holds the master and answers what arrives there from a script: each
// complete request (cut at the delimiter, which is not part of it) that has
// an entry gets that entry's reply written back; others get the default
// reply, or nothing when there is none. Everything received is kept.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvsim {

class PtyPeer {
public:
    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    // False when no pseudo-terminal could be made.
    bool ok() const { return master_ >= 0; }
    // The device path a program opens ("/dev/pts/N").
    const std::string& devicePath() const { return slavePath_; }
    // Maps "COM<port>" to the device path in the platform's COM map.
    bool mapTo(int port);

    void setDelimiter(const std::string& delimiter);
    void addReply(const std::string& request, const std::string& reply);
    void setDefaultReply(const std::string& reply);  // empty: stay silent
    // Hands every byte received to the function instead of the script (a
    // simulator that answers by itself, through send()). Set it before start.
    void setReceiver(std::function<void(const std::string& bytes)> receiver);

    // Starts and stops answering (the destructor stops it).
    void start();
    void stop();

    // Writes bytes to the program unasked.
    bool send(const std::string& bytes);
    // The requests received so far (delimiters removed), and every byte.
    std::vector<std::string> requests();
    std::string received();
    // Waits until `count` requests came; false when they did not within
    // `limitMs` (a guard against a hung test, not a measure).
    bool waitForRequests(size_t count, int limitMs = 10000);

private:
    void run();

    int master_ = -1;
    std::string slavePath_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string delimiter_ = "\r\n";
    std::map<std::string, std::string> replies_;
    std::string defaultReply_;
    std::string received_;
    std::string pending_;
    std::vector<std::string> requests_;
    std::function<void(const std::string&)> receiver_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kvsim
