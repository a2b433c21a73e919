/*
 * Builds the About box: an icon, the program name in bold, an empty version label, the notice
 * lines and an OK button that accepts. They sit in one row, and the text column takes the spare
 * width. The version label gets its text only at initialisation, and only then is the dialog fixed
 * at its preferred size.
 */
#include "gui/shell/AboutDlg.h"

#include "gui/app/HandOvers.h"
#include "gui/shell/MainFrame.h"
#include "ui/qt/ControlId.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent) : ThemedPopupDialog(100, parent) {
    setWindowTitle("About Lumetra Monitor");
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    kvui::setControlId(icon, 128);
    auto* product = new QLabel("Lumetra Monitor", this);
    QFont bold = product->font();
    bold.setBold(true);
    product->setFont(bold);
    auto* version = new QLabel(this);
    kvui::setControlId(version, 1281);
    auto* notice = new QLabel("Copyright (C) KV Research\nAll rights reserved.", this);
    auto* ok = new QPushButton("OK", this);
    kvui::setControlId(ok, 1);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });

    auto* text = new QVBoxLayout;
    text->addWidget(product);
    text->addWidget(version);
    text->addWidget(notice);
    auto* row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(text, 1);
    row->addWidget(ok, 0, Qt::AlignTop);
    setLayout(row);
}

// The version text is built from the compile date and time of this file and the debug-menu state.
// debug is true only when a main frame exists and the debugMenuEnabled hand-over is set and
// returns true; an unset hook counts as off. setFixedSize runs after the text is set, so the size
// fits the final label.
bool CAboutDlg::OnInitDialog() {
    ThemedPopupDialog::OnInitDialog();
    const bool debug = mainFrame() && shellHandOvers().debugMenuEnabled && shellHandOvers().debugMenuEnabled();
    auto* version = kvui::findControl<QLabel>(this, 1281);
    version->setText(QString::fromStdString(aboutVersionText(__DATE__, __TIME__, debug)));
    setFixedSize(sizeHint());
    return true;
}
