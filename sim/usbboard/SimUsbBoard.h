// A simulated USB board behind the user-mode device API: a device host whose
// driver moves the board's data as its bulk pipes would. Each read is one
// bulk IN transfer: it completes with what the board sends next, at most the
// read length (what is left of a longer message goes to the next read). Each
// write is one bulk OUT transfer of a whole command text.
//
// Behaviours:
//   Echo      every write completes at once and its bytes come back
//   Scripted  every write completes at once; a command (the written text
//             without its trailing CR and LF) that has a scripted reply gets
//             it, others the default reply (or nothing)
//   Silent    the board never takes data off the OUT pipe and never sends:
//             reads and writes stay in flight until they are cancelled
//   Stall     the board's pipes are stalled: every transfer fails
// Like the board's own driver it lets one handle in at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DeviceHost.h"

namespace kvsim {

class SimUsbBoard : public kvplat::DeviceDriver {
public:
    enum class Mode { Echo, Scripted, Silent, Stall };

    explicit SimUsbBoard(Mode mode = Mode::Echo);
    ~SimUsbBoard() override;

    // Serves the board at `path` and, when a class is given, registers it
    // there in the device registry. 0 or a system error number.
    uint32_t start(const std::string& path, const std::string& classGuid = std::string());
    void stop();
    const std::string& path() const { return path_; }

    void setMode(Mode mode);
    void addReply(const std::string& command, const std::string& reply);
    void setDefaultReply(const std::string& reply);
    void addControlReply(uint32_t code, const std::string& output);
    // In the Scripted mode, hands every write's data to the function instead
    // of the script (a simulator that answers by itself, through send()).
    // Set it before start.
    void setReceiver(std::function<void(const std::string& data)> receiver);
    // The board sends bytes unasked.
    void send(const std::string& bytes);

    // What happened so far.
    int readsStarted();
    int readsCancelled();
    int writesCancelled();
    std::vector<std::string> writes();  // completed writes' data, whole
    size_t openHandles();

    // DeviceDriver
    uint32_t create(uint64_t handle, uint32_t access) override;
    void close(uint64_t handle) override;
    void dispatch(const kvplat::DeviceRequestPtr& request) override;
    void cancel(const kvplat::DeviceRequestPtr& request) override;

private:
    void deliverLocked(std::vector<std::pair<kvplat::DeviceRequestPtr, std::string>>& out);
    static void complete(std::vector<std::pair<kvplat::DeviceRequestPtr, std::string>>& out);

    std::unique_ptr<kvplat::DeviceHost> host_;
    std::string path_;
    std::mutex mutex_;
    Mode mode_;
    std::map<std::string, std::string> replies_;
    std::string defaultReply_;
    std::map<uint32_t, std::string> controls_;
    std::deque<std::string> outgoing_;
    std::deque<kvplat::DeviceRequestPtr> reads_;
    std::vector<kvplat::DeviceRequestPtr> heldWrites_;
    std::vector<std::string> writes_;
    std::function<void(const std::string&)> receiver_;
    int handles_ = 0;
    int readsStarted_ = 0;
    int readsCancelled_ = 0;
    int writesCancelled_ = 0;
};

}  // namespace kvsim
