// The control base: what every control of the system offers a host,
// whether it is a widget (the plate control, the graph control) or not (the
// algorithms control). A host calls members by dispatch id through
// invoke(), connects sinks to events by id, saves and loads the control's
// state and has it print into any QPainter.
//
// Controls are apartment-threaded: every call runs on the thread that made
// the control; invoke() from another thread answers RPC_E_WRONG_THREAD.
// Failures cross as result codes; exceptions stay inside invoke().
#pragma once

#include "controls/framework/Dispatch.h"
#include "controls/framework/PropExchange.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>

class QPainter;
class QRect;
class QWidget;

namespace kvctl {

class Control {
public:
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    virtual const DispatchTable& dispatchTable() const = 0;
    virtual const EventTable& eventTable() const = 0;
    virtual std::string classId() const = 0;
    // The control's window; null for a control without one.
    virtual QWidget* widget() { return nullptr; }

    // Calls member `id`. `result` receives a get's or a method's value;
    // `error`, when given, the text of a failure.
    HRESULT invoke(int id, InvokeKind kind, const Args& args, Variant* result = nullptr,
                   std::string* error = nullptr);
    // The same by member name.
    HRESULT invoke(const std::string& name, InvokeKind kind, const Args& args, Variant* result = nullptr,
                   std::string* error = nullptr);

    // Connects a sink to event `eventId`; a cookie (> 0), or 0 when the
    // control has no such event.
    using Sink = std::function<void(const Args&)>;
    int connect(int eventId, Sink sink);
    void disconnect(int cookie);

    // The control's handle (see Handles.h), valid while it lives.
    uint32_t handle() const { return handle_; }
    bool onOwnThread() const { return std::this_thread::get_id() == thread_; }

    // Persistence: the little-endian property stream, the named bag, and a
    // reset to the defaults. Loading a stream that ends early gives the
    // defaults for what is missing.
    bool saveStream(std::string& out);
    bool loadStream(const std::string& data);
    void saveBag(PropertyBag& bag);
    void loadBag(const PropertyBag& bag);
    void resetState();
    // Loads the record a host's dialog keeps for the control: a 32-bit
    // prefix that is 0, then the property stream. False for another prefix.
    bool loadDialogRecord(const std::string& record);

    // The extent in HIMETRIC (0.01 mm), as the host's dialog keeps it.
    int32_t extentWidth() const { return extentW_; }
    int32_t extentHeight() const { return extentH_; }
    virtual void setExtent(int32_t width, int32_t height);

    // Draws the control into `painter` inside `bounds`.
    virtual void printTo(QPainter* painter, const QRect& bounds);

    bool modified() const { return modified_; }
    void setModifiedFlag(bool on = true) { modified_ = on; }

protected:
    Control();
    // The control's exchange of its persisted properties; it starts with
    // exchangeVersion and exchangeBase.
    virtual void doPropExchange(PropExchange& px);
    // The framework's part: the extent and the stock-property mask.
    void exchangeBase(PropExchange& px);
    // Fires event `eventId` to every connected sink, synchronously.
    void fire(int eventId, const Args& args = {});

    int32_t extentW_ = 2540;
    int32_t extentH_ = 2540;

private:
    std::thread::id thread_;
    uint32_t handle_ = 0;
    bool modified_ = false;
    int nextCookie_ = 1;
    struct Connection {
        int cookie;
        int eventId;
        Sink sink;
    };
    std::vector<Connection> sinks_;
};

}  // namespace kvctl
