/*
 * Builds the file-name-format dialog in code, fills it from the preferences when it opens, and
 * writes the edited template back only after it passes the check. The full constructor takes the
 * preferences, the expansion values and the temporary folder that the check uses. The
 * parameterless constructor and the two static helpers instead take the current user's name and
 * "datacount" from the shell's slot table. OnInitDialog reads m_kindLabel and m_key, and OnOK
 * stores under the same m_key, so a caller that changes them must do so before the dialog is
 * shown.
 */
#include "gui/documents/DialogFilenameFormat.h"

#include "core/OptionMap.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/app/SlotTable.h"
#include "gui/app/WorkFolders.h"
#include "ui/qt/ControlId.h"
#include "ui/qt/QtSeams.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

// Sizes are in dialog units converted by dlu. OK is the default button, so pressing Enter clicks
// it and goes through OnOK's check. Cancel only rejects and leaves the preferences as they were.
DialogFilenameFormat::DialogFilenameFormat(OptionMap& preferences, const TemplateValues& values,
                                           const std::string& tempFolder, QWidget* parent)
    : ThemedPopupDialog(IDD, parent), preferences_(preferences), values_(values), tempFolder_(tempFolder) {
    setWindowTitle(QStringLiteral("Choose File Name Format"));
    setFixedSize(dlu(0, 0, 232, 190).size());
    formatLabel_ = new QLabel(QStringLiteral("Data File Name Format"), this);
    formatLabel_->setGeometry(dlu(7, 7, 160, 8));
    edit_ = kvui::withControlId(new QLineEdit(this), IDC_FORMAT);
    edit_->setGeometry(dlu(7, 18, 160, 14));
    auto* fieldsLabel = new QLabel(QStringLiteral("Possible Fields"), this);
    fieldsLabel->setGeometry(dlu(7, 40, 160, 8));
    fields_ = kvui::withControlId(new QListWidget(this), IDC_FIELDS);
    fields_->setGeometry(dlu(7, 51, 160, 124));
    auto* ok = kvui::withControlId(new QPushButton(QStringLiteral("OK"), this), IDC_OK);
    ok->setGeometry(dlu(178, 7, 47, 14));
    ok->setDefault(true);
    auto* cancel = kvui::withControlId(new QPushButton(QStringLiteral("Cancel"), this), IDC_CANCEL);
    cancel->setGeometry(dlu(178, 24, 47, 14));
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

namespace {

// Built anew on each call, so an expansion or check uses the user name and "datacount" as they are
// at that moment, not as they were when some dialog was made.
TemplateValues currentUsersValues() {
    SlotTable& table = theSlotTable();
    TemplateValues values;
    values.user = table.userName;
    table.preferences.getInt(kPrefDataCount, values.count);
    return values;
}

}  // namespace

DialogFilenameFormat::DialogFilenameFormat(QWidget* parent)
    : DialogFilenameFormat(theSlotTable().preferences, currentUsersValues(), appPaths().tempFolder, parent) {}

bool DialogFilenameFormat::ExpandTemplate(const std::string& text, std::string& out) {
    return expandFileNameTemplate(text, currentUsersValues(), out);
}

bool DialogFilenameFormat::IsValidTemplate(const std::string& text) {
    return isValidFileNameTemplate(text, currentUsersValues(), appPaths().tempFolder);
}

bool DialogFilenameFormat::OnInitDialog() {
    ThemedPopupDialog::OnInitDialog();
    // The label and key are read here rather than in the constructor, so values set between
    // construction and showing take effect.
    formatLabel_->setText(kvui::toQt(m_kindLabel + " Name Format"));
    // The list is rebuilt from kTemplateFieldLines on every initialisation. Clearing it first
    // keeps a second initialisation from doubling the lines.
    fields_->clear();
    for (const char* line : kTemplateFieldLines) fields_->addItem(QString::fromLatin1(line));
    std::string stored;
    // When nothing is stored under the key, the edit keeps its empty text.
    if (preferences_.getString(m_key.c_str(), stored)) edit_->setText(kvui::toQt(stored));
    return true;
}

void DialogFilenameFormat::OnOK() {
    const std::string text = kvui::fromQt(edit_->text());
    // The check uses the values and temporary folder given at construction, not
    // currentUsersValues. A dialog built with the full constructor therefore tests against what
    // its caller passed.
    if (!isValidFileNameTemplate(text, values_, tempFolder_)) {
        MessageBoxf("\"%s\" is not a valid filename;\n it contains invalid characters or a field is incorrect or "
                    "not properly closed.",
                    text.c_str());
        // Returning without accept() keeps the dialog open with the rejected text still in the
        // edit, and the preferences unchanged.
        return;
    }
    preferences_.setString(m_key.c_str(), text.c_str());
    accept();
}
