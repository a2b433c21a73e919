/*
 * Builds and runs the master view: a themed dialog with quick-load drop-downs for master, plate
 * and protocol files, a user list, an instrument chooser, a plate picture with a dye-count grid,
 * and a protocol graph with its summary labels. Create builds every control with an id, and
 * OnInitDialog then loads the instrument families and units, picks the start-up instrument and
 * opens the most recent master. The Update*Summary methods read the current slot's run to refill
 * the labels, grid, picture and drop-downs, and ApplyEnableRule enables controls by the slot's
 * state. Choosing an instrument goes through OnInstrumentChosen to doInitInstr, which repoints the
 * unit paths and the slot's RIP and restarts status monitoring through masterViewHooks.
 * DestroyWindow detaches every callback before it deletes the dialog.
 */
#include "gui/run/FrmMast.h"

#include "communication/utilities/Logger.h"
#include "analysis/CRun.h"
#include "core/CProtocol.h"
#include "core/CStepEnd.h"
#include "core/OptionMap.h"
#include "gui/documents/DocumentFiles.h"
#include "gui/documents/DocumentLayer.h"
#include "gui/kit/ColorManager.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/ThemedDialog.h"
#include "gui/run/MasterSummary.h"
#include "gui/run/StatusMonitor.h"
#include "gui/setup/ProtocolGraph.h"
#include "gui/setup/ProtocolProfile.h"
#include "gui/app/ManageUsersDlg.h"
#include "gui/app/SlotTable.h"
#include "gui/app/Users.h"
#include "gui/app/ViewSwitch.h"
#include "gui/app/WorkFolders.h"
#include "platform/AppFiles.h"
#include "platform/AtomicSave.h"
#include "ui/Seams.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

// Event codes passed to NotifyRunEvent: the first after a master is loaded or a run is repeated,
// the second when the plate or protocol set-up is opened for editing.
constexpr int kRunEventMasterLoaded = 0x2102;
constexpr int kRunEventSetupEdit = 0x5000;

// The drop-down of a file list: remembers its text when its list opens and
// tells when it closes.
class MastComboBox : public QComboBox {
public:
    explicit MastComboBox(QWidget* parent) : QComboBox(parent) {}
    std::function<void()> onOpen, onClose;
    // onOpen runs before the base shows the list, so the owner can refill the items while the list
    // is still closed.
    void showPopup() override {
        if (onOpen) onOpen();
        open_ = true;
        QComboBox::showPopup();
    }
    // Qt hides the list also when the box itself is hidden: only a list that
    // was open closes.
    void hidePopup() override {
        QComboBox::hidePopup();
        if (!open_) return;
        // The flag is cleared before the callback, so a callback that hides the list again does
        // not report a second close.
        open_ = false;
        if (onClose) onClose();
    }

private:
    bool open_ = false;
};

// The dialog window: a mouse move over it (outside the grid) ends the hover
// highlight.
class MastDialog : public ThemedDialog {
public:
    // Mouse tracking makes Qt deliver moves with no button pressed; without it mouseMoveEvent
    // would fire only during drags, and the hover highlight would stay.
    MastDialog(int id, QWidget* parent) : ThemedDialog(id, parent, kBackground) { setMouseTracking(true); }
    std::function<void()> onMouseMove;

protected:
    void mouseMoveEvent(QMouseEvent* event) override {
        if (onMouseMove) onMouseMove();
        ThemedDialog::mouseMoveEvent(event);
    }
};

// The pictures of the buttons: 188 New, 185 Edit, 187 Open, 186 Save, 210
// the user manager.
QIcon buttonPicture(int bitmap) {
    // Draws a 16 by 16 picture on a transparent background, so only the drawn shapes show on the
    // button.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    // Any value not listed, 210 included, falls to the default and draws the people picture.
    switch (bitmap) {
    case 188:  // a sheet with a star
        p.setBrush(Qt::white);
        p.drawRect(3, 1, 10, 13);
        p.setBrush(QColor(255, 200, 0));
        p.drawEllipse(9, 0, 6, 6);
        break;
    case 185:  // a pencil
        p.setBrush(QColor(255, 200, 0));
        p.drawPolygon(QPolygon({QPoint(2, 14), QPoint(4, 10), QPoint(12, 2), QPoint(14, 4), QPoint(6, 12)}));
        break;
    case 187:  // an open folder
        p.setBrush(QColor(230, 190, 60));
        p.drawRect(1, 4, 13, 10);
        p.drawRect(1, 2, 5, 2);
        break;
    case 186:  // a disk
        p.setBrush(QColor(40, 60, 160));
        p.drawRect(2, 2, 12, 12);
        p.setBrush(Qt::white);
        p.drawRect(4, 2, 8, 5);
        break;
    default:  // people
        p.setBrush(QColor(80, 120, 200));
        p.drawEllipse(3, 1, 5, 5);
        p.drawEllipse(1, 7, 9, 8);
        p.drawEllipse(9, 3, 4, 4);
        break;
    }
    return QIcon(pixmap);
}

// A folder that must never be a unit's run directory (it is deleted
// recursively): the root, the home folder, the application folder or a
// parent of it.
bool forbiddenRunDirectory(const std::string& path, const std::string& appFolder) {
    // realpath resolves symlinks, "." and "..". A path that does not exist comes back null, and
    // the text is then kept as given. Trailing slashes are trimmed except on "/" itself, so
    // "/data/x/" becomes "/data/x".
    auto canonical = [](const std::string& p) {
        char* real = realpath(p.c_str(), nullptr);
        std::string out = real ? real : p;
        std::free(real);
        while (out.size() > 1 && out.back() == '/') out.pop_back();
        return out;
    };
    const std::string dir = canonical(path);
    // An empty result or the root is refused outright.
    if (dir.empty() || dir == "/") return true;
    const char* home = std::getenv("HOME");
    // Both the HOME variable and the password database are checked, since the two may name
    // different folders.
    if (home && *home && dir == canonical(home)) return true;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && dir == canonical(pw->pw_dir)) return true;
    const std::string app = canonical(appFolder);
    // A parent is matched with a trailing slash. Dir "/opt" with app "/opt/x/app" is refused, but
    // dir "/opt/x" does not match app "/opt/xy", because "/opt/x/" is not a prefix of it.
    return app == dir || app.rfind(dir + "/", 0) == 0;
}

// The value starts at 0 and getInt's result is ignored, so callers read 0 as "not given"
// (doInitInstr asks about plate size only when all four sizes are nonzero).
int intOption(const OptionMap& map, const char* key) {
    int32_t value = 0;
    map.getInt(key, value);
    return value;
}

}  // namespace

// A function-local static: one hooks object, made on first use and shared by every caller. Callers
// test each hook for emptiness before calling it.
MasterViewHooks& masterViewHooks() {
    static MasterViewHooks hooks;
    return hooks;
}

std::string FirstStartMarkerPath(const std::string& appFolder) {
    return appFolder + "/data/" + kvplat::kFirstStartMarker;
}

CFrmMast::CFrmMast() = default;

// The window is destroyed here, so no control callback that holds this view can outlive it.
CFrmMast::~CFrmMast() { DestroyWindow(); }

// ------------------------------------------------------------------- window

QWidget* CFrmMast::window() const { return dialog_; }

// Any earlier window is destroyed first, so a second Create replaces the first. The result is
// false when the plate picture or the graph could not be made; dialog_ still holds the dialog
// then, and DestroyWindow deletes it later. OnInitDialog runs only after BuildControls, because it
// finds controls by their ids.
bool CFrmMast::Create(void* parent, int dialogId) {
    DestroyWindow();
    auto* dialog = new MastDialog(dialogId, static_cast<QWidget*>(parent));
    dialog_ = dialog;
    dialog->onMouseMove = [this] { EndHover(); };
    BuildControls();
    if (!plate_.widget() || !graph_.widget()) return false;
    dialog_->hide();
    OnInitDialog();
    return true;
}

// Every geometry is given in dialog units through dlu. Each control that gets an id can later be
// fetched with control<T>(id), which the summaries and handlers rely on.
void CFrmMast::BuildControls() {
    ThemedDialog* d = dialog_;
    d->resize(d->dlu(0, 0, 606, 404).size());
    auto label = [d](const char* text, int x, int y, int w, int h, int id = 0) {
        auto* l = new QLabel(QString::fromUtf8(text), d);
        l->setGeometry(d->dlu(x, y, w, h));
        if (id) kvui::setControlId(l, id);
        return l;
    };
    auto group = [d](const char* text, int x, int y, int w, int h, int id = 0) {
        auto* g = new QGroupBox(QString::fromUtf8(text), d);
        g->setGeometry(d->dlu(x, y, w, h));
        // A group passes mouse events to the dialog under it, so moving over a group reaches
        // MastDialog's mouseMoveEvent and ends the grid's hover highlight.
        g->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (id) kvui::setControlId(g, id);
        return g;
    };
    auto button = [d](const char* text, int x, int y, int w, int h, int id, int bitmap,
                      std::function<void()> handler) {
        auto* b = kvui::withControlId(new QPushButton(QString::fromUtf8(text), d), id);
        b->setGeometry(d->dlu(x, y, w, h));
        if (bitmap) {
            b->setIcon(buttonPicture(bitmap));
            // The user-manager button shows only its picture.
            if (bitmap == 210) b->setText(QString());
        }
        // The handler is copied into the slot, and the dialog is the connection's context, so the
        // connection goes with the dialog.
        QObject::connect(b, &QPushButton::clicked, d, [handler] { handler(); });
        return b;
    };
    auto radio = [d](const char* text, int x, int y, int id) {
        auto* r = kvui::withControlId(new QRadioButton(QString::fromUtf8(text), d), id);
        r->setGeometry(d->dlu(x, y, 52, 10));
        // All radios share one parent, so Qt's automatic exclusivity would make the six of them
        // one group. Exclusivity is kept per pair by the connections further down instead.
        r->setAutoExclusive(false);
        return r;
    };
    auto combo = [this, d](int x, int y, int w, int h, int id, int which) {
        auto* c = kvui::withControlId(new MastComboBox(d), id);
        const QRect r = d->dlu(x, y, w, h);
        // Only the width of the given rectangle is used. The box's height is fixed at 12 dialog
        // units, so h does not affect the box.
        c->setGeometry(r.x(), r.y(), r.width(), d->dlu(0, 0, 0, 12).height());
        // Lists with a which of 0 to 3 refill on opening and restore on closing. The instrument
        // list passes -1 and gets only its own onClose.
        if (which >= 0) {
            c->onOpen = [this, id] { OnListOpened(id); };
            c->onClose = [this, id] { OnListClosed(id); };
        }
        return c;
    };
    using namespace mastid;
    label("!Master File", 8, 6, 66, 10);
    button("New", 19, 19, 43, 13, kNewMaster, 188, [this] { OnNewMaster(); });
    button("Open", 19, 34, 43, 13, kOpenMaster, 187, [this] { OnOpenMaster(); });
    button("Save", 19, 49, 43, 13, kSaveMaster, 186, [this] { OnSaveMaster(); });
    group("!Quick Load", 85, 19, 187, 43, 1311);
    combo(149, 34, 112, 86, kMasterList, 0);
    radio("Masters", 95, 34, kMastersRadio);
    radio("Data Files", 95, 47, kMasterDataRadio);
    button("&Prepare New Run", 293, 20, 100, 16, kPrepareNewRun, 0, [this] { PrepareRunFromData(false); });
    button("&Repeat This Run", 293, 43, 100, 16, kRepeatRun, 0, [this] { PrepareRunFromData(true); });
    label("!User", 417, 19, 93, 10);
    QComboBox* users = combo(417, 32, 99, 50, kUserList, 3);
    // The user-manager button is handed the user list, which it can refill.
    button("", 526, 32, 15, 13, kManageUsers, 210, [this, users] { OnManageUsers(users, dialog_); });
    group("!Instrument", 19, 65, 581, 43, kInstrumentGroup);
    label("Instrument Name:", 27, 84, 60, 12, kInstrumentLabel);
    // combo always makes a MastComboBox, so the cast reaches its onClose.
    auto* instruments = static_cast<MastComboBox*>(combo(91, 83, 107, 64, kInstrumentList, -1));
    // The instrument is taken when its list closes, not through activated, so merely reopening the
    // list and closing it again also runs OnInstrumentChosen.
    instruments->onClose = [this] { OnInstrumentChosen(); };
    // The details label lies over the instrument label and list; UpdateMasterSummary shows either
    // the details or the list, depending on the slot's state.
    QLabel* details = label("Instrument Details:", 27, 76, 278, 28, kDetails);
    details->setWordWrap(true);
    // The three instrument buttons are made hidden, and UpdateMasterSummary hides them again on
    // every refresh.
    button("Reinitialize the Instrument", 220, 84, 100, 12, kReinitialize, 0, [this] { ReinitializeInstrument(); })
        ->hide();
    button("Set as Default Instrument", 342, 84, 100, 12, kSetDefault, 0, [this] { SetDefaultInstrument(); })->hide();
    button("Scan for Instruments", 464, 84, 100, 12, kScan, 0, [this] { ScanForInstruments(); })->hide();

    group("!Plate Setup", 19, 110, 581, 145, 1039);
    button("New", 27, 121, 43, 13, kNewPlate, 188, [this] { OnNewPlate(); });
    button("Edit", 27, 136, 43, 13, kEditPlate, 185, [this] { OnEditPlate(); });
    button("Open", 27, 151, 43, 13, kOpenPlate, 187, [this] { OnOpenPlate(); });
    button("Save", 27, 166, 43, 13, kSavePlate, 186, [this] { OnSavePlate(); });
    group("!Quick Load", 101, 121, 187, 43, 1326);
    combo(165, 135, 112, 86, kPlateList, 1);
    radio("Plates", 111, 135, kPlatesRadio);
    radio("Data Files", 111, 148, kPlateDataRadio);
    label("!Plate", 89, 178, 40, 10);
    label("Unknown", 97, 192, 52, 10, kPlateName);
    grid_ = kvui::withControlId(new GridCtrl(d), kDyeGrid);
    grid_->setGeometry(d->dlu(173, 171, 206, 78));
    grid_->SetEditable(false);
    grid_->setMouseTracking(true);
    grid_->onNotify = [this](const GridNotify& n) {
        if (n.code == NM_HOVER) OnGridHover(n.row, n.column);
    };
    // The hidden placeholder only gives the area into which UpdatePlateSummary fits the plate
    // picture when the plate size changes.
    group("Plate Placeholder", 385, 123, 203, 127, kPlatePlaceholder)->hide();
    // The picture gets its id only when creation succeeded; otherwise Create returns false once
    // building ends.
    if (plate_.Create(d, d->dlu(385, 117, 207, 135)) && plate_.widget())
        kvui::setControlId(plate_.widget(), kPlatePicture);

    group("!Protocol Setup", 19, 259, 581, 138, 1047);
    button("New", 28, 268, 43, 13, kNewProtocol, 188, [this] { OnNewProtocol(); });
    button("Edit", 28, 283, 43, 13, kEditProtocol, 185, [this] { OnEditProtocol(); });
    button("Open", 28, 298, 43, 13, kOpenProtocol, 187, [this] { OnOpenProtocol(); });
    button("Save", 28, 313, 43, 13, kSaveProtocol, 186, [this] { OnSaveProtocol(); });
    group("!Quick Load", 103, 265, 187, 43, 1310);
    combo(167, 279, 112, 86, kProtocolList, 2);
    radio("Protocols", 113, 279, kProtocolsRadio);
    radio("Data Files", 113, 292, kProtocolDataRadio);
    if (graph_.Create(d, d->dlu(297, 268, 289, 119)) && graph_.widget())
        kvui::setControlId(graph_.widget(), kProfileGraph);
    // Six summary rows, each a caption and a value label 13 dialog units apart (from y 313 to
    // 378). UpdateProtocolSummary later sets the value labels by their ids, and the last one is 20
    // units high so two lines of lid text fit.
    const char* captions[6] = {"!Plate Reads",       "!Melting Curves",      "!Estimated Duration",
                               "!Reaction Volume",   "!Temperature Control", "!Lid Temperature"};
    const int values[6] = {kPlateReads, kMeltCurves, kDuration, kVolume, kControlMode, kLid};
    const char* initial[6] = {"0", "0", "00:00:00", "0 ul", "", ""};
    for (int i = 0; i < 6; ++i) {
        const int y = 313 + 13 * i;
        label(captions[i], i < 3 ? 80 : 80, y, 100, 10);
        label(initial[i], 185, y, 100, i == 5 ? 20 : 10, values[i])->setWordWrap(true);
    }

    // The radio pairs: one of each pair checked.
    const int pairs[3][2] = {{kMastersRadio, kMasterDataRadio}, {kPlatesRadio, kPlateDataRadio},
                             {kProtocolsRadio, kProtocolDataRadio}};
    for (const auto& pair : pairs) {
        QRadioButton* a = control<QRadioButton>(pair[0]);
        QRadioButton* b = control<QRadioButton>(pair[1]);
        // Clicking either radio of a pair checks it and unchecks its partner; the comma operator
        // runs both calls.
        QObject::connect(a, &QRadioButton::clicked, d, [a, b] { a->setChecked(true), b->setChecked(false); });
        QObject::connect(b, &QRadioButton::clicked, d, [a, b] { b->setChecked(true), a->setChecked(false); });
    }
    for (int which = 0; which < 3; ++which) {
        QComboBox* list = fileList(which);
        // activated is emitted only on a user's choice, not on setCurrentIndex, so the refills and
        // restorations in the handlers never load a file.
        QObject::connect(list, qOverload<int>(&QComboBox::activated), d,
                         [this, which](int index) { OnFileChosen(which, index); });
    }
    QObject::connect(users, qOverload<int>(&QComboBox::activated), d, [users](int) { OnUserChosen(users); });

    // The plate-read time from the instrument start.
    dialog_->kit().onMessage(kMsgPlateReadTime, [this](uintptr_t, intptr_t value) -> intptr_t {
        OnPlateReadTime(static_cast<int>(value));
        return 0;
    });
}

// Moves the dialog but leaves its size alone; false when no window exists.
bool CFrmMast::SetWindowPos(const kvui::ScreenRect& rect) {
    if (!dialog_) return false;
    dialog_->move(rect.x, rect.y);
    return true;
}

void CFrmMast::ShowView(bool show) {
    if (dialog_) dialog_->setVisible(show);
}

void CFrmMast::RedrawNow() {
    if (dialog_) dialog_->repaint();
}

// The slot's run-event callback is dropped first, and the plate and graph are destroyed before the
// window. dialog_ and grid_ are nulled before the delete, so any call that arrives during the
// deletion finds no window.
void CFrmMast::DestroyWindow() {
    SetRunEventMasterView(theSlotTable().currentSlot, {});
    plate_.Destroy();
    graph_.Destroy();
    QWidget* window = dialog_.data();
    dialog_ = nullptr;
    grid_ = nullptr;
    if (!window) return;
    // Nothing of the view is called back while its window goes.
    for (MastComboBox* box : window->findChildren<MastComboBox*>()) box->onOpen = box->onClose = nullptr;
    for (GridCtrl* grid : window->findChildren<GridCtrl*>()) grid->onNotify = nullptr;
    static_cast<MastDialog*>(window)->onMouseMove = nullptr;
    // Deleting the dialog also deletes every control it parents.
    delete window;
}

// Index 0 to 3 gives the master, plate, protocol or user list; anything else gives null.
QComboBox* CFrmMast::fileList(int which) const {
    static const int ids[4] = {mastid::kMasterList, mastid::kPlateList, mastid::kProtocolList, mastid::kUserList};
    return which >= 0 && which < 4 ? control<QComboBox>(ids[which]) : nullptr;
}

// Index 0 to 2 gives the data-file radio of the master, plate or protocol list; anything else
// gives null.
QRadioButton* CFrmMast::dataRadio(int which) const {
    static const int ids[3] = {mastid::kMasterDataRadio, mastid::kPlateDataRadio, mastid::kProtocolDataRadio};
    return which >= 0 && which < 3 ? control<QRadioButton>(ids[which]) : nullptr;
}

// ---------------------------------------------------------- initialisation

bool CFrmMast::OnInitDialog() {
    using namespace mastid;
    // 1. The themed initialisation.
    dialog_->InitDialog();
    // 2 and 3. Pictures are on the buttons; the drop-downs' tips.
    for (int which = 0; which < 3; ++which) fileList(which)->setToolTip(QStringLiteral("Hello World!"));
    // 4. The users, "Shared" selected.
    QComboBox* users = fileList(3);
    // The list is refilled, and "Shared" is selected only when it exists; otherwise the selection
    // is whatever the fill left.
    FillUserDropDown(users);
    const int shared = users->findText(QStringLiteral("Shared"), Qt::MatchExactly);
    if (shared >= 0) users->setCurrentIndex(shared);
    // 5. Files, not data files.
    for (int id : {kMastersRadio, kPlatesRadio, kProtocolsRadio}) control<QRadioButton>(id)->setChecked(true);
    for (int id : {kMasterDataRadio, kPlateDataRadio, kProtocolDataRadio}) control<QRadioButton>(id)->setChecked(false);
    // 6. The families and the scan.
    discovery_.setAppFolder(appPaths().appFolder);
    discovery_.LoadInstrumentFamilies();
    discovery_.InstrumentInitMap();
    // 7. The import offer, once per installation.
    const std::string marker = FirstStartMarkerPath(appPaths().appFolder);
    struct stat st;
    // The offer appears only when the marker file is missing and a detector was seen. The marker
    // is written whatever the answer, so the question is not asked again; if the write fails, this
    // is logged and the offer returns at the next start.
    if (stat(marker.c_str(), &st) != 0 && discovery_.daqDetectorSeen) {
        const int answer = MessageBoxType(
            kvui::MB_YESNO, "%s",
            "Lumetra Monitor has determined that an Lumetra and/or Lumetra2\nmay be attached to this "
            "computer.\n\nWould you like Lumetra Monitor to scan for previous settings?\n");
        if (answer == kvui::IDYES && masterViewHooks().importSettings)
            masterViewHooks().importSettings(dialog_, appPaths().unitFolder);
        if (!kvplat::saveFile(marker, ""))
            LogDiagF("CFrmMast::OnInitDialog():  the first-start marker \"%s\" could not be written.", marker.c_str());
    }
    // 8. The units and the start-up choice.
    discovery_.LoadInstrumentUnits();
    // Selecting the start-up instrument runs OnInstrumentChosen, and so doInitInstr, for it.
    SelectStartupInstrument();
    // 9. Start-up changes are no changes.
    InstrumentSlot& slot = curSlot();
    // The snapshot makes FTdocChanged see the start-up state of the plate as unchanged.
    if (slot.run.hasRun()) FTsnapshotDoc(slot.plateRecord, slot.run);
    // 10. The most recent master.
    if (slot.masterRecord.sourceKind == DocNone) {
        std::string path = MostRecentMasterPath(appPaths().appFolder);
        // When the most recent master cannot be opened, a new master is made instead.
        if (!FTopenFile(DocMaster, path, false, true, false)) FTnewMaster();
        NotifyRunEvent(kRunEventMasterLoaded, 0);
    }
    // 11.
    QPointer<ThemedDialog> guard(dialog_);
    SetRunEventMasterView(theSlotTable().currentSlot, [this, guard](int) {
        if (guard) ApplyEnableRule();
    });
    UpdateMasterSummary();
    // Plate-read time reports that arrive before this point are ignored.
    initialised_ = true;
    return true;
}

// ----------------------------------------------------------------- summaries

void CFrmMast::SetDropDown(int which, const std::string& name, const std::string& path) {
    // Any which outside 0 to 2 is logged and ends the program.
    if (which < 0 || which > 2) {
        LogDiagF("In CFrmMast:SetDropDown: which = %i.  Bye", which);
        std::abort();
    }
    QComboBox* list = fileList(which);
    // The tooltip shows the document's path, cut to 255 characters.
    list->setToolTip(QString::fromStdString(path.substr(0, 255)));
    // The name is inserted at the top and selected. Callers clear the list first, so until it is
    // opened it holds only the current document.
    list->insertItem(0, QString::fromStdString(name));
    list->setCurrentIndex(0);
}

// The plate and protocol summaries are refreshed first, then the master list, the instrument area
// and the enabled state.
void CFrmMast::UpdateMasterSummary() {
    using namespace mastid;
    if (!dialog_) return;
    UpdatePlateSummary();
    UpdateProtocolSummary();
    InstrumentSlot& slot = curSlot();
    QComboBox* masters = fileList(0);
    masters->clear();
    const DropDownName name = DocumentDropDownName(DocMaster, slot.masterRecord, appPaths().appFolder);
    SetDropDown(0, name.name, name.path);
    const bool data = slot.masterRecord.sourceKind == DocData;
    control<QRadioButton>(kMasterDataRadio)->setChecked(data);
    control<QRadioButton>(kMastersRadio)->setChecked(!data);

    // An idle slot shows the instrument chooser. Otherwise the details label shows text built from
    // the run's machine information and time stamp, both empty when there is no run.
    const bool idle = slot.state == SlotIdle;
    control<QWidget>(kInstrumentLabel)->setVisible(idle);
    control<QWidget>(kInstrumentList)->setVisible(idle);
    QLabel* details = control<QLabel>(kDetails);
    details->setVisible(!idle);
    if (!idle) {
        OptionMap info;
        std::string stamp;
        if (slot.run.hasRun()) {
            slot.run.getMachInfo(info);
            stamp = slot.run.getRun()->getRunData().getTimeStamp();
        }
        details->setText(QString::fromStdString(InstrumentDetailsText(info, stamp)));
    }
    for (int id : {kReinitialize, kSetDefault, kScan}) control<QWidget>(id)->hide();
    ApplyEnableRule();
}

// The file controls are enabled only while the slot is idle. Prepare and Repeat are enabled only
// while a run is shown. Controls not listed here, such as Edit plate and the Save buttons, are
// left as they are.
void CFrmMast::ApplyEnableRule() {
    using namespace mastid;
    if (!dialog_) return;
    const int state = curSlot().state;
    const bool idle = state == SlotIdle;
    for (int id : {kNewMaster, kOpenMaster, kNewPlate, kOpenPlate, kNewProtocol, kOpenProtocol, kEditProtocol,
                   kMasterList, kPlateList, kProtocolList, kMastersRadio, kMasterDataRadio, kPlatesRadio,
                   kPlateDataRadio, kProtocolsRadio, kProtocolDataRadio})
        control<QWidget>(id)->setEnabled(idle);
    for (int id : {kPrepareNewRun, kRepeatRun}) control<QWidget>(id)->setEnabled(state == SlotShowingRun);
}

// Without a window or a run nothing changes, so the grid and picture keep their last contents.
void CFrmMast::UpdatePlateSummary() {
    using namespace mastid;
    InstrumentSlot& slot = curSlot();
    CoreInterface& run = slot.run;
    if (!dialog_ || !run.hasRun()) return;
    const std::string plateName = run.getPlateName();
    control<QLabel>(kPlateName)->setText(QString::fromStdString(plateName.empty() ? "Unknown" : plateName));

    const int rows = run.getRows(), columns = run.getColumns();
    // The picture is refitted only when the number of rows or columns changes.
    if (plate_.widget() && (plate_.Getrows() != rows || plate_.Getcolumns() != columns)) {
        const QRect area = control<QWidget>(kPlatePlaceholder)->geometry();
        plate_.widget()->setGeometry(FitGridRect(area, rows, columns, false, true));
        plate_.Setrows(rows);
        plate_.Setcolumns(columns);
    }
    bool fixed = false;
    theSlotTable().preferences.getBool(kPrefFixedWellSections, fixed);
    const int dyes = run.getDyeCount();
    // With fixed sections there is one section per colour, otherwise one per dye, and never fewer
    // than one. For example, 3 colours in fixed mode give 3 sections; 0 dyes outside fixed mode
    // give 1.
    sections_ = fixed ? std::max(1, static_cast<int>(run.getColorCount())) : std::max(1, dyes);
    const int wells = run.getWellCount();
    plate_.SetNumWellSections(sections_);
    for (int w = 0; w < wells; ++w)
        for (int s = 0; s < sections_; ++s) plate_.SetWellSectionColor(w, s, GetContentCOlor1(0));

    std::vector<std::string> dyeNames;
    for (int d = 0; d < dyes; ++d) dyeNames.push_back(run.getDyeName(d));
    std::vector<std::array<int, 5>> counts(size_t(dyes), std::array<int, 5>{0, 0, 0, 0, 0});
    bool passive = false;
    wellDyes_.assign(size_t(wells), {});
    for (int w = 0; w < wells; ++w) {
        int used = 0;
        for (int d = 0; d < dyes; ++d) {
            int kind = static_cast<int>(run.getWellContents(d, w));
            // A contents kind outside 0 to 4 is counted and shown as empty.
            if (kind < 0 || kind > 4) kind = 0;
            WellDye entry{dyeNames[size_t(d)], kind, 0};
            if (kind != 0) {
                // In fixed mode the section index counts only the dyes present in the well;
                // otherwise it is the dye's own index. The index is shifted back by one: with 3
                // sections, i=0 gives section 2, i=1 gives 0 and i=2 gives 1. More dyes than
                // sections wrap around.
                const int i = fixed ? used++ : d;
                entry.section = (i + sections_ - 1) % sections_;
                plate_.SetWellSectionColor(w, entry.section, GetContentCOlor1(kind));
            }
            wellDyes_[size_t(w)].push_back(entry);
            // Empty cells are counted too, so each dye's counts add up to the number of wells.
            ++counts[size_t(d)][size_t(kind)];
            if (kind == 4) passive = true;
        }
    }
    // wellDyes_ was rebuilt, so a highlight from before would point at stale sections.
    EndHover();

    // The dye grid.
    struct Column {
        const char* title;
        QColor back, text;
        int kind;
    };
    // Grid column c counts the wells of kind columnsOf[c].kind. The columns run Empty, Blank,
    // Stand (kind 3), Sample (kind 2); the sixth column appears only when some well holds kind 4.
    const Column columnsOf[6] = {{"Dye", QColor(), QColor(), -1},
                                 {"Empty", Qt::white, Qt::black, 0},
                                 {"Blank", QColor(0, 0, 255), Qt::white, 1},
                                 {"Stand", QColor(0, 255, 0), Qt::black, 3},
                                 {"Sample", QColor(255, 0, 0), Qt::black, 2},
                                 {"Ps.Rf.", QColor(255, 200, 0), Qt::black, 4}};
    const int shown = passive ? 6 : 5;
    grid_->SetRowCount(1 + dyes);
    grid_->SetColumnCount(shown);
    grid_->SetFixedRowCount(1);
    grid_->SetFixedColumnCount(0);
    for (int c = 0; c < shown; ++c) {
        grid_->SetItemText(0, c, columnsOf[c].title);
        if (c > 0) {
            grid_->SetItemBkColour(0, c, columnsOf[c].back);
            grid_->SetItemFgColour(0, c, columnsOf[c].text);
        }
        grid_->SetColumnWidth(c, c == 0 ? 74 : 56);
    }
    char text[16];
    for (int d = 0; d < dyes; ++d) {
        grid_->SetItemText(d + 1, 0, dyeNames[size_t(d)]);
        for (int c = 1; c < shown; ++c) {
            std::snprintf(text, sizeof text, "%d", counts[size_t(d)][size_t(columnsOf[c].kind)]);
            grid_->SetItemText(d + 1, c, text);
            grid_->SetItemBkColour(d + 1, c, columnsOf[c].back);
            grid_->SetItemFgColour(d + 1, c, columnsOf[c].text);
        }
    }

    QComboBox* list = fileList(1);
    list->clear();
    const DropDownName name = DocumentDropDownName(DocPlate, slot.plateRecord, appPaths().appFolder);
    SetDropDown(1, name.name, name.path);
    const bool data = slot.plateRecord.sourceKind == DocData;
    control<QRadioButton>(kPlateDataRadio)->setChecked(data);
    control<QRadioButton>(kPlatesRadio)->setChecked(!data);
}

// The same cell again does nothing. Otherwise all well highlights are cleared and the previous
// cell's font goes back to normal weight (400), if that cell is still in the grid.
void CFrmMast::OnGridHover(int row, int column) {
    if (row == hoverRow_ && column == hoverColumn_) return;
    plate_.ResetAllWellHighlights();
    if (grid_ && hoverRow_ >= 1 && hoverRow_ < grid_->GetRowCount() && hoverColumn_ >= 0 &&
        hoverColumn_ < grid_->GetColumnCount())
        grid_->SetItemFont(hoverRow_, hoverColumn_, 0, 400, false);
    // The header row or a place outside the grid only clears the highlights, but it is still
    // remembered as the hovered cell.
    if (row < 1 || !grid_ || row >= grid_->GetRowCount()) {
        plate_.TriggerPaint();
        hoverRow_ = row;
        hoverColumn_ = column;
        return;
    }
    // Column 1 (empty) matches no content; 0 any.
    static const int kindOfColumn[6] = {-1, -2, 1, 3, 2, 4};
    // A column outside the table also gives -2, which matches no well, because wells of kind 0 are
    // skipped.
    const int wanted = column >= 0 && column < 6 ? kindOfColumn[column] : -2;
    const std::string dye = grid_->GetItemText(row, 0);
    bool any = false;
    for (size_t w = 0; w < wellDyes_.size(); ++w)
        for (const WellDye& e : wellDyes_[w]) {
            // Wells compare by dye name, so each well entry of that dye with content is a
            // candidate.
            if (e.dye != dye || e.kind == 0) continue;
            if (wanted == -1 || e.kind == wanted) {
                plate_.SetWellHighlight(static_cast<int32_t>(w), e.section, true);
                any = true;
            }
        }
    // The cell is made bold (weight 1000) only when at least one well was highlighted.
    if (any) grid_->SetItemFont(row, column, 0, 1000, false);
    plate_.TriggerPaint();
    hoverRow_ = row;
    hoverColumn_ = column;
}

void CFrmMast::UpdateProtocolSummary() {
    using namespace mastid;
    InstrumentSlot& slot = curSlot();
    CoreInterface& run = slot.run;
    if (!dialog_ || !run.hasRun() || !run.getProtocol()) return;
    const CProtocol& protocol = *run.getProtocol();
    // Until the instrument reports a positive plate-read time, the default time is used to build
    // the graph and the duration.
    const int readMs = plateReadMs_ > 0 ? plateReadMs_ : kDefaultPlateReadTimeMs;
    graph_.ForceYAxisMin(-10.0f);
    graph_.ForceYAxisMax(110.0f);
    graph_.SetxAxisLabel("Time");
    graph_.SetyAxisLabel("Temp (C)");
    graph_.SetaxisLabelSize(0.15f);
    graph_.SetKLUDGEshowXAsTime(true);
    DrawProtocolGraph(graph_, protocol, readMs);

    const std::vector<ProfilePoint> profile = CalcProtocolProfile(protocol, readMs, 0, 0, nullptr);
    // The duration is the time of the profile's last point, kept as 0 when the profile is empty or
    // ends at a negative time.
    estimatedSeconds_ = profile.empty() || profile.back().time < 0 ? 0 : profile.back().time;
    control<QLabel>(kDuration)->setText(QString::fromStdString(DurationText(profile.empty() ? 0 : profile.back().time)));
    char text[32];
    std::snprintf(text, sizeof text, "%u ul", static_cast<unsigned>(protocol.getVolume()));
    control<QLabel>(kVolume)->setText(QString::fromUtf8(text));
    const ProtocolCounts counts = CountProtocolReads(protocol);
    control<QLabel>(kPlateReads)->setText(QString::number(counts.plateReads));
    control<QLabel>(kMeltCurves)->setText(QString::number(counts.meltCurves));
    control<QLabel>(kControlMode)->setText(QString::fromStdString(ControlModeText(protocol.getControlMode())));
    control<QLabel>(kLid)->setText(QString::fromStdString(
        LidModeText(protocol.getLidMode(), protocol.getLidTemperature(), protocol.getLidShutoff())));

    QComboBox* list = fileList(2);
    list->clear();
    const DropDownName name = DocumentDropDownName(DocProtocol, slot.protocolRecord, appPaths().appFolder);
    SetDropDown(2, name.name, name.path);
    const bool data = slot.protocolRecord.sourceKind == DocData;
    control<QRadioButton>(kProtocolDataRadio)->setChecked(data);
    control<QRadioButton>(kProtocolsRadio)->setChecked(!data);
}

// Only a positive time that differs from the current one, and arrives after initialisation,
// triggers a redraw.
void CFrmMast::OnPlateReadTime(int ms) {
    if (ms >= 1 && ms != plateReadMs_ && initialised_) {
        plateReadMs_ = ms;
        UpdateProtocolSummary();
    }
}

// ------------------------------------------------------------- drop-downs

void CFrmMast::OnListOpened(int listId) {
    using namespace mastid;
    // Any id other than the three file lists is treated as the user list.
    const int which = listId == kMasterList ? 0 : listId == kPlateList ? 1 : listId == kProtocolList ? 2 : 3;
    QComboBox* list = fileList(which);
    // The text shown before opening is remembered, and is empty when nothing was selected;
    // OnListClosed and OnFileChosen restore from it.
    remembered_[which] = list->currentIndex() >= 0 ? list->currentText().toStdString() : std::string();
    if (which == 3) {
        FillUserDropDown(list);
        return;
    }
    static const int32_t kinds[3] = {DocMaster, DocPlate, DocProtocol};
    std::vector<std::string> users;
    QComboBox* userList = fileList(3);
    for (int i = 0; i < userList->count(); ++i) users.push_back(userList->itemText(i).toStdString());
    // When the user list is empty, the user names come from the users folder instead.
    if (users.empty()) users = userDropDownList(appPaths().usersFolder);
    // The list is built for the signed-in user, or for "Shared" when no user name is set.
    std::string current = theSlotTable().userName.empty() ? "Shared" : theSlotTable().userName;
    const std::vector<std::string> items = FileDropDownItems(remembered_[which], appPaths().usersFolder, current,
                                                             users, kinds[which], dataRadio(which)->isChecked());
    list->clear();
    for (const std::string& item : items) list->addItem(QString::fromStdString(item));
    list->setCurrentIndex(remembered_[which].empty() ? -1 : 0);
}

void CFrmMast::OnListClosed(int listId) {
    using namespace mastid;
    const int which = listId == kMasterList ? 0 : listId == kPlateList ? 1 : listId == kProtocolList ? 2 : 3;
    QComboBox* list = fileList(which);
    // A list closed with a choice keeps it. One closed with nothing selected goes back to the
    // remembered text through a prefix search, or to no selection when nothing was remembered.
    if (list->currentIndex() >= 0) return;
    std::vector<std::string> items;
    for (int i = 0; i < list->count(); ++i) items.push_back(list->itemText(i).toStdString());
    list->setCurrentIndex(remembered_[which].empty() ? -1 : FindPrefix(items, remembered_[which]));
}

void CFrmMast::OnFileChosen(int which, int index) {
    if (which < 0 || which > 2) return;
    QComboBox* list = fileList(which);
    std::vector<std::string> items;
    for (int i = 0; i < list->count(); ++i) items.push_back(list->itemText(i).toStdString());
    if (index < 0 || index >= static_cast<int>(items.size())) return;
    // A group heading is not a file: the list returns to the remembered entry and nothing loads.
    if (IsGroupHeading(items[size_t(index)])) {
        list->setCurrentIndex(remembered_[which].empty() ? -1 : FindPrefix(items, remembered_[which]));
        return;
    }
    // Item 0 with a remembered text is treated as the current document being chosen again, so
    // nothing reloads.
    if (index == 0 && !remembered_[which].empty()) return;
    const std::string group = GroupOfItem(items, index);
    if (group.empty()) return;
    static const int32_t kinds[3] = {DocMaster, DocPlate, DocProtocol};
    const bool data = dataRadio(which)->isChecked();
    // The path is built from the item's group, the document kind, the data-file radio and the
    // item's text.
    std::string path = FileItemPath(appPaths().usersFolder, group, kinds[which], data, items[size_t(index)]);
    // From a data file the document layer takes the data file's set-up.
    FTopenFile(kinds[which], path, false, false, which == 0);
    // Only the summary of the chosen kind is refreshed; a master refreshes all three through
    // UpdateMasterSummary.
    if (which == 0)
        UpdateMasterSummary();
    else if (which == 1)
        UpdatePlateSummary();
    else
        UpdateProtocolSummary();
}

// ------------------------------------------------------------------ buttons

void CFrmMast::OnNewMaster() { FTnewDocuments(theSlotTable().currentSlot); }

// An empty path with the third argument true lets FTopenFile ask for the file; a false result
// leaves everything unchanged. A newly opened protocol is also checked against the instrument.
void CFrmMast::OpenWithDialog(int32_t kind) {
    std::string path;
    if (!FTopenFile(kind, path, true, false, kind == DocMaster)) return;
    if (kind == DocMaster) {
        UpdateMasterSummary();
    } else if (kind == DocPlate) {
        UpdatePlateSummary();
    } else {
        UpdateProtocolSummary();
        CheckProtocolForInstrument();
    }
}

// No record for the kind means nothing to save. A master refreshes the whole summary whether or
// not it was saved; a plate or protocol updates its drop-down only after a successful save.
void CFrmMast::SaveDocument(int32_t kind) {
    DocRecord* record = curSlot().record(kind);
    if (!record) return;
    const SaveProposal proposal = SaveProposalFor(kind, *record, appPaths().appFolder);
    std::string path;
    // A proposed folder gets a trailing slash, and an empty one stays empty.
    const std::string folder = proposal.folder.empty() ? std::string() : proposal.folder + "/";
    const bool saved = FTsaveFile(kind, folder, proposal.name, &path, true, kind == DocMaster);
    if (kind == DocMaster) {
        UpdateMasterSummary();
    } else if (saved) {
        const DropDownName name = DocumentDropDownName(kind, *record, appPaths().appFolder);
        SetDropDown(kind == DocPlate ? 1 : 2, name.name, name.path);
    }
}

void CFrmMast::OnOpenMaster() { OpenWithDialog(DocMaster); }
void CFrmMast::OnSaveMaster() { SaveDocument(DocMaster); }
void CFrmMast::OnOpenPlate() { OpenWithDialog(DocPlate); }
void CFrmMast::OnSavePlate() { SaveDocument(DocPlate); }
void CFrmMast::OnOpenProtocol() { OpenWithDialog(DocProtocol); }
void CFrmMast::OnSaveProtocol() { SaveDocument(DocProtocol); }

void CFrmMast::OnNewPlate() {
    InstrumentSlot& slot = curSlot();
    // If the user declines the save prompt, or closing the plate fails, no new plate is made.
    if (!FTaskSave(DocPlate, slot.run) || !FTcloseDocument(DocPlate)) return;
    FTnewPlate();
    UpdatePlateSummary();
    SwitchView(ViewPlate);
    NotifyRunEvent(kRunEventSetupEdit, theSlotTable().currentSlot);
}

void CFrmMast::OnEditPlate() {
    SwitchView(ViewPlate);
    NotifyRunEvent(kRunEventSetupEdit, theSlotTable().currentSlot);
}

void CFrmMast::OnNewProtocol() {
    InstrumentSlot& slot = curSlot();
    if (!FTaskSave(DocProtocol, slot.run) || !FTcloseDocument(DocProtocol)) return;
    FTnewProtocol();
    // The new protocol's path is cleared before FTsetDocPath assigns one.
    slot.protocolRecord.path.clear();
    FTsetDocPath(slot.protocolRecord, true);
    SwitchView(ViewProtocol);
    NotifyRunEvent(kRunEventSetupEdit, theSlotTable().currentSlot);
}

void CFrmMast::OnEditProtocol() {
    CoreInterface& run = curSlot().run;
    // A protocol with no steps gets an end step before the editor opens.
    if (run.hasRun() && run.getProtocol() && run.getProtocol()->getStepCount() == 0)
        run.getProtocol()->addStep(LumMonConfig::CStep::kEnd, 0);
    SwitchView(ViewProtocol);
    NotifyRunEvent(kRunEventSetupEdit, theSlotTable().currentSlot);
}

// Resets the slot to idle after a shown run. A new run starts from new documents, while a repeat
// keeps the run's set-up and only drops the view. Then the instrument named by the run's machine
// information is selected: an exact label is initialised, and otherwise a "Settings for <nick>"
// entry is found or appended and selected, without initialisation.
void CFrmMast::PrepareRunFromData(bool repeat) {
    InstrumentSlot& slot = curSlot();
    if (!slot.run.hasRun()) return;
    // If saving or resetting the documents is declined or fails, the run stays as it is.
    if (!FTaskSaveAll(slot.run) || !FTresetDocuments()) return;
    slot.run.getRun()->clear();
    slot.currentAnalysisSet = nullptr;
    slot.state = SlotIdle;
    if (!repeat) {
        FTnewDocuments(theSlotTable().currentSlot);
    } else {
        DestroyView(slot);
        NotifyRunEvent(kRunEventMasterLoaded, theSlotTable().currentSlot);
    }
    OptionMap info;
    slot.run.getMachInfo(info);
    std::string nick;
    const std::string label = DataInstrumentLabel(info, &nick);
    QComboBox* list = control<QComboBox>(mastid::kInstrumentList);
    const int exact = list->findText(QString::fromStdString(label), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (exact >= 0) {
        list->setCurrentIndex(exact);
        OnInstrumentChosen();
    } else {
        const std::string settings = "Settings for " + nick;
        std::vector<std::string> items;
        for (int i = 0; i < list->count(); ++i) items.push_back(list->itemText(i).toStdString());
        // The settings entry is searched by prefix and appended only when no item starts with it.
        int at = FindPrefix(items, settings);
        if (at < 0) {
            list->addItem(QString::fromStdString(settings));
            at = list->count() - 1;
        }
        list->setCurrentIndex(at);
    }
    UpdateMasterSummary();
}

// -------------------------------------------------------------- instruments

void CFrmMast::SetInstrumentButtons(bool enabled) {
    using namespace mastid;
    // The three instrument buttons are disabled while an action runs and enabled again after it.
    for (int id : {kScan, kReinitialize, kSetDefault}) control<QWidget>(id)->setEnabled(enabled);
}

// Only an exact, case-sensitive label is selected; otherwise the list is left as it is and the
// result is false.
bool CFrmMast::SelectInstrumentLabel(const std::string& label) {
    QComboBox* list = control<QComboBox>(mastid::kInstrumentList);
    const int index = list->findText(QString::fromStdString(label), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) return false;
    list->setCurrentIndex(index);
    return true;
}

void CFrmMast::SelectStartupInstrument() {
    QComboBox* list = control<QComboBox>(mastid::kInstrumentList);
    list->clear();
    const std::vector<std::string> labels = discovery_.labels();
    for (const std::string& label : labels) list->addItem(QString::fromStdString(label));
    // With no instruments found, the list shows a disabled "None", and the run's machine
    // information is emptied.
    if (labels.empty()) {
        list->addItem(QStringLiteral("None"));
        list->setCurrentIndex(0);
        list->setEnabled(false);
        if (curSlot().run.hasRun()) curSlot().run.setMachInfo(OptionMap());
        return;
    }
    std::string preference;
    theSlotTable().preferences.getString(kPrefStartupInstrument, preference);
    const std::string choice = discovery_.StartupChoice(currentLabel_, preference);
    const int at = FindPrefix(labels, choice);
    list->setCurrentIndex(at >= 0 ? at : 0);
    // The current label is cleared so that OnInstrumentChosen does not take the choice for a
    // reselection, and initialises the instrument.
    currentLabel_.clear();
    OnInstrumentChosen();
    list->setEnabled(true);
    control<QWidget>(mastid::kReinitialize)->setEnabled(true);
}

void CFrmMast::ScanForInstruments() {
    SetInstrumentButtons(false);
    discovery_.setAppFolder(appPaths().appFolder);
    discovery_.LoadInstrumentFamilies();
    discovery_.InstrumentInitMap();
    discovery_.LoadInstrumentUnits();
    SelectStartupInstrument();
    SetInstrumentButtons(true);
}

void CFrmMast::SetDefaultInstrument() {
    SetInstrumentButtons(false);
    // The full label is stored, while the message shows it without parentheses.
    theSlotTable().preferences.setString(kPrefStartupInstrument, currentLabel_.c_str());
    MessageBoxf("Lumetra Monitor will try to select \"%s\" on startup.", StripParentheses(currentLabel_).c_str());
    SetInstrumentButtons(true);
}

void CFrmMast::OnInstrumentChosen() {
    QComboBox* list = control<QComboBox>(mastid::kInstrumentList);
    if (!list) return;
    const std::string text = list->currentText().toStdString();
    auto found = discovery_.list.find(text);
    // A label that discovery does not know, such as "None" or a "Settings for" entry, is ignored.
    if (found == discovery_.list.end()) return;
    if (text == currentLabel_ && currentLabel_ != "None") {
        RIP& rip = curSlot().rip;
        // Choosing the current instrument again while its server runs in manual mode only marks
        // "wink" in the run directory, and nothing is reinitialised.
        if (rip.isServerAlive() && rip.isSet("manualmode")) {
            rip.mark("wink");
            return;
        }
    }
    previousLabel_ = currentLabel_;
    previousEntry_ = currentEntry_;
    currentLabel_ = text;
    currentEntry_ = found->second;
    // doInitInstr returns 1 only when the user refuses a plate-size change; the previous label and
    // entry then come back.
    if (doInitInstr() == 1) {
        currentLabel_ = previousLabel_;
        currentEntry_ = previousEntry_;
    }
}

void CFrmMast::ReinitializeInstrument() {
    SetInstrumentButtons(false);
    if (currentEntry_.isVirtual()) {
        MessageBoxf("\"%s\" is not an instrument.\n\nIt is here to allow you to create experimental setups\nwithout "
                    "attaching to an instrument; no initialization\nis required.",
                    currentLabel_.c_str());
        LogEvent("!! User attempted a reinitialization of a virtual instrument.");
    } else {
        doInitInstr();
    }
    SetInstrumentButtons(true);
}

// The run directory defaults to "<unit folder>/RIP". A "rippath" option replaces it unless
// forbiddenRunDirectory refuses it, which is logged. All locks are released before the RIP's path
// changes.
void CFrmMast::PointRipAtUnit() {
    AppPaths& paths = appPaths();
    std::string dir = paths.unitFolder + "/RIP";
    std::string rippath;
    if (currentEntry_.options.getString("rippath", rippath)) {
        if (forbiddenRunDirectory(rippath, paths.appFolder))
            LogDiagF("CFrmMast::doInitInstr():  \"rippath\" %s of %s is not used as a run directory; \"%s\" is.",
                     rippath.c_str(), currentLabel_.c_str(), dir.c_str());
        else
            dir = rippath;
    }
    RIP& rip = curSlot().rip;
    rip.unlockAll();
    rip.path() = dir;
}

// Switches the slot to currentEntry_ in numbered steps. The result is 1 only when the user refuses
// a plate-size change, in which case nothing has been changed yet; every other path ends in
// finish, which returns 0, even when the instrument is not connected or is locked.
int CFrmMast::doInitInstr() {
    InstrumentSlot& slot = curSlot();
    CoreInterface& run = slot.run;
    AppPaths& paths = appPaths();
    const InstrumentEntry& entry = currentEntry_;
    const std::string name = StripParentheses(currentLabel_);

    // 1. Plate size.
    OptionMap present;
    if (run.hasRun()) run.getMachInfo(present);
    const int oldRows = intOption(present, "inst.nrows"), oldColumns = intOption(present, "inst.ncolumns");
    const int newRows = intOption(entry.options, "inst.nrows"), newColumns = intOption(entry.options, "inst.ncolumns");
    // The question is asked only when all four sizes are known and differ, for example an 8 by 12
    // plate going to 16 by 24.
    if (oldRows && oldColumns && newRows && newColumns && (oldRows != newRows || oldColumns != newColumns)) {
        const int answer = MessageBoxType(kvui::MB_YESNO, "%s",
                                          "You are about to change the plate (dimensions)\nand you may lose plate "
                                          "information.\nDo you wish to continue?");
        if (answer == kvui::IDNO) {
            // The list goes back to the previous label; if that label is no longer listed, a plain
            // error box appears.
            if (!SelectInstrumentLabel(previousLabel_)) MessageBoxf("%s", "Error");
            return 1;
        }
    }

    // 2. The unit paths.
    paths.unitOptionFile = paths.appFolder + "/instrument/" + entry.family + "/opts";
    paths.unitName = entry.unit;
    paths.unitFolder = paths.appFolder + "/instrument/" + entry.family + "/" + entry.unit;
    paths.unitDyeFolder = paths.unitFolder + "/dyes";

    // 3. The previous instrument's monitoring ends.
    RIP& rip = slot.rip;
    // The old run directory is read before PointRipAtUnit repoints the RIP, so the log messages
    // name the directory being left.
    const std::string oldRip = rip.keyPath("");
    if (rip.isServerAlive()) {
        const bool locked = rip.lock(1.0f, false) == 0;
        if (!locked) {
            rip.unlockAll();
            LogErrorF("\"%s\" could not be locked for removal.", oldRip.c_str());
            LogDiagF("CFrmMast::doInitInstr():  unlock of %s failed before initializing %s.", oldRip.c_str(),
                     currentLabel_.c_str());
        }
        // Monitoring ends whether or not the lock was taken, but only a lock that was taken is
        // released.
        if (masterViewHooks().endStatus) masterViewHooks().endStatus(false);
        if (locked && rip.unlock() != 0) {
            LogErrorF("\"%s\" could not be unlocked after attempting its removal.", oldRip.c_str());
            LogDiagF("CFrmMast::doInitInstr():  unlock of %s failed before initializing %s.", oldRip.c_str(),
                     currentLabel_.c_str());
        }
    }

    // 4. The run directory of the unit.
    PointRipAtUnit();

    // 5. The machine information; the new geometry is no change of the plate.
    if (run.hasRun()) {
        // The plate's changed state is read before the new machine information is applied. Only a
        // plate that was unchanged is snapshotted again, so the new geometry alone does not mark
        // it modified, while earlier edits stay marked.
        const bool changed = FTdocChanged(DocPlate, slot.plateRecord, run);
        run.setMachInfo(entry.options);
        if (!changed) FTsnapshotDoc(slot.plateRecord, run);
        UpdatePlateSummary();
    }

    // Every path after the plate-size check ends here, so the protocol is checked against the new
    // instrument's limits even when initialisation stops early.
    auto finish = [&] {
        // 10. The protocol against the instrument's limits.
        if (run.hasRun() && run.getProtocol()) CheckProtocolForInstrument();
        return 0;
    };

    // 6. The connection.
    const bool isStatic = intOption(entry.options, "static_config") != 0;
    std::string instr, cycler;
    const bool hasInstr = entry.options.getString("instr.conn", instr);
    const bool hasCycler = entry.options.getString("cycler.conn", cycler);
    const bool parenthesised = currentLabel_.size() >= 2 && currentLabel_.front() == '(' && currentLabel_.back() == ')';
    bool connected = true;
    if (isStatic && parenthesised) {
        MessageBoxf("The instrument:\n   %s\ncannot be initialized because it is not connected,\ndid not respond, or "
                    "a thermal-cycler is attached\ninstead of the %s.",
                    name.c_str(), name.c_str());
        connected = false;
    } else if (!entry.isVirtual() && !isStatic && !hasInstr) {
        MessageBoxf("The instrument:\n   %s\ncannot be initialized because it is not connected, did not\nrespond, or "
                    "is being used by another program.",
                    name.c_str());
        connected = false;
    } else if (!entry.isVirtual() && !isStatic && !hasCycler) {
        MessageBoxf("The instrument:\n   %s\ncannot be initialized because it cannot find a matching\nthermal-cycler, "
                    "or the thermal-cycler did not respond,\nor is being used by another program.",
                    name.c_str());
        connected = false;
    }
    if (!connected) {
        LogErrorF("LumMon Error: The instrument: %s could not be initialized.", name.c_str());
        LogEventF("--> Instrument: %s is unconnected.", name.c_str());
        return finish();
    }

    // 7. A document named on the command line: no recovery, no monitoring yet.
    if (theSlotTable().startupDocument) {
        theSlotTable().startupDocument = false;
        return finish();
    }

    // 8. A run of this unit that LM lost.
    if (masterViewHooks().recoverRun) {
        const RunRecovery recovery = masterViewHooks().recoverRun();
        // A saved run is opened from its recovery path and announced. Either a reattachment or a
        // save ends the initialisation here, without starting monitoring anew.
        if (recovery.saved) {
            FTloadFileData(recovery.path, theSlotTable().currentSlot);
            MessageBoxf("Data from a previous run was found and has been saved to:\n%s\nLumetra Monitor has opened "
                        "this file.",
                        recovery.path.c_str());
        }
        if (recovery.reattached || recovery.saved) return finish();
    }

    // 9. Status monitoring.
    if (!entry.isVirtual()) {
        const std::string dir = rip.keyPath("");
        // A run directory that cannot be locked is reported as in use, and monitoring does not
        // start.
        if (rip.lock(1.0f, false) != 0) {
            MessageBoxf("The instrument:\n   %s\nis locked for access and cannot be initialized.", name.c_str());
            LogErrorF("LumMon Error: %s is locked for access and cannot be initialized.\n", name.c_str());
            LogEventF("--> Instrument: %s is locked.", name.c_str());
            LogDiagF("CFrmMast::doInitInstr():  lock of %s failed before initStatus for %s.", dir.c_str(),
                     currentLabel_.c_str());
            return finish();
        }
        if (masterViewHooks().initStatus) masterViewHooks().initStatus(true);
        // The directory is unlocked only when it is still locked after initStatus; a failed unlock
        // is logged, not reported to the user.
        if (rip.isLocked() && rip.unlock() != 0) {
            LogErrorF("LumMon Error: %s wouldn't unlock after initialization.\n", name.c_str());
            LogDiagF("CFrmMast::doInitInstr():  unlock of %s failed after initStatus and waitformark for %s.",
                     dir.c_str(), currentLabel_.c_str());
            LogEventF("--> Instrument: %s is locked.", name.c_str());
        }
    }
    return finish();
}

void registerMasterView() {
    // The factory ignores its argument and makes a new master view each time it is called.
    setViewFactory(ViewMaster, [](int32_t) -> ShellView* { return new CFrmMast; });
}
