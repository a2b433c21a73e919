// The hosts' side of the Wellmap and Curvex controls: a control made by its
// ProgID through the control framework (never by linking its classes) and
// called by dispatch id. The first call of each id checks once that the id
// names the member the caller means; a wrong id is logged and its calls are
// skipped. Events reach callbacks through Control::connect.
#pragma once

#include "controls/framework/Control.h"

#include <QRect>

#include <array>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>

class QPainter;
class QWidget;

class HostedControl {
public:
    explicit HostedControl(std::string progId);
    virtual ~HostedControl();
    HostedControl(const HostedControl&) = delete;
    HostedControl& operator=(const HostedControl&) = delete;

    // Makes the control and places its window, when it has one, in `parent`
    // at `rect` (an empty rectangle keeps its size). False, logged as
    // "CreateControl: <ProgID> could not be created: <reason>", when the
    // control cannot be made; the dialog hosting it then fails.
    bool Create(QWidget* parent = nullptr, const QRect& rect = QRect());
    void Destroy();
    bool created() const { return control_ != nullptr; }
    const std::string& progId() const { return progId_; }
    kvctl::Control* control() const { return control_.get(); }
    QWidget* widget() const;

    // Connects a callback to an event of the control (its event id); a
    // cookie, 0 when nothing is connected.
    int connect(int eventId, kvctl::Control::Sink sink);
    void disconnect(int cookie);

    // The control draws itself into `bounds` of `painter`.
    void PrintTo(QPainter* painter, const QRect& bounds);

    // Whether `id` names `name` in the control's table (checked once).
    bool checkMember(int id, const char* name);

    // Sees every call (dispatch id, kind, arguments) before it is made.
    std::function<void(int id, kvctl::InvokeKind kind, const kvctl::Args& args)> observer;

protected:
    kvctl::Variant call(int id, const char* name, kvctl::InvokeKind kind, const kvctl::Args& args);
    kvctl::Variant method(int id, const char* name, const kvctl::Args& args = {}) {
        return call(id, name, kvctl::InvokeKind::Method, args);
    }
    kvctl::Variant get(int id, const char* name, const kvctl::Args& args = {}) {
        return call(id, name, kvctl::InvokeKind::PropGet, args);
    }
    void put(int id, const char* name, const kvctl::Args& args) { call(id, name, kvctl::InvokeKind::PropPut, args); }

    // Arguments of the calls; a colour (0x00BBGGRR) goes as a long.
    static kvctl::Variant L(int32_t v) { return kvctl::Variant::fromLong(v); }
    static kvctl::Variant F(float v) { return kvctl::Variant::fromFloat(v); }
    static kvctl::Variant D(double v) { return kvctl::Variant::fromDouble(v); }
    static kvctl::Variant B(bool v) { return kvctl::Variant::fromBool(v); }
    static kvctl::Variant S(const std::string& v) { return kvctl::Variant::fromString(v); }
    static kvctl::Variant C(uint32_t v) { return kvctl::Variant::fromLong(int32_t(v)); }

    struct MemberName {
        int id;
        const char* name;
    };
    // checkMember for each; false when any id names another member.
    bool checkMembers(std::initializer_list<MemberName> members);

    static int32_t asLong(const kvctl::Variant& v);
    static float asFloat(const kvctl::Variant& v);
    static bool asBool(const kvctl::Variant& v);
    static std::string asString(const kvctl::Variant& v);

private:
    std::string progId_;
    std::unique_ptr<kvctl::Control> control_;
    // The answers of checkMember by id and name.
    std::map<std::pair<int, std::string>, bool> checked_;
    // The last answer by id (below kFastIds) with the name pointer it was
    // asked with: the wrappers' calls, many thousands a tick, skip the map.
    struct FastCheck {
        const char* name = nullptr;
        bool good = false;
    };
    static constexpr size_t kFastIds = 256;
    std::array<FastCheck, kFastIds> fast_{};
};

