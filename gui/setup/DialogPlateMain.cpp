/*
 * Builds the plate setup pane: the plate widget, the dye, contents, well and set grids, the plate
 * type and well group lists, and the buttons, all placed in dialog units. The parent CFrmPlate
 * reaches the grids, lists and plate through port objects held in Ports and looked up by control
 * id. Button clicks, list choices, grid notifications, plate hover and the end of a well selection
 * are all passed to m_parent, and each of these is dropped while m_parent is null. The pane paints
 * the contents legend itself, picking one of two pictures made in OnInitDialog by the legend flag.
 */
#include "gui/setup/DialogPlateMain.h"

#include "controls/framework/Gdi.h"
#include "gui/kit/ColorManager.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/setup/CFrmPlate.h"
#include "ui/Seams.h"
#include "ui/qt/CommandTable.h"
#include "ui/qt/ControlId.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>

#include <map>

namespace {

// The legend area invalidated when the legend flag changes.
constexpr int kLegendWidth = 358;
// Each is one pixel larger than the wider legend picture (357 x 29), so one update of this area
// repaints either picture.
constexpr int kLegendHeight = 30;

// Adapts a GridCtrl to PlateGridPort, mostly by plain forwarding. Colours arrive as uint32_t and
// go through gdi::color; images_ is the pane's picture list for this grid's id, and SetItemImage
// indexes into it.
class GridPort : public PlateGridPort {
public:
    GridPort(GridCtrl* grid, const std::vector<QPixmap>* images) : g_(grid), images_(images) {}
    int GetRowCount() const override { return g_->GetRowCount(); }
    void SetRowCount(int n) override { g_->SetRowCount(n); }
    std::string GetItemText(int row, int column) const override { return g_->GetItemText(row, column); }
    void SetItemText(int row, int column, const std::string& text) override { g_->SetItemText(row, column, text); }
    void SetItemFont(int row, int column, int height, int weight, bool italic) override {
        g_->SetItemFont(row, column, height, weight, italic);
    }
    void SetItemColours(int row, int column, uint32_t background, uint32_t text) override {
        g_->SetItemBkColour(row, column, kvctl::gdi::color(background));
        g_->SetItemFgColour(row, column, kvctl::gdi::color(text));
    }
    void SetItemReadOnly(int row, int column, bool readOnly) override { g_->SetItemReadOnly(row, column, readOnly); }
    void SetCellEditor(int row, int column, int kind, const std::vector<std::string>& options) override {
        g_->SetCellEditor(row, column, kind, options);
    }
    void ExpandColumnsToFit() override { g_->ExpandColumnsToFit(); }
    void Redraw() override { g_->viewport()->update(); }
    void PasteClipboard() override { g_->PasteText(kvui::clipboardText()); }
    void SetColumnCount(int n) override { g_->SetColumnCount(n); }
    void SetFixedRowCount(int n) override { g_->SetFixedRowCount(n); }
    // The header's minimum section size is lowered first, or a width below it would be clamped up;
    // a negative width skips this and goes to the grid unchanged.
    void SetColumnWidth(int column, int width) override {
        QHeaderView* header = g_->horizontalHeader();
        if (width >= 0 && width < header->minimumSectionSize())
            header->setMinimumSectionSize(width);
        g_->SetColumnWidth(column, width);
    }
    // Rows outside the grid are ignored rather than passed to setRowHeight.
    void SetRowHeight(int row, int height) override {
        if (row >= 0 && row < g_->rowCount())
            g_->setRowHeight(row, height);
    }
    // An untouched cell may have no item, so its text is written back to itself to create one. The
    // decoration then becomes the picture at `image`; a negative or too large index, e.g. -1,
    // clears it.
    void SetItemImage(int row, int column, int image) override {
        if (!g_->IsValid(row, column))
            return;
        if (!static_cast<QTableWidget*>(g_)->item(row, column))
            g_->SetItemText(row, column, g_->GetItemText(row, column));
        QTableWidgetItem* it = static_cast<QTableWidget*>(g_)->item(row, column);
        if (!it)
            return;
        if (image >= 0 && static_cast<size_t>(image) < images_->size())
            it->setData(Qt::DecorationRole, (*images_)[static_cast<size_t>(image)]);
        else
            it->setData(Qt::DecorationRole, QVariant());
    }

private:
    GridCtrl* g_;
    const std::vector<QPixmap>* images_;
};

// Adapts a QComboBox to PlateListPort; text crosses as std::string through fromStdString and
// toStdString.
class ListPort : public PlateListPort {
public:
    explicit ListPort(QComboBox* box) : c_(box) {}
    void ResetContent() override { c_->clear(); }
    void AddString(const std::string& text) override { c_->addItem(QString::fromStdString(text)); }
    int GetCount() const override { return c_->count(); }
    std::string GetText(int index) const override { return c_->itemText(index).toStdString(); }
    void SetCurSel(int index) override { c_->setCurrentIndex(index); }
    int GetCurSel() const override { return c_->currentIndex(); }

private:
    QComboBox* c_;
};

// Adapts the CWellmap to PlateWellsPort, forwarding each call. It also keeps the pane, which
// SetPlateSize needs to find the placeholder.
class WellsPort : public PlateWellsPort {
public:
    WellsPort(CWellmap& plate, DialogPlateMain& pane) : p_(plate), pane_(pane) {}
    void ResetAllWellHighlights() override { p_.ResetAllWellHighlights(); }
    void SetWellHighlight(int32_t well, int32_t section, bool on) override { p_.SetWellHighlight(well, section, on); }
    void TriggerPaint() override { p_.TriggerPaint(); }
    void SetSelectionRingWidthFrac(double fraction) override { p_.SetselectionRingWidthFrac(fraction); }
    void RedrawNow() override {
        if (QWidget* w = p_.widget())
            w->repaint();
    }
    int32_t GetRows() override { return p_.Getrows(); }
    int32_t GetColumns() override { return p_.Getcolumns(); }
    // The widget is fitted to a rows x columns grid inside the hidden placeholder's rectangle
    // before the counts change; without a widget or placeholder only the counts are set.
    void SetPlateSize(int32_t rows, int32_t columns) override {
        QWidget* w = p_.widget();
        QWidget* where = pane_.control(plateid::kPlaceholder);
        if (w && where)
            w->setGeometry(FitGridRect(where->geometry(), rows, columns, true, true));
        p_.Setrows(rows);
        p_.Setcolumns(columns);
    }
    bool GetSelection(int32_t well) override { return p_.Getselection(well); }
    void SetSelection(int32_t well, bool on) override { p_.Setselection(well, on); }
    void ClearWellSelections() override { p_.ClearWellSelections(); }
    void SetSelectionColor(int32_t well, uint32_t colour) override { p_.SetSelectionColor(well, colour); }
    // A mark is a corner colour plus whether corners are painted for that well.
    void SetWellMark(int32_t well, uint32_t colour, bool marked) override {
        p_.SetWellCornerColor(well, colour);
        p_.SetpaintCorners(well, marked);
    }
    void SetWellTipText(int32_t well, const std::string& text) override { p_.SetWellTipText(well, text); }
    void SetNumWellSections(int32_t n) override { p_.SetNumWellSections(n); }
    void SetNumSingleWellSections(int32_t well, int32_t n) override { p_.SetNumSingleWellSections(well, n); }
    void SetWellSectionColor(int32_t well, int32_t section, uint32_t colour) override {
        p_.SetWellSectionColor(well, section, colour);
    }
    void SetSelectable(int32_t well, bool on) override { p_.Setselectable(well, on); }

private:
    CWellmap& p_;
    DialogPlateMain& pane_;
};

// The wait cursor for the life of the object.
class WaitCursor {
public:
    // The override cursor is restored in the destructor, so it also comes back when the guarded
    // call leaves by an exception.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// An 18 x 18 picture of a contents kind: its colour in a black frame on a
// transparent ground.
QPixmap contentsPicture(int kind)
{
    // The kind goes to GetContentCOlor1, the same colour lookup PlateLegendPicture uses for entry
    // k.
    QPixmap pm(18, 18);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.setBrush(kvctl::gdi::color(GetContentCOlor1(kind)));
    p.drawRect(2, 2, 13, 13);
    return pm;
}

}  // namespace

// Draws one swatch and name per kind, 0 to 4 with passive references and 0 to 3 without, in equal
// slots. With 5 entries the width 357 gives a step of 71, so entry 2 starts at x 144, its 14 x 14
// swatch at y 7 and its text from x 162 with width 51; without, the width 276 gives a step of 69.
QPixmap PlateLegendPicture(bool passiveReferences)
{
    static const char* const names[] = {"Empty", "Blank", "Sample", "Standard", "Passive Ref"};
    const int entries = passiveReferences ? 5 : 4;
    QPixmap pm(passiveReferences ? 357 : 276, 29);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QFont f = QApplication::font();
    f.setPixelSize(11);
    p.setFont(f);
    const int step = pm.width() / entries;
    for (int k = 0; k < entries; ++k) {
        const int x = k * step + 2;
        p.setPen(Qt::black);
        p.setBrush(kvctl::gdi::color(GetContentCOlor1(k)));
        p.drawRect(x, 7, 14, 14);
        p.drawText(QRect(x + 18, 0, step - 20, 29), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(names[k]));
    }
    return pm;
}

// The grid and list ports are keyed by control id and filled by gridAt and combo in the
// constructor; grid() and list() return null for any other id.
struct DialogPlateMain::Ports {
    Ports(CWellmap& plate, DialogPlateMain& pane) : wells(plate, pane) {}
    std::map<int, std::unique_ptr<GridPort>> grids;
    std::map<int, std::unique_ptr<ListPort>> lists;
    WellsPort wells;
};

// The placeholder group is created before m_plate.Create so that WellsPort::SetPlateSize can later
// read its geometry; each grid and list is registered in m_ports as it is made.
DialogPlateMain::DialogPlateMain(QWidget* parent)
    : ThemedDialog(IDD, parent, kBackground), m_ports(std::make_unique<Ports>(m_plate, *this))
{
    using kvui::withControlId;
    resize(dlu(0, 0, 430, 330).size());
    setMouseTracking(true);

    auto label = [this](const char* text, int id, QRect r) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        if (id > 0)
            kvui::setControlId(l, id);
        l->setGeometry(r);
        return l;
    };
    auto button = [this](const char* text, int id, QRect r) {
        auto* b = withControlId(new QPushButton(QString::fromLatin1(text), this), id);
        b->setAutoDefault(false);
        b->setGeometry(r);
        return b;
    };
    auto group = [this](const char* text, int id, QRect r) {
        auto* g = new QGroupBox(QString::fromLatin1(text), this);
        if (id > 0)
            kvui::setControlId(g, id);
        g->setGeometry(r);
        // Lowered so the frame stays behind the controls placed inside it.
        g->lower();
        return g;
    };
    auto gridAt = [this](int id, QRect r) {
        auto* g = withControlId(new GridCtrl(this), id);
        g->setGeometry(r);
        // Each grid gets its own picture list, the entry of m_gridImages under its id.
        m_ports->grids[id] = std::make_unique<GridPort>(g, &m_gridImages[id]);
        return g;
    };
    auto combo = [this](int id, QRect r) {
        auto* c = withControlId(new QComboBox(this), id);
        c->setGeometry(r);
        m_ports->lists[id] = std::make_unique<ListPort>(c);
        return c;
    };

    // The plate, in the place of its placeholder.
    const QRect plateRect = dlu(7, 7, 250, 172);
    auto* placeholder = group("Plate Placeholder", plateid::kPlaceholder, plateRect);
    // Only its geometry is used: the plate widget is created over the same rectangle.
    placeholder->hide();
    m_plate.Create(this, plateRect);
    if (QWidget* w = m_plate.widget())
        kvui::setControlId(w, plateid::kPlate);
    // Hidden; legendRect uses only its position, and the legend is painted in paintEvent.
    label("", plateid::kLegend, dlu(7, 183, 240, 20))->hide();

    group("Dyes", 0, dlu(265, 7, 158, 108));
    gridAt(plateid::kDyeGrid, dlu(271, 18, 92, 90));
    button("Select In-Use", plateid::kSelectInUse, dlu(368, 18, 50, 14));
    button("Deselect All", plateid::kDeselectAll, dlu(368, 36, 50, 14));

    label("Plate Type", 0, dlu(265, 120, 60, 8));
    combo(plateid::kPlateTypeList, dlu(265, 130, 158, 14));

    group("Contents", 0, dlu(7, 206, 250, 82));
    gridAt(plateid::kContentsGrid, dlu(13, 217, 238, 65));

    group("Wells", plateid::kModeBox, dlu(265, 150, 158, 150));
    withControlId(new QRadioButton(QStringLiteral("Wells"), this), plateid::kWellsRadio)->setGeometry(dlu(271, 161, 45, 10));
    withControlId(new QRadioButton(QStringLiteral("Sets"), this), plateid::kSetsRadio)->setGeometry(dlu(320, 161, 45, 10));
    // The well and set grids share one rectangle.
    gridAt(plateid::kWellGrid, dlu(271, 174, 146, 80));
    gridAt(plateid::kSetGrid, dlu(271, 174, 146, 80));
    label("Well Group", plateid::kWellGroupLabel, dlu(271, 260, 40, 8));
    combo(plateid::kWellGroupList, dlu(312, 258, 64, 14));
    button("Manage...", plateid::kManageGroups, dlu(379, 258, 38, 14));
    withControlId(new QCheckBox(QStringLiteral("Show Empties"), this), plateid::kShowEmpties)
        ->setGeometry(dlu(271, 278, 70, 10));
    // These lie on the same line (y 258) as the Well Group label, list and Manage button.
    button("New", plateid::kNewSet, dlu(271, 258, 44, 14));
    button("Delete", plateid::kDeleteSet, dlu(322, 258, 44, 14));
    button("Update", plateid::kUpdateSet, dlu(373, 258, 44, 14));

    button("Specify Quant Standards...", plateid::kQuantStandards, dlu(7, 294, 110, 14));
    button("OK", plateid::kOK, dlu(320, 308, 48, 14));
    button("Cancel", plateid::kCancel, dlu(375, 308, 48, 14));

    // Hidden: the legend bitmaps, controls kept from the layout but not used.
    for (int id = 1340; id <= 1344; ++id)
        label("", id, dlu(130 + (id - 1340) * 12, 296, 10, 10))->hide();
    button("Swap", 1498, dlu(368, 54, 50, 14))->hide();
    button("Manage...", 1008, dlu(368, 72, 50, 14))->hide();
    // The line edit has no label helper, so it is created with its id and then hidden through
    // control().
    withControlId(new QLineEdit(this), 1111)->setGeometry(dlu(200, 294, 30, 14));
    control(1111)->hide();
    label("Reaction Volume", 0, dlu(140, 296, 58, 8))->hide();
    label("ul", 0, dlu(232, 296, 10, 8))->hide();

    // The buttons.
    auto onClick = [this](int id, std::function<void()> f) {
        auto* b = control<QAbstractButton>(id);
        QObject::connect(b, &QAbstractButton::clicked, this, [this, f = std::move(f)] {
            if (m_parent)
                f();
        });
    };
    onClick(plateid::kOK, [this] {
        // The wait cursor lasts for the whole of AcceptPlate.
        WaitCursor wait;
        m_parent->AcceptPlate();
    });
    onClick(plateid::kCancel, [this] { m_parent->CancelPlate(); });
    onClick(plateid::kQuantStandards, [this] { m_parent->OnSpecifyQuantStandards(); });
    onClick(plateid::kShowEmpties, [this] { m_parent->OnShowEmpties(); });
    onClick(plateid::kSelectInUse, [this] { m_parent->RefreshDyeList(); });
    onClick(plateid::kDeselectAll, [this] { m_parent->OnDeselectAllDyes(); });
    onClick(plateid::kManageGroups, [this] { m_parent->OnManageWellGroups(); });
    onClick(plateid::kNewSet, [this] { m_parent->OnNewWellSet(); });
    onClick(plateid::kDeleteSet, [this] { m_parent->OnDeleteWellSet(); });
    onClick(plateid::kUpdateSet, [this] { m_parent->OnUpdateWellSet(); });
    onClick(plateid::kWellsRadio, [this] { m_parent->OnShowWells(); });
    onClick(plateid::kSetsRadio, [this] { m_parent->OnShowSets(); });

    // activated fires on each user choice, also when the same type is chosen again;
    // OnPlateTypeCloseUp filters that case.
    QObject::connect(comboBox(plateid::kPlateTypeList), &QComboBox::activated, this, [this](int) {
        OnPlateTypeCloseUp();
    });
    QObject::connect(comboBox(plateid::kWellGroupList), &QComboBox::activated, this, [this](int) {
        if (m_parent)
            m_parent->OnWellGroupSelected();
    });
    wireGrids();

    m_plate.OnWellMouseOver([this](int32_t well) { OnWellMouseOver(well); });
    m_plate.OnWellSelectionSequenceEnded([this] { OnWellSelectionSequenceEnded(); });
}

DialogPlateMain::~DialogPlateMain()
{
    m_plate.Destroy();
}

void DialogPlateMain::wireGrids()
{
    // One handler per grid, with the grid's id captured so onGrid can dispatch on it.
    for (int id : {plateid::kDyeGrid, plateid::kContentsGrid, plateid::kWellGrid, plateid::kSetGrid})
        gridCtrl(id)->onNotify = [this, id](const GridNotify& n) { onGrid(id, n.code, n.row, n.column); };
}

void DialogPlateMain::onGrid(int id, int code, int row, int column)
{
    if (!m_parent)
        return;
    CFrmPlate& p = *m_parent;
    // Hovers are forwarded only with a row of 0 or more; clicks, edits and right clicks go through
    // with any row.
    const bool overRow = row >= 0;
    switch (id) {
    case plateid::kDyeGrid:
        // The dye grid forwards only clicks and hovers.
        if (code == NM_CLICK)
            p.OnDyeListClick(row, column);
        else if (code == NM_HOVER && overRow)
            p.OnDyeGridHover();
        break;
    case plateid::kContentsGrid:
        if (code == NM_CLICK)
            p.OnContentCellClick(row, column);
        else if (code == NM_HOVER && overRow)
            p.OnContentGridHover(row, column);
        else if (code == GVN_ENDLABELEDIT)
            p.OnContentDescriptionEdited(row, column);
        else if (code == NM_RCLICK)
            p.OnGridPasteMenu(id, row, column);
        break;
    case plateid::kWellGrid:
        if (code == NM_CLICK)
            p.OnWellGridClick(row, column);
        else if (code == NM_HOVER && overRow)
            p.OnWellGridHover(row, column);
        else if (code == GVN_ENDLABELEDIT)
            p.OnWellDescriptionEdited(row, column);
        else if (code == NM_RCLICK)
            p.OnGridPasteMenu(id, row, column);
        break;
    case plateid::kSetGrid:
        if (code == NM_CLICK)
            p.OnWellSetGridClick(row, column);
        else if (code == NM_HOVER && overRow)
            p.OnSetRowHover(row);
        else if (code == GVN_ENDLABELEDIT)
            p.OnWellSetEdited(row, column);
        else if (code == GVN_SELCHANGED)
            p.OnSetTypeChanged(row, column);
        else if (code == NM_RCLICK)
            p.OnGridPasteMenu(id, row, column);
        break;
    default:
        break;
    }
}

bool DialogPlateMain::OnInitDialog()
{
    ThemedDialog::OnInitDialog();
    // The legend pictures are made after the base initialisation; paintEvent chooses between them
    // by m_legendFlag.
    m_legendWith = PlateLegendPicture(true);
    m_legendWithout = PlateLegendPicture(false);
    // Bitmaps 248, 249, 251, 250 and 283 into pictures 1342, 1341, 1343,
    // 1340 and 1344: the contents kinds 0 to 4 in pictures 1340 to 1344.
    for (int id : {1342, 1341, 1343, 1340, 1344})
        control<QLabel>(id)->setPixmap(contentsPicture(id - 1340));
    return true;
}

const QPixmap& DialogPlateMain::legendPicture(bool passiveReferences) const
{
    return passiveReferences ? m_legendWith : m_legendWithout;
}

GridCtrl* DialogPlateMain::gridCtrl(int id) const
{
    return control<GridCtrl>(id);
}

QComboBox* DialogPlateMain::comboBox(int id) const
{
    return control<QComboBox>(id);
}

PlateGridPort* DialogPlateMain::grid(int id)
{
    auto it = m_ports->grids.find(id);
    return it == m_ports->grids.end() ? nullptr : it->second.get();
}

PlateListPort* DialogPlateMain::list(int id)
{
    auto it = m_ports->lists.find(id);
    return it == m_ports->lists.end() ? nullptr : it->second.get();
}

PlateWellsPort* DialogPlateMain::plate()
{
    // Null until the plate widget has been created.
    return m_plate.created() ? &m_ports->wells : nullptr;
}

void DialogPlateMain::ShowControl(int id, bool show)
{
    if (QWidget* w = control(id))
        w->setVisible(show);
}

void DialogPlateMain::CheckButton(int id, bool checked)
{
    if (auto* b = control<QAbstractButton>(id))
        b->setChecked(checked);
}

bool DialogPlateMain::IsButtonChecked(int id)
{
    auto* b = control<QAbstractButton>(id);
    return b && b->isChecked();
}

bool DialogPlateMain::EnableMenuCommand(int command, bool enabled)
{
    if (!m_mainMenu)
        return false;
    QAction* a = m_mainMenu->action(command);
    if (!a)
        return false;
    a->setEnabled(enabled);
    return true;
}

void DialogPlateMain::SetControlText(int id, const std::string& text)
{
    const QString t = QString::fromStdString(text);
    QWidget* w = control(id);
    // A group box gets a title, buttons and labels get text; any other widget, or no widget for
    // the id, is left as it is.
    if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(t);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(t);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(t);
}

QRect DialogPlateMain::legendRect() const
{
    const QWidget* where = control(plateid::kLegend);
    // The fixed legend size at the hidden legend label's top-left; at the origin if that label is
    // missing.
    return QRect(where ? where->geometry().topLeft() : QPoint(), QSize(kLegendWidth, kLegendHeight));
}

void DialogPlateMain::SetLegendFlag(bool passiveReferences)
{
    // Setting the flag does not repaint; InvalidateLegend schedules the repaint of the legend
    // area.
    m_legendFlag = passiveReferences;
}

void DialogPlateMain::InvalidateLegend()
{
    update(legendRect());
}

bool DialogPlateMain::CheckMenuCommand(int command, bool checked)
{
    if (!m_mainMenu)
        return false;
    QAction* a = m_mainMenu->action(command);
    if (!a)
        return false;
    // The action is made checkable first, since a check state is only kept by a checkable action.
    a->setCheckable(true);
    a->setChecked(checked);
    return true;
}

int DialogPlateMain::TrackPopupMenu(int menuId)
{
    // When the popupMenu hook is set it answers for every menu id.
    if (popupMenu)
        return popupMenu(menuId);
    // Only the paste menu is built here; it returns kPasteCommand when Paste is chosen and 0 when
    // the menu is dismissed or the id is unknown.
    if (menuId != plateid::kPasteMenu)
        return 0;
    QMenu menu(this);
    menu.addAction(QStringLiteral("Paste"))->setData(plateid::kPasteCommand);
    QAction* chosen = menu.exec(QCursor::pos());
    return chosen ? chosen->data().toInt() : 0;
}

void DialogPlateMain::OnWellMouseOver(int32_t well)
{
    if (m_parent)
        m_parent->OnPlateWellHover(well);
}

void DialogPlateMain::OnWellSelectionSequenceEnded()
{
    if (m_parent)
        m_parent->RefreshFromSelection();
}

void DialogPlateMain::OnPlateTypeCloseUp()
{
    if (!m_parent)
        return;
    const std::string text = comboBox(plateid::kPlateTypeList)->currentText().toStdString();
    // Choosing the current type again changes nothing; otherwise the model gets the new type
    // before ApplyPlateType acts on it.
    if (text == m_parent->m_plateModel.plateType)
        return;
    m_parent->m_plateModel.SetPlateType(text);
    m_parent->ApplyPlateType(text);
}

void DialogPlateMain::paintEvent(QPaintEvent* event)
{
    ThemedDialog::paintEvent(event);
    QPainter p(this);
    // Drawn after the base paint, so the legend sits on top of the dialog's background.
    p.drawPixmap(legendRect().topLeft(), legendPicture(m_legendFlag));
}

void DialogPlateMain::mouseMoveEvent(QMouseEvent* event)
{
    if (m_parent)
        m_parent->OnPaneMouseMove();
    ThemedDialog::mouseMoveEvent(event);
}

void DialogPlateMain::keyPressEvent(QKeyEvent* event)
{
    // Return, Enter and Escape are accepted here and never reach the base handler, so the pane
    // closes only through its OK and Cancel buttons.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        ThemedDialog::keyPressEvent(event);
    }
}
