// Whether LM could have reached a display: the cause runrig gives when LM
// failed without one, against listening sockets made here (a local socket
// named by DISPLAY's path form or by WAYLAND_DISPLAY below
// XDG_RUNTIME_DIR, a TCP port 6000 + the display's number on loopback).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

#include "testkit/TempDir.h"
#include "tools/runrig/RigDisplay.h"

namespace {

// A socket listening at a path; closed with the object.
class LocalListener {
public:
    explicit LocalListener(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 4) == 0;
    }
    ~LocalListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

// A TCP socket listening on loopback at port 6000 + a display number free
// here (from 50 up); number() -1 when none could be bound.
class TcpDisplay {
public:
    TcpDisplay() {
        for (int n = 50; n < 300 && number_ < 0; ++n) {
            fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(6000 + n));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 4) == 0) {
                number_ = n;
            } else {
                ::close(fd_);
                fd_ = -1;
            }
        }
    }
    ~TcpDisplay() { close(); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int number() const { return number_; }

private:
    int fd_ = -1;
    int number_ = -1;
};

class RigDisplay : public kvtest::TempDirTest {
protected:
    // The environment the cause is read from: these variables, no other.
    std::string cause(const std::map<std::string, std::string>& variables) {
        return kvrunrig::noDisplayCause([&variables](const char* name) -> const char* {
            const auto it = variables.find(name);
            return it == variables.end() ? nullptr : it->second.c_str();
        });
    }
    static std::string because(const std::string& words) {
        return "no display could be reached (" + words + "); runrig --lm --auto runs LM without one";
    }
};

TEST_F(RigDisplay, TheCauseNamesTheDisplaysThatAnswerNone) {
    LocalListener x(file("x0"));
    LocalListener wayland(file("wayland-0"));
    ASSERT_TRUE(x.ok() && wayland.ok());
    const std::string none = file("none") + ":0";
    const struct {
        const char* name;
        std::map<std::string, std::string> environment;
        std::string cause;
    } cases[] = {
        // A platform named: the display is not what failed.
        {"a platform named", {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", none}}, ""},
        {"nothing set", {}, because("neither DISPLAY nor WAYLAND_DISPLAY is set")},
        // An empty value is no value.
        {"both empty", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
         because("neither DISPLAY nor WAYLAND_DISPLAY is set")},
        {"an X display that answers", {{"DISPLAY", file("x0") + ":0"}}, ""},
        {"an X display that answers, a Wayland one not", {{"DISPLAY", file("x0") + ":0.0"}, {"WAYLAND_DISPLAY", "w"}},
         ""},
        {"an X display that does not", {{"DISPLAY", none}},
         because("DISPLAY \"" + none + "\" names no display, WAYLAND_DISPLAY is not set")},
        {"an X display without a number", {{"DISPLAY", "unix"}},
         because("DISPLAY \"unix\" names no display, WAYLAND_DISPLAY is not set")},
        {"a Wayland display below the runtime folder", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", dir()}},
         ""},
        {"a Wayland display by its path", {{"WAYLAND_DISPLAY", file("wayland-0")}}, ""},
        {"a Wayland display that does not answer", {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", dir()}},
         because("WAYLAND_DISPLAY \"wayland-1\" names no display, DISPLAY is not set")},
        {"neither answers", {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", dir()}, {"DISPLAY", none}},
         because("DISPLAY \"" + none + "\" names no display, WAYLAND_DISPLAY \"wayland-1\" names no display")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cause(c.environment), c.cause);
    }
}

// A display on a host: TCP port 6000 + its number, answering while
// something listens there.
TEST_F(RigDisplay, AnXDisplayOnAHostIsReachedAtPort6000PlusItsNumber) {
    TcpDisplay display;
    ASSERT_GE(display.number(), 0) << "no port from 6050 up could be bound";
    const std::string name = "127.0.0.1:" + std::to_string(display.number());
    EXPECT_TRUE(kvrunrig::xDisplayAnswers(name));
    EXPECT_TRUE(kvrunrig::xDisplayAnswers(name + ".0"));
    // Nothing listens there once it is closed; a display without a number
    // names none.
    display.close();
    EXPECT_FALSE(kvrunrig::xDisplayAnswers(name));
    EXPECT_FALSE(kvrunrig::xDisplayAnswers("127.0.0.1:"));
}

}  // namespace
